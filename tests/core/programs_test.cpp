// Starting another program of the suite: what cannot be started says so, with the file and the
// reason, instead of nothing happening.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "shell/programs.h"

namespace torvane {
namespace {

// The assertions here end only this helper, since a fatal failure in a void function returns from
// that function alone: the calling test is marked failed but runs on with a program that may be
// incomplete.
void WriteProgram(const QString& path, const QByteArray& text, bool executable) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(text), text.size());
    f.close();
    // Without the executable bit nobody may start the file, which is what the "plain" case depends
    // on.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        permissions |= QFileDevice::ExeOwner;
    ASSERT_TRUE(QFile::setPermissions(path, permissions));
}

TEST(StartProgram, SaysWhyAProgramDoesNotStart) {
    QTemporaryDir dir;
    const QString started = dir.filePath(QStringLiteral("started"));
    // The script creates its marker through $PWD, so the marker appears in dir only if the program
    // was started with that folder as its working directory.
    WriteProgram(dir.filePath(QStringLiteral("good")), "#!/bin/sh\ntouch \"$PWD/started\"\n", true);
    WriteProgram(dir.filePath(QStringLiteral("plain")), "#!/bin/sh\n", false);
    WriteProgram(dir.filePath(QStringLiteral("broken")), "#!/nonexistent/interpreter\n", true);
    const struct {
        const char* name;
        bool ok;
        const char* reason;
    } cases[] = {
        {"good", true, ""},
        {"missing", false, "No such file or directory"},
        {"plain", false, "Permission denied"},
        {"broken", false, ""},  // the system's reason
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Status s = StartProgram(dir.path(), QString::fromLatin1(c.name));
        EXPECT_EQ(s.ok(), c.ok) << s.message().toStdString();
        if (!c.ok) {
            EXPECT_EQ(s.file(), dir.filePath(QString::fromLatin1(c.name)));
            EXPECT_FALSE(s.reason().isEmpty());
            // Every text contains the empty string, so for "broken" only the check for a non-empty
            // reason above has an effect.
            EXPECT_TRUE(s.reason().contains(QLatin1String(c.reason))) << s.reason().toStdString();
        }
    }
    // The good one ran in the program folder.
    for (int i = 0; i < 100 && !QFile::exists(started); ++i)
        QThread::msleep(20);
    // The program runs on its own after the start, hence the wait of at most 100 × 20 ms, about
    // two seconds.
    EXPECT_TRUE(QFile::exists(started));
}

TEST(StartProgram, PassesItsArguments) {
    QTemporaryDir dir;
    const QString written = dir.filePath(QStringLiteral("arguments"));
    // The script writes to a .part file and renames it, so once "arguments" exists it is complete
    // and the loop below cannot read half of it.
    WriteProgram(dir.filePath(QStringLiteral("echo")),
                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$PWD/arguments.part\"\n"
                 "mv \"$PWD/arguments.part\" \"$PWD/arguments\"\n",
                 true);
    // The second argument holds a space and Chinese text. Since printf ends each argument with a
    // line break, an argument split at the space would give three lines instead of two.
    const Status s = StartProgram(dir.path(), QStringLiteral("echo"),
                                  {QStringLiteral("--data-dir"), QStringLiteral("/srv/数据 夹")});
    ASSERT_TRUE(s.ok()) << s.message().toStdString();
    for (int i = 0; i < 100 && !QFile::exists(written); ++i)
        QThread::msleep(20);
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("--data-dir\n/srv/数据 夹\n"));
}

}  // namespace
}  // namespace torvane
