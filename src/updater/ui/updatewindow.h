// The window of the program updater: "在线升级", five pages moved through with "下一步(&N)>": the
// welcome, the release check and the server test, the download, the install and the last page.
// Every step runs on a worker thread and reports to the window, which stays responsive, so that
// "关闭(&C)" can cancel a download; the window only shows what the steps of update/updater.h did.
#pragma once

#include <QDialog>
#include <QFutureWatcher>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "update/updater.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace torvane::updater {

// The application title of `update`, and the caption of its window and message boxes.
inline constexpr char kApplicationTitle[] = "升级程序";
inline constexpr char kWindowCaption[] = "在线升级";

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    // closeMainProgram asks a running main program to close (true when one runs and took the request).
    UpdateWindow(update::UpdaterSetup setup, std::function<bool(const QString& title)> closeMainProgram,
                 QWidget* parent = nullptr);
    ~UpdateWindow() override;

    int page() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void next();
    void runPage(int page);
    void checkRelease();
    void testServers();
    void download();
    void install();
    void showLastPage();
    // Runs work on a worker thread, then done on the window's thread.
    void runInBackground(std::function<void()> work, std::function<void()> done);
    bool askToQuit();

    update::UpdaterSetup setup_;
    std::function<bool(const QString&)> closeMainProgram_;
    QStackedWidget* pages_;
    QPushButton* nextButton_;
    QPushButton* closeButton_;
    QTreeWidget* servers_;
    QLabel* serverNote_;
    QLabel* downloadStatus_;
    QProgressBar* progress_;
    QLabel* progressText_;
    QLabel* installStatus_;
    QListWidget* results_;
    QFutureWatcher<void> worker_;
    std::function<void()> workDone_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    int chosenServer_ = -1;
    bool finished_ = false;  // the caption is "确定(&O)": closing needs no question
};

}  // namespace torvane::updater
