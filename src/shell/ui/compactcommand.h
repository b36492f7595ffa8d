// "压缩数据库(&C)": rewrites the record file without the space of deleted records. Refused while a
// search runs; asks first; shows the busy cursor while it works and then how it went: the sizes
// before and after, or the failure naming the file and the reason.
#pragma once

#include <QObject>

class QAction;
class QWidget;

namespace torvane {

class AppContext;
class Crawler;
class RecordView;

class CompactCommand : public QObject {
    Q_OBJECT
public:
    // Everything given outlives the command; the window owns it and shows its messages.
    CompactCommand(AppContext& context, Crawler& crawler, RecordView& records, QWidget* window);

    QAction* action() const { return action_; }
    // What the menu item runs.
    void run();

private:
    AppContext& app_;
    Crawler& crawler_;
    RecordView& records_;
    QWidget* window_;
    QAction* action_;
};

// A file size as the messages show it ("512 字节", "3.2 KB", "41.0 MB").
QString FileSizeText(qint64 bytes);

}  // namespace torvane
