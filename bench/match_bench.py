#!/usr/bin/env python3
"""The company-page benchmark of match_bench in plain Python: the same GBK page, decoded, then cut by
the same 20 field templates (regular expressions with the re module, cut templates with str.find),
with the same value cleaning. Prints pages per second on one core.

Usage: match_bench.py [--seconds N] [--fields-only]"""

import argparse
import os
import re
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIELD_LEN = 8000
BLANKS = "".join(chr(i) for i in range(33))
LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")
CUT = "(:SP:)"
_compiled = {}


def compiled(expression):
    regex = _compiled.get(expression, False)
    if regex is False:
        try:
            # "." across line breaks, ASCII classes, case-sensitive, "^" "$" at the ends of the text.
            regex = re.compile(expression, re.S | re.A)
        except re.error:
            regex = None
        _compiled[expression] = regex
    return regex


def gbk_cut(value, width):
    if len(value) * 2 <= width:
        return value
    used = 0
    for i, ch in enumerate(value):
        used += 1 if ord(ch) < 128 else 2
        if used > width:
            return value[:i]
    return value


def clean_field(value, width):
    if "<" in value:
        parts = []
        pos = 0
        while True:
            lt = value.find("<", pos)
            if lt < 0:
                parts.append(value[pos:])
                break
            parts.append(value[pos:lt])
            gt = value.find(">", lt + 1)
            if gt < 0:
                return ""
            pos = gt + 1
        value = "".join(parts).translate(LOWER)
        value = value.replace("&quot;", '"').replace("&lt;", "<").replace("&gt;", ">").strip(BLANKS)
    value = value.replace("&nbsp;", " ")
    while "  " in value:
        value = value.replace("  ", " ")
    value = value.replace("\x07", "").strip(BLANKS)
    return gbk_cut(value, width)


def regex_values(html, expression, width):
    regex = compiled(expression)
    if regex is None:
        return ""
    has_group = regex.groups >= 1
    values = [clean_field((m.group(1) or "") if has_group else "", width) for m in regex.finditer(html)]
    return "^".join(values)


def cut_value(html, template, marker, width):
    before = template[:marker]
    after = template[marker + len(CUT):]
    if not before or not after:
        return ""
    start = html.find(before)
    if start < 0:
        return ""
    start += len(before)
    end = html.find(after, start)
    if end < 0:
        return ""
    return clean_field(html[start:end], width)


def get_match(html, template, width):
    if not html or not template:
        return ""
    for alternative in template.split("||"):
        marker = alternative.find(CUT)
        if marker >= 0:
            result = cut_value(html, alternative, marker, width)
        else:
            result = regex_values(html, alternative, width)
        if result:
            return result
    return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--fields-only", action="store_true", help="decode the page once, time the cutting only")
    args = parser.parse_args()
    with open(os.path.join(HERE, "data", "company_page.html"), "rb") as f:
        page_bytes = f.read()
    with open(os.path.join(HERE, "data", "company_templates.txt"), encoding="utf-8") as f:
        templates = [line.rstrip("\r\n") for line in f if line.strip()]

    page = page_bytes.decode("gb18030", errors="replace")
    found = sum(1 for t in templates if get_match(page, t, FIELD_LEN))
    if len(templates) != 20 or found != 10:
        raise SystemExit("match_bench.py: unexpected data (%d templates, %d found)" % (len(templates), found))

    pages = 0
    begin = time.process_time()
    while True:
        for _ in range(20):
            if not args.fields_only:
                page = page_bytes.decode("gb18030", errors="replace")
            for t in templates:
                get_match(page, t, FIELD_LEN)
        pages += 20
        elapsed = time.process_time() - begin
        if elapsed >= args.seconds:
            break
    print("%.1f pages/s" % (pages / elapsed))


if __name__ == "__main__":
    main()
