// Page decoding: every page enters the program as UTF-8, decoded by the engine's encoding code `bm`.
#pragma once

#include <string>
#include <string_view>

namespace torvane {

// Which page of an engine a text is: bm 2 ("列表UTF-8") and 3 ("页面UTF-8") differ between them.
enum class PageKind {
    List,     // list pages, including the first page read for a keyword engine's page count
    Company,  // company pages, second pages of a job and follow-up pages
};

// True when pages of this kind are UTF-8 under encoding code iBM: 1 for both kinds, 2 for list pages,
// 3 for company pages. Every other code (0 "简体中文" and unknown values) means GBK/GB2312.
bool IsUtf8Page(int iBM, PageKind kind);

// Decodes a downloaded page to UTF-8. GBK/GB2312 pages go through a GB18030 decoder, so a page labelled
// gb2312 that holds GBK-only characters decodes whole; UTF-8 pages are kept, less a leading byte-order
// mark. Bytes that form no character become U+FFFD; *whole, when given, tells whether every byte
// formed one. Never throws.
std::string DecodePage(std::string_view bytes, int iBM, PageKind kind, bool* whole = nullptr);

}  // namespace torvane
