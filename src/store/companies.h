// Storing collected companies in cominfo, as the crawl saves its result list.
#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <array>
#include <utility>
#include <vector>

namespace torvane {

struct CompanyRecord {
    QString name, tel, fax, address, postcode, lxr, zw, mobile, jyfw, email, url, jj;
    QString notefrom;  // address of the page the record was cut from
    qint64 engineId = 0;
    QString loadDate;  // "yyyy-MM-dd HH:mm" (LoadDateText)
    std::array<QString, 8> cs;
};

// The stored form of a record's time: to the minute.
QString LoadDateText(const QDateTime& when);

// Inserts the records into cominfo in one transaction on the calling thread's connection, each
// with named parameters; the name is cut to a GBK width of 150 (never inside a character). A row
// the database refuses is skipped and the others are kept. Returns the number stored.
int InsertCompanies(const std::vector<CompanyRecord>& records);

// The same through Qt SQL alone, for a connection whose engine is not SQLite (InsertCompanies uses
// it for such connections; SQLite connections take a faster path with the same effect).
int InsertCompaniesPortable(QSqlDatabase& db, const std::vector<CompanyRecord>& records);

// Number of stored companies of each engine, ordered by engine id.
std::vector<std::pair<qint64, qint64>> CountCompaniesByEngine();

}  // namespace torvane
