// INI files of the updaters: Update.ini of the data folder (section "main") and the engine update
// list the update server hands out (a section per engine). Read and written as text that keeps
// every line it does not change; a write replaces the file whole or leaves it as it was.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "store/status.h"

namespace torvane::update {

class IniFile {
public:
    // The file's sections and keys (UTF-8; a file that is not UTF-8 is read as GB18030). A file that
    // does not exist reads as empty; one larger than kLimit, or not a regular file, is refused.
    static Result<IniFile> Read(const QString& path);
    static constexpr qint64 kLimit = 16 << 20;

    // The value of key in section (both compared without regard to case); fallback when absent.
    QString value(const QString& section, const QString& key, const QString& fallback = {}) const;
    // Sets the value, adding the key (and the section) at its end when absent.
    void setValue(const QString& section, const QString& key, const QString& value);
    // The section names in file order.
    QStringList sections() const;

    Status Write(const QString& path) const;

private:
    struct Line {
        QString text;     // the line as read or written
        QString section;  // the section the line belongs to
        QString key;      // empty unless a "key=value" line
        QString value;
    };
    std::vector<Line> lines_;
};

}  // namespace torvane::update
