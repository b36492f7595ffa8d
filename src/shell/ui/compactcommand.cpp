/*
 * Runs the record file's compaction from a menu action: the trigger leads to run(), which turns
 * back when crawler threads still run or the question is declined, then has the record view give
 * up its connections, compacts, and reports the outcome in a message box over the window.
 */
#include "shell/ui/compactcommand.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QWidget>

#include "crawl/crawler.h"
#include "records/recordview.h"
#include "store/appcontext.h"
#include "widgets/messagebox.h"

namespace torvane {

// Divides by 1024 and keeps one decimal: 1023 stays in bytes, 3277 becomes "3.2 KB", and sizes of
// a gigabyte or more are still given in MB.
QString FileSizeText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 字节").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024 * 1024), 0, 'f', 1);
}

CompactCommand::CompactCommand(AppContext& context, Crawler& crawler, RecordView& records, QWidget* window)
    : QObject(window),
      app_(context),
      crawler_(crawler),
      records_(records),
      window_(window),
      action_(new QAction(QStringLiteral("压缩数据库(&C)"), this)) {
    connect(action_, &QAction::triggered, this, &CompactCommand::run);
}

void CompactCommand::run() {
    if (crawler_.hasRunningThreads()) {
        ShowInfo(window_, QStringLiteral("正在搜索中，不能压缩数据库，请先停止搜索"));
        return;
    }
    if (!AskYesNo(window_, QStringLiteral("压缩数据库将回收被已删除数据占用的磁盘空间，确实要压缩吗?")))
        return;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The record view's counting thread holds a connection of its own; the crawler's writer is
    // ended by the compaction itself.
    records_.releaseConnections();
    const Result<Compaction> done = CompactRecordFile(app_.store(), app_.dataFolder(), &crawler_);
    // Restored before either message box opens, so that the user does not answer it under the wait
    // cursor.
    QApplication::restoreOverrideCursor();
    if (!done) {
        const Status& s = done.status();
        // Without a file name the reason stands alone; with one, the message gets the failure
        // prefix.
        ShowWarning(window_,
                    s.file().isEmpty() ? s.reason() : QStringLiteral("数据库压缩失败：%1").arg(s.message()));
        return;
    }
    ShowInfo(window_, QStringLiteral("数据库压缩完成：%1\n压缩前 %2，压缩后 %3")
                          .arg(done->file, FileSizeText(done->sizeBefore), FileSizeText(done->sizeAfter)));
}

}  // namespace torvane
