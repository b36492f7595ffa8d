// Fuzzes the reader of the updaters' INI files: the input is the file. Besides crashes it checks that
// a file read and written reads back with the same sections and writes the same bytes again, and that
// a value set is the value read, before and after writing.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include "update/inifile.h"

#include "fuzz.h"

namespace {

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

}  // namespace

FUZZ_TARGET(updateini) {
    static const QString folder = [] {
        const QString name = QDir::temp().filePath(QStringLiteral("torvane-fuzz-ini-%1").arg(getpid()));
        QDir().mkpath(name);
        return name;
    }();
    const QString input = folder + QStringLiteral("/input.ini");
    const QString output = folder + QStringLiteral("/output.ini");
    {
        QFile file(input);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                   static_cast<qint64>(size));
    }
    torvane::Result<torvane::update::IniFile> ini = torvane::update::IniFile::Read(input);
    FUZZ_CHECK(static_cast<bool>(ini));  // within the size limit, every file is read
    FUZZ_CHECK(static_cast<bool>(ini->Write(output)));
    torvane::Result<torvane::update::IniFile> again = torvane::update::IniFile::Read(output);
    FUZZ_CHECK(static_cast<bool>(again));
    FUZZ_CHECK(again->sections() == ini->sections());
    const QByteArray written = FileBytes(output);
    FUZZ_CHECK(static_cast<bool>(again->Write(output)) && FileBytes(output) == written);

    const QString stamp = QStringLiteral("2024-05-01 10:30");
    ini->setValue(QStringLiteral("main"), QStringLiteral("LastCheck"), stamp);
    FUZZ_CHECK(ini->value(QStringLiteral("Main"), QStringLiteral("lastcheck")) == stamp);
    FUZZ_CHECK(static_cast<bool>(ini->Write(output)));
    torvane::Result<torvane::update::IniFile> updated = torvane::update::IniFile::Read(output);
    FUZZ_CHECK(static_cast<bool>(updated));
    FUZZ_CHECK(updated->value(QStringLiteral("main"), QStringLiteral("LastCheck")) == stamp);
    return 0;
}
