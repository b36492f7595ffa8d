// torvane-cli's manual page and bash completion, both written from the command table: the completion
// is run in bash as the shell runs it (COMP_WORDS, COMP_CWORD, then COMPREPLY read back) and must
// offer every command and option; the manual page must name every command and option and be roff
// that groff reads without a warning.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "cli/commands.h"
#include "cli/reference.h"

namespace torvane::cli {
namespace {

using Words = std::set<std::string>;

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : " ") + ("[" + w + "]");
    return text;
}

// The completion script in a file, and a folder with one subfolder and one file to complete in.
class CompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        script_ = dir_.filePath(QStringLiteral("torvane-cli.bash"));
        QFile file(script_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string text = BashCompletion();
        ASSERT_EQ(file.write(text.data(), static_cast<qint64>(text.size())),
                  static_cast<qint64>(text.size()));
        file.close();
        work_ = dir_.filePath(QStringLiteral("work"));
        ASSERT_TRUE(QDir().mkpath(work_ + QStringLiteral("/sub")));
        QFile plain(work_ + QStringLiteral("/list.txt"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }

    // What bash offers for the last word of `words` (the word being completed, "" for a new one).
    Words Complete(const std::vector<std::string>& words) {
        QStringList args{QStringLiteral("-c"),
                         QStringLiteral("source \"$1\" || exit 3; shift; COMP_WORDS=(\"$@\"); "
                                        "COMP_CWORD=$(($# - 1)); _torvane_cli || exit 4; "
                                        "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done"),
                         QStringLiteral("complete-test"), script_};
        for (const std::string& w : words)
            args << QString::fromStdString(w);
        QProcess bash;
        bash.setWorkingDirectory(work_);
        bash.start(QStringLiteral("bash"), args);
        EXPECT_TRUE(bash.waitForFinished(10000));
        const QByteArray err = bash.readAllStandardError();
        EXPECT_EQ(bash.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(bash.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        Words reply;
        for (const QByteArray& line : bash.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                reply.insert(line.toStdString());
        }
        return reply;
    }

    QTemporaryDir dir_;
    QString script_;
    QString work_;
};

Words OptionsOf(const Command& command) {
    Words words{"--help"};
    if (!command.version.empty())
        words.insert("--version");
    for (const Option& o : command.options)
        words.insert(o.name);
    return words;
}

Words SubcommandsOf(const Command& command) {
    Words words;
    for (const Command* sub : Subcommands(command))
        words.insert(sub->name);
    return words;
}

TEST_F(CompletionTest, EveryCommandAndEveryOption) {
    int groups = 0;
    int commands = 0;
    for (const std::vector<const Command*>& path : CommandPaths()) {
        std::vector<std::string> words;
        for (const Command* c : path)
            words.push_back(c->name);
        SCOPED_TRACE(Joined(words));
        ++commands;
        const Command& command = *path.back();
        const Words subcommands = SubcommandsOf(command);
        if (!subcommands.empty()) {
            ++groups;
            words.push_back("");
            EXPECT_EQ(Complete(words), subcommands);
            words.pop_back();
        }
        words.push_back("-");
        EXPECT_EQ(Complete(words), OptionsOf(command));
    }
    EXPECT_GE(groups, 5);  // the program, settings, engines, records, mail
    EXPECT_GE(commands, 30);
}

TEST_F(CompletionTest, CommandWordsAfterOptionsAndTheirValues) {
    const Words engines = SubcommandsOf(kEngines);
    const Words top = SubcommandsOf(kProgram);
    struct Case {
        std::vector<std::string> words;
        Words expected;
    };
    const Case cases[] = {
        {{"torvane-cli", ""}, top},
        {{"torvane-cli", "eng"}, {"engines"}},
        {{"torvane-cli", "--verbose", "engines", ""}, engines},
        // The value of --data-dir is no command word, however it is spelt.
        {{"torvane-cli", "--data-dir", "engines", ""}, top},
        {{"torvane-cli", "--data-dir", "/tmp/d", "engines", ""}, engines},
        {{"torvane-cli", "--data-dir", "=", "/tmp/d", "engines", ""}, engines},
        {{"torvane-cli", "--data-dir", "/tmp/d", "--verbose", "records", "ex"}, {"export"}},
        // The options of the command reached, not those of the program.
        {{"torvane-cli", "--verbose", "engines", "list", "--reg"}, {"--region"}},
        {{"torvane-cli", "--ver"}, {"--verbose", "--version"}},
        // After "--" nothing is an option.
        {{"torvane-cli", "expr", "--", "-"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.words));
        EXPECT_EQ(Complete(c.words), c.expected);
    }
}

TEST_F(CompletionTest, ValuesOfFolderFileAndChoiceOptions) {
    // A folder option offers folders only, a file option files and folders, a choice its words.
    EXPECT_EQ(Complete({"torvane-cli", "--data-dir", ""}), Words{"sub"});
    EXPECT_EQ(Complete({"torvane-cli", "--data-dir", "=", ""}), Words{"sub"});
    EXPECT_EQ(Complete({"torvane-cli", "--data-dir", "="}), Words{"sub"});
    const Option* choice = nullptr;
    const Option* file = nullptr;
    std::vector<std::string> choicePath;
    std::vector<std::string> filePath;
    for (const std::vector<const Command*>& path : CommandPaths()) {
        for (const Option& o : path.back()->options) {
            std::vector<std::string>* words = nullptr;
            if (!choice && o.valueName.find('|') != std::string::npos) {
                choice = &o;
                words = &choicePath;
            } else if (!file && o.valueName == "FILE") {
                file = &o;
                words = &filePath;
            }
            if (words) {
                for (const Command* c : path)
                    words->push_back(c->name);
                words->push_back(o.name);
                words->push_back("");
            }
        }
    }
    ASSERT_NE(choice, nullptr);
    ASSERT_NE(file, nullptr);
    Words choices;
    for (std::size_t start = 0; start <= choice->valueName.size();) {
        const std::size_t bar = std::min(choice->valueName.find('|', start), choice->valueName.size());
        choices.insert(choice->valueName.substr(start, bar - start));
        start = bar + 1;
    }
    SCOPED_TRACE(Joined(choicePath) + " / " + Joined(filePath));
    EXPECT_GE(choices.size(), 2u);
    EXPECT_EQ(Complete(choicePath), choices);
    EXPECT_EQ(Complete(filePath), (Words{"sub", "list.txt"}));
    // An argument named FILE takes a file name too.
    EXPECT_EQ(Complete({"torvane-cli", "engines", "import", "li"}), Words{"list.txt"});
    // Other values get no offer.
    EXPECT_EQ(Complete({"torvane-cli", "engines", "list", "--region", ""}), Words{});
}

TEST(ManualPage, NamesEveryCommandAndOption) {
    const std::string page = ManualPage();
    EXPECT_EQ(page.rfind(".TH TORVANE\\-CLI 1 ", 0), 0u);
    EXPECT_NE(page.find("\"torvane " + kProgram.version + "\""), std::string::npos);
    auto roff = [](std::string text) {
        for (std::size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 2))
            text.replace(at, 1, "\\-");
        return text;
    };
    for (const std::vector<const Command*>& path : CommandPaths()) {
        std::string words;
        for (std::size_t i = 1; i < path.size(); ++i)
            words += (words.empty() ? "" : " ") + path[i]->name;
        SCOPED_TRACE(words);
        if (!words.empty()) {
            EXPECT_NE(page.find(".SS \"" + roff(words) + "\"\n"), std::string::npos);
        }
        for (const Option& o : path.back()->options)
            EXPECT_NE(page.find("\\fB" + roff(o.name) + "\\fR"), std::string::npos) << o.name;
    }
}

TEST(ManualPage, GroffReadsItWithoutWarnings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("torvane-cli.1"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string page = ManualPage();
    ASSERT_EQ(file.write(page.data(), static_cast<qint64>(page.size())), static_cast<qint64>(page.size()));
    file.close();
    QProcess groff;
    groff.start(QStringLiteral("groff"), {QStringLiteral("-k"), QStringLiteral("-man"),
                                          QStringLiteral("-Tutf8"), QStringLiteral("-ww"), path});
    ASSERT_TRUE(groff.waitForFinished(20000));
    EXPECT_EQ(groff.exitCode(), 0);
    EXPECT_EQ(groff.readAllStandardError().toStdString(), "");
    // Bold and underlined letters come overstruck ("d\bd"): what a reader sees is the letter after.
    QString text = QString::fromUtf8(groff.readAllStandardOutput());
    text.remove(QRegularExpression(QStringLiteral(".\x08")));
    // The rendered page reads as the help does: options with their dashes, every command.
    EXPECT_TRUE(text.contains(QStringLiteral("--data-dir"))) << text.left(2000).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("engines propose")));
}

}  // namespace
}  // namespace torvane::cli
