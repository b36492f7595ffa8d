// The query tool's command line: "brevik [--data-dir DIR]" and "brevik --help".
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace torvane {

struct QueryToolArguments {
    bool help = false;
    // The folder named by --data-dir, as the bytes given.
    std::optional<QByteArray> dataDir;
    // Why the arguments were refused; empty when they were taken.
    QString error;
};

// The arguments after the program's name.
QueryToolArguments ParseQueryToolArguments(const std::vector<QByteArray>& arguments);
// The text of --help.
QString QueryToolUsage();

}  // namespace torvane
