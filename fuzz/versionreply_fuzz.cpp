// Fuzzes the reader of the update server's version reply: the input is the reply (UTF-8). Besides
// crashes it checks that the dates read are valid and that a reply written from them reads back as
// the same dates.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "update/versioncheck.h"

#include "fuzz.h"

FUZZ_TARGET(versionreply) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const torvane::update::VersionReply reply = torvane::update::ParseVersionReply(text);
    QString rewritten = QStringLiteral("<html>");
    if (reply.release) {
        FUZZ_CHECK(reply.release->isValid());
        rewritten += QStringLiteral("<!--date") + reply.release->toString(QStringLiteral("yyyy-M-d")) +
                     QStringLiteral("Main -->");
    }
    if (reply.engineData) {
        FUZZ_CHECK(reply.engineData->isValid());
        rewritten += QStringLiteral("<!--SJStart") +
                     reply.engineData->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                     QStringLiteral("SjEnd -->");
    }
    const torvane::update::VersionReply again = torvane::update::ParseVersionReply(rewritten);
    FUZZ_CHECK(again.release == reply.release);
    FUZZ_CHECK(again.engineData == reply.engineData);
    return 0;
}
