// MailSettingsStore over today's settings table XTCS (ReadXTCS/WriteXTCS) on the calling thread's
// connection to cominfo.jdb, until the settings store of the data folder implements the interface;
// then this file goes.
#pragma once

#include "mail/mailaccount.h"

namespace torvane {

class XtcsMailSettings final : public MailSettingsStore {
public:
    // ReadXTCS cannot tell a missing row from a stored value by itself, nor a database error from
    // an empty value: a missing row is read through a default no stored value can equal, and an
    // unopened database counts as an error.
    Value Read(std::string_view name) override;
    // WriteXTCS reports nothing: the value is read back to tell whether it was stored. Writing
    // turns on SQLite's secure_delete for the connection, so that a clear-text value replaced by
    // its protected form leaves no copy in the file.
    bool Write(std::string_view name, std::string_view value, std::string* error) override;
};

}  // namespace torvane
