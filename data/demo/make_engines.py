#!/usr/bin/env python3
"""Writes the demo engines for the demo directory site (torvane-demo-site, http://127.0.0.1:8099/)
in both shipped forms from the one table below:

  sql/main/90_demo_engines.sql   region category "示例" and its engines in the shipped main.jdb
  data/demo/demo.cpt             the category engines as an engine file (GBK, CR LF)
  data/demo/demo_keyword.cpt     the keyword engine as an engine file (import it on the keyword page)
  data/demo/hostile.cpt          engines for the hostile directory (torvane-demo-site --hostile,
                                 http://127.0.0.1:8098/)

Run it again after changing an engine: python3 data/demo/make_engines.py
"""
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SITE = "http://127.0.0.1:8099"
CATEGORY_ID = 9000       # region category "示例" (dqb); far above the shipped region ids
CATEGORY_NAME = "示例"
FIRST_ENGINE_ID = 9001

# Field templates of the ordinary company pages: a table ("<th>label：</th><td>value</td>") or
# "<br>" lines ("label：value<br>").
def labelled(label, cut=False):
    second = f"{label}：(:SP:)<br>" if cut else f"{label}：(.*?)<br>"
    return f"<th>{label}：</th><td>(.*?)</td>||{second}"

STANDARD = {
    "comname": '<h1 class="name">(.*?)</h1>',
    "comlxr": labelled("联系人"),
    "comzw": labelled("职务"),
    "comjyfw": labelled("主营产品"),
    "comtel": labelled("电话"),
    "comfax": labelled("传真"),
    "comaddress": labelled("地址"),
    "compostcode": labelled("邮编", cut=True),
    "comemail": labelled("电子邮件"),
    "comurl": labelled("公司网址"),
    "jj": labelled("公司简介"),
    "commobile": labelled("手机"),
}

# Several companies on one page, one table row each.
MULTI = {
    "comname": '<td class="n">(.*?)</td>',
    "comlxr": '<td class="p">(.*?)</td>',
    "comzw": '<td class="z">(.*?)</td>',
    "comjyfw": '<td class="s">(.*?)</td>',
    "comtel": '<td class="t">(.*?)</td>',
    "comfax": '<td class="f">(.*?)</td>',
    "comaddress": '<td class="a">(.*?)</td>',
    "compostcode": '<td class="y">(.*?)</td>',
    "comemail": '<td class="e">(.*?)</td>',
    "comurl": '<td class="w">(.*?)</td>',
    "jj": '<td class="j">(.*?)</td>',
    "commobile": '<td class="m">(.*?)</td>',
}

# One block of bare values, one a line: the name is line 0, the other fields name their line.
CARD = {
    "comname": '<div class="card">#13#10(.*?)#13#10</div>(SPLIT)#13#10',
    "comlxr": "1", "comzw": "2", "comtel": "3", "comfax": "4", "commobile": "5", "comaddress": "6",
    "compostcode": "7", "comemail": "8", "comurl": "9", "comjyfw": "10", "jj": "11",
}

LINK = '(?<=class="co" href=")'

ENGINES = [
    dict(name="示例-机械设备（多种链接）", tableurl=f"{SITE}/list/jixie_(PAGENUM).html", pagecount=3,
         tabletemplate=LINK + '[^"]+$N$javascript', fields=STANDARD),
    dict(name="示例-电子电器（Referer方式）", tableurl=f"{SITE}/co/list_dianzi_(PAGENUM).html", pagecount=3,
         tabletemplate=LINK + r'\d+\.html', refererbz=1, fields=STANDARD),
    dict(name="示例-化工原料（表达式页码）", tableurl=f"{SITE}/q/?cat=huagong&start=<((PAGENUM)-1)*20>&enc=utf8",
         pagecount=3, bm=2, tabletemplate=LINK + r'\?id=\d+', fields=STANDARD),
    dict(name="示例-纺织服装（联系方式页）", tableurl=f"{SITE}/list/fangzhi_(PAGENUM).html", pagecount=2,
         tabletemplate=LINK + r'/co/\d+\.html',
         fields=dict(STANDARD, comname=r'(?<=<a href=")\d+_contact\.html(?=">联系方式</a>)$$'
                     + STANDARD["comname"])),
    dict(name="示例-纺织服装（两页合并）", tableurl=f"{SITE}/list/fangzhi_(PAGENUM).html", pagecount=2,
         tabletemplate=LINK + r'/co/(\d+)\.html||^' + SITE + '/co/(ID)_contact.html', fields=STANDARD),
    dict(name="示例-食品饮料（一页多家）", tableurl=f"{SITE}/multi/shipin_(PAGENUM).html?enc=utf8", pagecount=3,
         bm=1, tabletemplate="", fields=MULTI),
    dict(name="示例-建材五金（分块名片）", tableurl=f"{SITE}/list/jiancai_(PAGENUM).html", pagecount=1,
         tabletemplate=LINK + r'\.\./co/\d+\.html', fields=CARD),
    dict(name="示例-企业搜索（关键字）", tableurl=f"{SITE}/search?kw=(KEY)&page=(PAGENUM)", pagecount=1,
         bz=1, pagecs=r"共(\d+)页", tabletemplate=LINK + r'/co/\d+\.html', fields=STANDARD),
]

HOSTILE = "http://127.0.0.1:8098"
HOSTILE_ENGINES = [
    dict(name="敌意站点-公司列表", tableurl=f"{HOSTILE}/list_(PAGENUM).html", pagecount=6,
         tabletemplate=LINK + '[^"]+', fields=STANDARD),
    dict(name="敌意站点-两万链接", tableurl=f"{HOSTILE}/many_(PAGENUM).html", pagecount=1,
         tabletemplate=LINK + '[^"]+', fields=STANDARD),
    dict(name="敌意站点-UTF-8", tableurl=f"{HOSTILE}/u/list_(PAGENUM).html", pagecount=1, bm=1,
         tabletemplate=LINK + '[^"]+', fields=STANDARD),
]

FIELD_COLUMNS = ["comname", "comlxr", "comzw", "comjyfw", "comtel", "comfax", "comaddress", "compostcode",
                 "comemail", "comurl", "jj", "commobile"]


def sql_text(s):
    return "'" + s.replace("'", "''") + "'"


def write_sql():
    lines = [
        "-- The demo region category \"示例\" and its engines, all pointing at the demo directory site",
        "-- (torvane-demo-site, http://127.0.0.1:8099/), so that a crawl can run without any internet.",
        "-- Written by data/demo/make_engines.py together with data/demo/demo.cpt; edit that script, not",
        "-- this file. Templates are stored as the engine table holds them (\"#13#10\" for CR LF); the",
        "-- company-name templates are stored in plain text.",
        "",
        "INSERT INTO dqb (id, name, parentid, sortid) VALUES",
        f"    ({CATEGORY_ID}, {sql_text(CATEGORY_NAME)}, 0, 0);",
        "",
    ]
    cols = (["id", "name", "hy", "dq", "bz", "sort", "bm", "pagecount", "pageindex", "wcpage", "zt",
             "resultcount", "wxresult", "tableurl", "tabletemplate", "pagecs", "cookie"] + FIELD_COLUMNS
            + ["refererbz", "PageNorefererbz", "zdy", "engineid"])
    for i, e in enumerate(ENGINES):
        eid = FIRST_ENGINE_ID + i
        values = ([str(eid), sql_text(e["name"]), "0", str(CATEGORY_ID), str(e.get("bz", 0)), str(i + 1),
                   str(e.get("bm", 0)), str(e["pagecount"]), "0", "0", "0", "0", "0",
                   sql_text(e["tableurl"]), sql_text(e["tabletemplate"]), sql_text(e.get("pagecs", "")), "''"]
                  + [sql_text(e["fields"].get(c, "")) for c in FIELD_COLUMNS]
                  + [str(e.get("refererbz", 0)), "0", "0", sql_text(str(eid))])
        lines.append(f"INSERT INTO engine ({', '.join(cols)}) VALUES")
        lines.append("    (" + ", ".join(values) + ");")
    with open(os.path.join(ROOT, "sql", "main", "90_demo_engines.sql"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def decode_template(s):
    return s.replace("#10", "\n").replace("#13", "\r")


def engine_line(e):
    caret = lambda s: s.replace("^", "\x0c")
    f = e["fields"]
    t = lambda c: decode_template(f.get(c, ""))
    fields = [e["name"], e["tabletemplate"], e["tableurl"], t("comname"), t("comlxr"), t("comzw"),
              t("comjyfw"), t("comtel"), t("comfax"), t("comaddress"), t("compostcode"), t("comemail"),
              t("comurl"), t("jj"), str(e["pagecount"]), t("commobile"), "", e.get("pagecs", ""),
              str(e.get("refererbz", 0)), str(e.get("bm", 0)), "", "", "", "", "", "", "0"]
    # "^" inside any field is written as byte 12, so that no field splits the line.
    line = "^".join(caret(v) for v in fields)
    line = line.replace("\r\n", "\x1e").replace("\n", "\x1f").replace(" ", "\x14")
    return line.encode("gbk") + b"\r\n"


def write_cpt(name, engines):
    with open(os.path.join(ROOT, "data", "demo", name), "wb") as f:
        for e in engines:
            f.write(engine_line(e))


if __name__ == "__main__":
    write_sql()
    write_cpt("demo.cpt", [e for e in ENGINES if e.get("bz", 0) == 0])
    write_cpt("demo_keyword.cpt", [e for e in ENGINES if e.get("bz", 0) == 1])
    write_cpt("hostile.cpt", HOSTILE_ENGINES)
