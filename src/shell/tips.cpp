/*
 * Reads the tips file, picks the tip to show and keeps the window's state in the settings store.
 * The stored index is that of the tip shown last, so an opening window passes it through
 * FirstTipIndex to move on by one, and NextTipIndex steps from there. Both return 0 when there are
 * no tips, so a caller must check for an empty list before using the index.
 */
#include "shell/tips.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "store/store.h"
#include "util/text.h"

namespace torvane {
namespace {

const QString kHitIndexKey = QStringLiteral("HitIndex");
const QString kShowHintKey = QStringLiteral("ShowHint");

QString DecodeTipsFile(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless makes a sequence cut off at the end of the data count as an error. Decoding
    // happens on conversion to QString, so hasError is asked only after that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromStdString(GbkToUtf8(std::string_view(bytes.constData(), bytes.size())));
}

}  // namespace

Result<QStringList> ReadTips(const QString& path) {
    if (!QFileInfo::exists(path))
        return QStringList();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::Error(path, file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll cannot report a failure itself; without this check a broken read would pass for a
    // short or empty file.
    if (file.error() != QFileDevice::NoError)
        return Status::Error(path, file.errorString());
    QStringList tips;
    for (const QString& line : DecodeTipsFile(bytes).split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of Windows line ends.
        const QString tip = line.trimmed();
        if (!tip.isEmpty())
            tips << tip;
    }
    return tips;
}

int FirstTipIndex(const QString& hitIndex, int count) {
    bool ok = false;
    const long long stored = hitIndex.trimmed().toLongLong(&ok);
    // With 5 tips, "3" gives 4, while "4" gives 5, which is past the end and becomes 0. Text that
    // is no number gives -1 + 1 = 0.
    const long long index = (ok ? stored : -1) + 1;
    return index < 0 || index >= count ? 0 : static_cast<int>(index);
}

int NextTipIndex(int index, int count) {
    if (count <= 0)
        return 0;
    return index + 1 >= count || index < 0 ? 0 : index + 1;
}

Result<TipsState> ReadTipsState(SettingsStore& store) {
    TipsState state;
    Result<std::optional<QString>> hit = store.read(kHitIndexKey);
    if (!hit)
        return hit.status();
    state.hitIndex = hit->value_or(QStringLiteral("0"));
    Result<std::optional<QString>> show = store.read(kShowHintKey);
    if (!show)
        return show.status();
    // Only the exact text "1" ticks the box; any other stored text leaves it off.
    state.showAtStart = !show->has_value() || **show == QLatin1String("1");
    return state;
}

Status WriteTipsState(SettingsStore& store, int index, bool showAtStart) {
    return store.writeAll({{kHitIndexKey, QString::number(index)},
                           {kShowHintKey, showAtStart ? QStringLiteral("1") : QStringLiteral("0")}});
}

}  // namespace torvane
