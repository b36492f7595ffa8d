// Keeping the main program current: the version check 30 seconds after start (at most every twelve
// hours, update/versioncheck.h), its notice with the link to the window "新版本功能", starting the
// engine updater when engine data is newer, the command "在线升级(&U)" that starts the program
// updater, and the close request the program updater sends while it replaces the programs.
#pragma once

#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "store/appcontext.h"
#include "update/versioncheck.h"
#include "util/clock.h"

class QAction;
class QWidget;

namespace torvane {

namespace update {
class CloseRequestListener;
}

// The seams of the version check; the defaults are the program's own.
struct UpdateCommandHooks {
    QString programFolder;  // empty: the folder of the running executable
    std::function<Status(const QString& folder, const QString& name)> start;  // empty: StartProgram
    update::TextFetch fetch;         // empty: DownloadPage with the crawl's options
    std::function<QDateTime()> now;  // empty: the current time
    Clock* clock = nullptr;          // nullptr: Qt's timers
    Clock* noticeClock = nullptr;    // the notice's motion; nullptr: Qt's timers
};

// The delay of the version check after start.
inline constexpr int kVersionCheckDelayMs = 30000;
// The notice of a new release.
QString NewReleaseNoticeText();

class UpdateCommands : public QObject {
    Q_OBJECT
public:
    // window: the main window, closed by the updater's close request.
    UpdateCommands(AppContext& context, QWidget* window, UpdateCommandHooks hooks = {});
    ~UpdateCommands() override;

    // "在线升级(&U)".
    QAction* updateAction() const { return updateAction_; }
    // Starts the one-shot timer of the version check (the end of the main window's start-up).
    void startVersionTimer();
    // "新版本功能": the vendor's page of new features.
    void showNewFeatures();

signals:
    // The version check has run (news, or nothing when no query was due or it failed).
    void versionChecked();

private:
    void checkNewVersion();
    void announce(const update::VersionNews& news);
    void startProgram(const QString& name, bool sayWhenMissing);

    AppContext& app_;
    QWidget* window_;
    UpdateCommandHooks hooks_;
    std::unique_ptr<Clock> ownClock_;
    std::unique_ptr<ClockTimer> versionTimer_;
    QAction* updateAction_;
    update::CloseRequestListener* listener_;
    QFutureWatcher<Result<std::optional<update::VersionNews>>> check_;
};

}  // namespace torvane
