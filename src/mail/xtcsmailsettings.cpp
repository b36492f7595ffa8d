#include "mail/xtcsmailsettings.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include "store/database.h"
#include "store/settings.h"

namespace torvane {
namespace {

// ReadXTCS removes blanks around stored values, so no stored value begins with a control character.
const QString kNoRow = QStringLiteral("\x01no row");

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool Open(std::string* error) {
    if (Database(DbFile::Cominfo).isOpen())
        return true;
    *error = DbPath(DbFile::Cominfo).toStdString() + ": the database is not open";
    return false;
}

}  // namespace

MailSettingsStore::Value XtcsMailSettings::Read(std::string_view name) {
    Value v;
    if (!Open(&v.error)) {
        v.ok = false;
        return v;
    }
    const QString stored = ReadXTCS(Text(name), kNoRow);
    v.present = stored != kNoRow;
    if (v.present)
        v.text = stored.toStdString();
    return v;
}

bool XtcsMailSettings::Write(std::string_view name, std::string_view value, std::string* error) {
    if (!Open(error))
        return false;
    // A password replaced in the clear by its protected form must not linger in the free space of
    // the file's pages: SQLite overwrites deleted content with zeros on this connection from now on.
    QSqlQuery pragma(Database(DbFile::Cominfo));
    if (!pragma.exec(QStringLiteral("PRAGMA secure_delete=ON"))) {
        *error = DbPath(DbFile::Cominfo).toStdString() + ": " + pragma.lastError().text().toStdString();
        return false;
    }
    WriteXTCS(Text(name), Text(value));
    if (ReadXTCS(Text(name), kNoRow) != Text(value).trimmed()) {
        *error = DbPath(DbFile::Cominfo).toStdString() + ": the setting was not stored";
        return false;
    }
    return true;
}

}  // namespace torvane
