/*
 * Reads dates from Update.ini and from the server's reply and decides whether a release or engine
 * data is news. CheckNewVersion drives it: it reads the ini, stops early through VersionCheckDue,
 * parses the fetched text with ParseVersionReply and records the time of the check. ParseDateTime
 * leaves the date part to ParseDate. A text that does not parse travels as nullopt, an ini failure
 * as a status.
 */
#include "update/versioncheck.h"

#include <QDir>
#include <QRegularExpression>

#include "update/inifile.h"

namespace torvane::update {

std::optional<QDate> ParseDate(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern lets 2024-2-30 through; isValid refuses it here.
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QDateTime> ParseDateTime(const QString& text) {
    // Group 1 is lazy so that it stops before a "T": in "2024-05-01T10:30" it takes "2024-05-01",
    // where a greedy group would swallow the whole text and ParseDate would refuse it.
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\S+?)(?:[T\\s]+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const std::optional<QDate> date = ParseDate(m.captured(1));
    if (!date)
        return std::nullopt;
    QTime time(0, 0);
    if (m.capturedLength(2) > 0) {
        // Missing seconds leave group 4 empty, and toInt gives 0 for it.
        time = QTime(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
        if (!time.isValid())
            return std::nullopt;
    }
    return QDateTime(*date, time);
}

QDateTime IniDateTime(const IniFile& ini, const char* key, const char* fallback) {
    const std::optional<QDateTime> value =
        ParseDateTime(ini.value(QLatin1String(kMainSection), QLatin1String(key)));
    // The fallback is dereferenced unchecked, so callers must pass a text that parses.
    return value ? *value : *ParseDateTime(QLatin1String(fallback));
}

VersionReply ParseVersionReply(const QString& text) {
    static const QRegularExpression release(QStringLiteral("<!--date(\\S+)Main -->"));
    static const QRegularExpression data(QStringLiteral("<!--SJStart(\\S+\\s*\\S*)SjEnd -->"));
    VersionReply reply;
    if (const QRegularExpressionMatch m = release.match(text); m.hasMatch())
        reply.release = ParseDate(m.captured(1));
    if (const QRegularExpressionMatch m = data.match(text); m.hasMatch())
        reply.engineData = ParseDateTime(m.captured(1));
    return reply;
}

bool VersionCheckDue(const QDateTime& lastCheck, const QDateTime& now) {
    // Integer division drops the started hour: 12 h 59 min gives 12 and is not due, 13 h gives 13
    // and is.
    return lastCheck.secsTo(now) / 3600 > 12;
}

Result<std::optional<VersionNews>> CheckNewVersion(const QString& dataFolder, const QString& serverBase,
                                                   const QString& productCode, const TextFetch& fetch,
                                                   const QDateTime& now) {
    const QString path = QDir(dataFolder).filePath(QLatin1String(kUpdateIniFile));
    Result<IniFile> ini = IniFile::Read(path);
    if (!ini)
        return ini.status();
    const QDateTime lastUpdate = IniDateTime(*ini, kLastUpdate, "2005-1-1");
    const QDateTime lastDataUpdate = IniDateTime(*ini, kLastDataUpdate, "2005-1-1");
    if (!VersionCheckDue(IniDateTime(*ini, kLastCheck, "2005-1-1"), now))
        return std::optional<VersionNews>();
    VersionNews news;
    if (const std::optional<QString> text =
            fetch(serverBase + QStringLiteral("/Update/getver.asp?soft=") + productCode)) {
        const VersionReply reply = ParseVersionReply(*text);
        // A release has no time and counts from midnight: with LastUpdate at 2024-05-01 10:30, a
        // release of 2024-05-01 is not news.
        news.newRelease = reply.release && QDateTime(*reply.release, QTime(0, 0)) > lastUpdate;
        news.newEngineData = reply.engineData && *reply.engineData > lastDataUpdate;
    }
    // This also runs when the fetch returned nothing, so an unreachable server is not asked again
    // until the next check is due.
    ini->setValue(QLatin1String(kMainSection), QLatin1String(kLastCheck),
                  now.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (Status written = ini->Write(path); !written)
        return written;
    return std::optional<VersionNews>(news);
}

}  // namespace torvane::update
