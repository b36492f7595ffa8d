/*
 * Reads the installation's INI file into a settings struct, and rewrites single values in it.
 * Reading goes through QSettings with a fallback for each missing key. Rewriting works on the raw
 * lines instead, so that comments, order and line ends survive; RawValue and IniValue translate
 * between a line's written form and the plain value that the replace callback sees.
 */
#include "util/deployment.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>

namespace torvane {
namespace {

// A value with commas reads as a list in QSettings' INI format; join it back.
QString Text(const QSettings& ini, const char* key, const QString& fallback) {
    // The fallback stands in for a missing key only; a key that is present with an empty value
    // stays empty. An unquoted value a,b comes back as "a, b".
    const QVariant v = ini.value(QLatin1String(key), fallback);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QStringLiteral(", "));
    return v.toString().trimmed();
}

// The value of an INI line as written: blanks around it removed, and a quoted value without its
// quotes and escapes.
QString RawValue(QStringView text) {
    text = text.trimmed();
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || !text.startsWith(QLatin1Char('"')) || !text.endsWith(QLatin1Char('"')))
        return text.toString();
    QString out;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        // A backslash is dropped and the character after it taken as it is, so "a\"b" gives a"b.
        // The bound keeps the closing quote from being taken as an escaped character.
        if (text[i] == QLatin1Char('\\') && i + 2 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// A value as QSettings reads it back: quoted when it holds what the INI format would read otherwise.
QString IniValue(const QString& value) {
    static const QString special = QStringLiteral(";,\"\\=#");
    // Outer blanks would be trimmed on reading, and an unquoted comma would turn the value into a
    // list, so a,b is written as "a,b".
    bool quote = value != value.trimmed();
    for (QChar c : value)
        quote = quote || special.contains(c);
    if (!quote)
        return value;
    QString out = QStringLiteral("\"");
    for (QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

}  // namespace

DeploymentSettings ReadDeploymentSettings(const QString& dataFolder) {
    DeploymentSettings settings;
    DeploymentSettings* s = &settings;
    QSettings ini(QDir(dataFolder).filePath(DeploymentFileName()), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("deployment"));
    // Local defaults: everything points at this machine until an installation says otherwise.
    const QString local = QStringLiteral("http://127.0.0.1:8080/");
    s->engineTemplateKey = Text(ini, "EngineTemplateKey", QString()).toStdString();
    s->productTitle = Text(ini, "ProductTitle", QStringLiteral("Torvane"));
    s->homePage = Text(ini, "HomePage", local);
    s->publisherSite = Text(ini, "PublisherSite", local);
    s->publisherMail = Text(ini, "PublisherMail", QStringLiteral("support@localhost"));
    s->publisherName = Text(ini, "PublisherName", QStringLiteral("Torvane"));
    s->publisherLines = ini.value(QStringLiteral("PublisherLines")).toStringList();
    // Falls back to the publisher's site, which must therefore be read before it.
    s->proposalPage = Text(ini, "ProposalPage", s->publisherSite);
    const QVariant servers = ini.value(QStringLiteral("UpdateServer"), QStringList{local});
    for (QString server : servers.toStringList()) {
        server = server.trimmed();
        // The server's paths begin with "/", so every slash at the end is cut. An entry of nothing
        // but blanks and slashes ends up empty and is left out.
        while (server.endsWith(QLatin1Char('/')))
            server.chop(1);
        if (!server.isEmpty())
            s->updateServers << server;
    }
    // value(0) gives an empty string when the list has no entry.
    s->updateServer = s->updateServers.value(0);
    s->updatePublicKey = Text(ini, "UpdatePublicKey", QString());
    s->newFeaturesPage = Text(ini, "NewFeaturesPage", local);
    const QVariant probes = ini.value(QStringLiteral("ProbeUrls"), QStringList{local});
    for (const QString& p : probes.toStringList()) {
        if (!p.trimmed().isEmpty())
            s->probeUrls << p.trimmed();
    }
    s->mailHost = Text(ini, "MailHost", QString());
    s->mailUser = Text(ini, "MailUser", QString());
    s->mailPass = Text(ini, "MailPass", QString());
    s->ownMailHost = Text(ini, "OwnMailHost", QString());
    s->ownMailUser = Text(ini, "OwnMailUser", QString());
    s->ownMailPass = Text(ini, "OwnMailPass", QString());
    ini.endGroup();
    return settings;
}

bool RewriteDeploymentValues(
    const QString& dataFolder,
    const std::function<std::optional<QString>(const QString& key, const QString& value)>& replace,
    QString* error) {
    const QString path = QDir(dataFolder).filePath(DeploymentFileName());
    QFile in(path);
    if (!in.exists())
        return true;
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, in.errorString());
        return false;
    }
    const QByteArray bytes = in.readAll();
    in.close();
    // Split at line feeds; a carriage return before one stays with its line.
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    QString out;
    bool inSection = false;
    bool changed = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const bool cr = line.endsWith(QLatin1Char('\r'));
        if (cr)
            line.chop(1);
        const QString trimmed = line.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (trimmed.startsWith(QLatin1Char('['))) {
            // Any other section header ends the section. The name must match exactly, upper and
            // lower case included.
            inSection = trimmed == QLatin1String("[deployment]");
        } else if (inSection && eq > 0 && !trimmed.startsWith(QLatin1Char(';')) &&
                   !trimmed.startsWith(QLatin1Char('#'))) {
            const QString key = line.left(eq).trimmed();
            if (const std::optional<QString> value = replace(key, RawValue(QStringView(line).mid(eq + 1)))) {
                // Only a replaced line is written anew, without the blanks that stood around its
                // key and value.
                line = key + QLatin1Char('=') + IniValue(*value);
                changed = true;
            }
        }
        out += line;
        if (cr)
            out += QLatin1Char('\r');
        // Text that ends in a line feed splits into a last, empty piece. No line feed follows that
        // piece, so the file ends as it did before: "a\nb\n" gives three pieces and two line
        // feeds.
        if (i + 1 < lines.size())
            out += QLatin1Char('\n');
    }
    // Without a new value the file is not written at all.
    if (!changed)
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // The mode is set while the temporary file is still empty, so its content never lies under
    // another mode than the old file's.
    if (!file.setPermissions(in.permissions())) {
        *error = QStringLiteral("%1: cannot keep the file's mode: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray data = out.toUtf8();
    // The old file stays in place until commit() renames the new one over it. Every return before
    // that leaves it as it was.
    if (file.write(data) != data.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace torvane
