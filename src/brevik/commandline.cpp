#include "brevik/commandline.h"

namespace torvane {

QueryToolArguments ParseQueryToolArguments(const std::vector<QByteArray>& arguments) {
    QueryToolArguments parsed;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const QByteArray& a = arguments[i];
        if (a == "--help" || a == "-h") {
            parsed.help = true;
        } else if (a == "--data-dir") {
            if (i + 1 >= arguments.size()) {
                parsed.error = QStringLiteral("--data-dir needs a folder");
                return parsed;
            }
            parsed.dataDir = arguments[++i];
        } else if (a.startsWith("--data-dir=")) {
            parsed.dataDir = a.mid(static_cast<qsizetype>(sizeof("--data-dir=") - 1));
        } else {
            parsed.error = QStringLiteral("unknown argument: ") + QString::fromLocal8Bit(a);
            return parsed;
        }
    }
    return parsed;
}

QString QueryToolUsage() {
    return QStringLiteral(
        "Usage: brevik [--data-dir DIR]\n"
        "The query tool of Torvane: browses, searches, edits and exports the collected company records.\n"
        "\n"
        "Options:\n"
        "  --data-dir DIR  use DIR as the data folder (default: the program's folder when it holds\n"
        "                  main.jdb, else $TORVANE_HOME, else ~/.local/share/torvane)\n"
        "  --help          show this text and end\n");
}

}  // namespace torvane
