/*
 * Parses a settings file into a list of lines, each remembering its original text, its section
 * and, where it has one, its key and value. Lookups and changes work on that list, and Write joins
 * the texts again, so comments, blank lines and unknown entries survive a change. Whatever
 * encoding and line ends were read, the output is UTF-8 with CRLF.
 */
#include "update/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "util/text.h"

namespace torvane::update {

Result<IniFile> IniFile::Read(const QString& path) {
    IniFile ini;
    const QFileInfo info(path);
    if (!info.exists())
        return ini;
    if (!info.isFile())
        return Status::Error(path, QStringLiteral("not a regular file"));
    if (info.size() > kLimit)
        return Status::Error(path, QStringLiteral("larger than a settings file can be (16 MB)"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::Error(path, file.errorString());
    QByteArray bytes = file.read(kLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return Status::Error(path, file.errorString());
    // Left in place, the byte order mark would stick to the first line, and a "[main]" there would
    // not be recognised as a section.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const std::string_view raw(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const QString text = IsValidUtf8(raw) ? QString::fromUtf8(bytes) : QString::fromStdString(GbkToUtf8(raw));
    QString section;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The line starts with the section in force so far; a header line then switches the
        // section and assigns itself to the new one.
        Line l{line, section, {}, {}};
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.size() - 2).trimmed();
            l.section = section;
        } else if (!trimmed.startsWith(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('#'))) {
            const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
            // A line such as "=x" has no key and is kept as plain text. Only the first "="
            // separates, so "a = b=c" gives key "a" and value "b=c".
            if (eq > 0) {
                l.key = trimmed.left(eq).trimmed();
                l.value = trimmed.mid(eq + 1).trimmed();
            }
        }
        ini.lines_.push_back(std::move(l));
    }
    // Splitting "a\n" yields "a" and an empty text. Write ends every line with a break, so keeping
    // the empty one would add a blank line on each read and write.
    if (!ini.lines_.empty() && ini.lines_.back().text.isEmpty())
        ini.lines_.pop_back();  // the line break that ends the file
    return ini;
}

// When a key appears twice, the first line wins, and setValue changes that same line.
QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const {
    for (const Line& l : lines_) {
        if (!l.key.isEmpty() && l.section.compare(section, Qt::CaseInsensitive) == 0 &&
            l.key.compare(key, Qt::CaseInsensitive) == 0)
            return l.value;
    }
    return fallback;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    const QString text = key + QLatin1Char('=') + value;
    // Where a new key goes. For "[main]", "A=1", a blank line and "[x]", the position ends at 2,
    // so the key lands after "A=1" and before the blank line that sets off the next section.
    std::size_t insertAt = lines_.size();
    bool sectionFound = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& l = lines_[i];
        if (l.section.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0) {
            // The whole line is rewritten as "key=value", with the caller's spelling of the key
            // and without the old spacing.
            l = Line{text, l.section, key, value};
            return;
        }
        sectionFound = true;
        if (!l.text.trimmed().isEmpty())
            insertAt = i + 1;  // after the section's last line that holds something
    }
    if (!sectionFound) {
        lines_.push_back(Line{QLatin1Char('[') + section + QLatin1Char(']'), section, {}, {}});
        insertAt = lines_.size();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{text, section, key, value});
}

QStringList IniFile::sections() const {
    QStringList names;
    for (const Line& l : lines_) {
        const QString trimmed = l.text.trimmed();
        // Comments and blank lines have no key either, so the brackets decide. A section that
        // occurs twice is listed twice.
        if (l.key.isEmpty() && trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')))
            names << l.section;
    }
    return names;
}

Status IniFile::Write(const QString& path) const {
    QString text;
    for (const Line& l : lines_)
        text += l.text + QStringLiteral("\r\n");
    const QByteArray bytes = text.toUtf8();
    // QSaveFile writes to a temporary file and puts it in place on commit; returning before that
    // leaves the old file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Status::Error(path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Status::Error(path, file.errorString());
    return Status::Ok();
}

}  // namespace torvane::update
