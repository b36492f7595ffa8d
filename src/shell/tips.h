// The tips window "小提示": one tip a line of "hint.txt" in the data folder, shown one at a time
// in turn across starts ("HitIndex" keeps the index shown last), and the box "软件启动时显示本窗口"
// ("ShowHint"). This header holds the rules; the window is shell/ui/tips.h.
#pragma once

#include <QString>
#include <QStringList>

#include "store/status.h"

namespace torvane {

class SettingsStore;

// Name of the tips file in the data folder.
inline QString TipsFileName() {
    return QStringLiteral("hint.txt");
}

// The tips of the file, one a line, in UTF-8 (a file in GBK, as older installations wrote it, is
// read as GBK). Blank lines are no tips and are left out. A missing file gives no tips; a file
// that exists but cannot be read is a failure naming the file and the reason.
Result<QStringList> ReadTips(const QString& path);

// The tip to show on opening: the stored "HitIndex" plus 1 (a value that is not a number counts as
// -1); an index below 0 or beyond the last tip becomes 0.
int FirstTipIndex(const QString& hitIndex, int count);
// "下一条(&N)": the next tip, from the last one back to the first.
int NextTipIndex(int index, int count);

// What the window starts from: "HitIndex" as stored ("0" without a row) and "ShowHint" (on
// without a row: the box is ticked at first).
struct TipsState {
    QString hitIndex;
    bool showAtStart = true;
};
Result<TipsState> ReadTipsState(SettingsStore& store);
// Closing the window: the index shown last to "HitIndex", the box to "ShowHint" ("1" or "0"); both
// or neither.
Status WriteTipsState(SettingsStore& store, int index, bool showAtStart);

}  // namespace torvane
