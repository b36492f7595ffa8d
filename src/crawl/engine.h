// The in-memory engine record and the texts the engine lists show for it.
#pragma once

#include <string>

class QSqlRecord;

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
};

// Fills an engine record from a row of table engine (column names compared without case).
// pagecs is taken only when keywordList is true.
TEngine EngineFromRecord(const QSqlRecord& record, bool keywordList);

// List texts of the status values: "待搜索", "搜索中", "搜索暂停", "搜索完成"; empty for others.
std::string GetStatusText(int zt);

// Status text while an engine walks list URL urlIndex: "搜索中", or "搜索中[n]" from the second URL on.
std::string SearchingText(int urlIndex);

// The "页面数量" text: wcpage "/" PAGECOUNT; in the keyword list wcpage "/未知" unless PAGECOUNT > 1.
std::string PagesText(int wcpage, int pageCount, bool keywordList);

}  // namespace torvane
