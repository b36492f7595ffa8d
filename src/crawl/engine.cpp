#include "crawl/engine.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QVariant>

#include "util/cipher.h"
#include "util/strings.h"

namespace torvane {
namespace {

QVariant Field(const QSqlRecord& r, const char* name) {
    const int i = r.indexOf(QString::fromLatin1(name));  // QSqlRecord compares names without case
    return i < 0 ? QVariant() : r.value(i);
}

std::string Text(const QSqlRecord& r, const char* name) {
    return Field(r, name).toString().toStdString();
}

int Int(const QSqlRecord& r, const char* name) {
    return Field(r, name).toInt();
}

bool Flag(const QSqlRecord& r, const char* name) {
    const QVariant v = Field(r, name);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QStringLiteral("1") || s == QStringLiteral("true") || s == QStringLiteral("-1");
    }
    return v.toInt() != 0;
}

std::string Template(const QSqlRecord& r, const char* name) {
    return DecodeTemplateText(Text(r, name));
}

}  // namespace

TEngine EngineFromRecord(const QSqlRecord& r, bool keywordList) {
    TEngine e;
    e.ID = Int(r, "id");
    e.NAME = Text(r, "name");
    e.TABLETEMPLATE = Text(r, "tabletemplate");
    e.tableurl = Text(r, "tableurl");
    e.PAGECOUNT = Int(r, "pagecount");
    e.HY = Int(r, "hy");
    e.DQ = Int(r, "dq");
    e.zt = Int(r, "zt");
    e.resultcount = Int(r, "resultcount");
    e.wxresult = Int(r, "wxresult");
    e.wcpage = Int(r, "wcpage");
    if (keywordList)
        e.pagecs = Text(r, "pagecs");
    e.cookie = Text(r, "cookie");
    e.bm = Int(r, "bm");
    e.ComName = DecodeTemplateText(DecipherText(Text(r, "comname")));
    e.ComLxr = Template(r, "comlxr");
    e.ComZW = Template(r, "comzw");
    e.ComJYFW = Template(r, "comjyfw");
    e.ComTel = Template(r, "comtel");
    e.ComFax = Template(r, "comfax");
    e.ComAddress = Template(r, "comaddress");
    e.ComPostCode = Template(r, "compostcode");
    e.ComEmail = Template(r, "comemail");
    e.ComUrl = Template(r, "comurl");
    e.jj = Template(r, "jj");
    e.commobile = Template(r, "commobile");
    static const char* const kCs[8] = {"cs1", "cs2", "cs3", "cs4", "cs5", "cs6", "cs7", "cs8"};
    for (int i = 0; i < 8; ++i)
        e.cs[i] = Template(r, kCs[i]);
    e.PageIndex = Int(r, "pageindex");
    e.refererbz = Flag(r, "refererbz");
    e.PageNorefererbz = Flag(r, "pagenorefererbz");
    return e;
}

std::string GetStatusText(int zt) {
    switch (zt) {
        case kStatusWaiting:
            return "待搜索";
        case kStatusSearching:
            return "搜索中";
        case kStatusPaused:
            return "搜索暂停";
        case kStatusDone:
            return "搜索完成";
        default:
            return {};
    }
}

std::string SearchingText(int urlIndex) {
    return urlIndex == 0 ? std::string("搜索中") : "搜索中[" + std::to_string(urlIndex) + "]";
}

std::string PagesText(int wcpage, int pageCount, bool keywordList) {
    if (keywordList && pageCount <= 1)
        return std::to_string(wcpage) + "/未知";
    return std::to_string(wcpage) + "/" + std::to_string(pageCount);
}

}  // namespace torvane
