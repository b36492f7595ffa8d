// What mail reads and writes in cominfo.jdb: the default mail template (table mailmb, one row of
// title and body) and the company a mail goes to.
//
// Note: these three functions stand in for the mail part of the store interface that replaces the
// process-wide connections; they run on the calling thread's connection to cominfo.jdb
// (Database(DbFile::Cominfo)) and report every failure, unlike ReadXTCS/WriteXTCS.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "store/company.h"

namespace torvane {

// The stored template; an empty table gives an empty title and body. False and *error when the
// table cannot be read.
bool ReadMailTemplate(std::string* title, std::string* body, QString* error);

// Stores the template as the template dialog's "确定(&O)" does: inserts the row when the table is
// empty, else changes the existing row. One transaction; false and *error when it was not stored.
bool WriteMailTemplate(std::string_view title, std::string_view body, QString* error);

// The company with that id, or nullopt: *error is then empty when there is no such record, else
// why it could not be read.
std::optional<Company> ReadCompany(long long id, QString* error);

}  // namespace torvane
