// The engine record: one row of table engine, as the crawl and the authoring tools use it.
#pragma once

#include <string>

#include "store/company.h"

namespace torvane {

// Search status of an engine (column zt).
enum EngineStatus : int {
    kStatusWaiting = 0,    // "待搜索"
    kStatusSearching = 1,  // "搜索中"
    kStatusPaused = 2,     // "搜索暂停"
    kStatusDone = 3,       // "搜索完成"
};

// Encoding of a site (column bm).
enum EngineEncoding : int {
    kEncodingGbk = 0,       // list and company pages GBK
    kEncodingUtf8 = 1,      // both UTF-8
    kEncodingListUtf8 = 2,  // list pages UTF-8
    kEncodingPageUtf8 = 3,  // company pages UTF-8
};

struct TEngine {
    int ID = 0;
    std::string NAME;
    std::string TABLETEMPLATE;
    std::string tableurl;
    int PAGECOUNT = 0;
    int HY = 0;
    int DQ = 0;
    int zt = 0;
    int resultcount = 0;
    int wxresult = 0;
    int wcpage = 0;
    std::string pagecs;  // only filled for rows of the keyword list
    std::string cookie;
    int bm = 0;
    // Templates, line-break escapes decoded and the name template deciphered.
    std::string ComName, ComLxr, ComZW, ComJYFW, ComTel, ComFax, ComAddress, ComPostCode, ComEmail, ComUrl,
        jj, commobile;
    std::string cs[8];
    int PageIndex = 0;
    bool refererbz = false;
    bool PageNorefererbz = false;
    // The newest company id stored when the engine's current walk over its list pages began: the
    // companies stored after it are those of this walk, which a resumed walk does not fetch again.
    long long walkStart = 0;
    bool keyword = false;  // a keyword engine (bz 1)
};

// The cutting template of a company field (empty for the source, which no template cuts).
const std::string& TemplateOf(const TEngine& engine, CompanyField field);

}  // namespace torvane
