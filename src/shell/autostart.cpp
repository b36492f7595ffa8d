/*
 * Builds the text of a desktop entry, puts it in place and takes it away again. Writing and
 * removing ask the same function for the path, so they act on one file as long as the environment
 * stays the same. The program path goes through two layers of escaping, first for the Exec line
 * and then for a string value; a reader undoes them in the opposite order, so the two cannot be
 * swapped. Failures come back as false, without a message.
 */
#include "shell/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace torvane {
namespace {

// One argument of an Exec line: quoted when it holds a reserved character, with '"', '`', '$' and
// '\' escaped inside the quotes, and '%' doubled (field codes).
QString QuoteExecArgument(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument holds no reserved character but still needs quotes, or it would vanish
    // from the line.
    bool needsQuotes = arg.isEmpty();
    for (const QChar c : arg) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    QString out;
    for (const QChar c : arg) {
        // Doubled with or without quotes, since '%' is not in the reserved set: a%b becomes a%%b
        // and stays unquoted.
        if (c == QLatin1Char('%')) {
            out += QStringLiteral("%%");
        } else if (needsQuotes && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                                   c == QLatin1Char('\\'))) {
            out += QLatin1Char('\\');
            out += c;
        } else {
            out += c;
        }
    }
    return needsQuotes ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

// Escapes of a string value of a desktop entry.
QString EscapeValue(const QString& value) {
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

QString AutostartEntryPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/autostart/torvane.desktop"));
}

QString AutostartEntryText(const QString& program, const QString& title) {
    const QString name = title.isEmpty() ? QStringLiteral("Torvane") : title;
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + EscapeValue(name) + QLatin1Char('\n');
    // For /opt/$x the quoting gives "/opt/\$x", and the value escape then doubles the backslash:
    // "/opt/\\$x".
    text += QStringLiteral("Exec=") + EscapeValue(QuoteExecArgument(program)) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text;
}

bool WriteAutostartEntry(const QString& program, const QString& title) {
    const QString path = AutostartEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = AutostartEntryText(program, title).toUtf8();
    // A short write counts as a failure; without commit() an entry already in place stays as it
    // was.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool RemoveAutostartEntry() {
    const QString path = AutostartEntryPath();
    // exists() follows links and is false for a dangling one, so the link itself is tested too;
    // otherwise it would stay behind and be reported as removed.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    return QFile::remove(path);
}

bool SetAutoStart(bool on, const QString& program, const QString& title) {
    return on ? WriteAutostartEntry(program, title) : RemoveAutostartEntry();
}

}  // namespace torvane
