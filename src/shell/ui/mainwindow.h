// The main window: category tree on the left, engine lists and record pages on the upper right,
// the result list with its pager and the debug memo below, the status bar with its panels.
#pragma once

#include <QMainWindow>

#include "crawl/crawler.h"
#include "crawl/enginelist.h"
#include "crawl/resultlist.h"
#include "records/recordview.h"
#include "shell/schedule.h"
#include "store/appcontext.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QToolBox;
class QToolButton;

namespace torvane {

class CategoryTreeController;
class EngineCommands;
class NotificationsController;
class FavouritesController;
class ExportController;
class PagerBar;
class ResultListController;
class QueryForm;
class RecordDetailPanel;
class RecordToolsController;
class UpdateCommands;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    enum class Mode { Search, Customer };

    // context (the start-up sequence done) outlives the window.
    explicit TfrmMain(AppContext& context, QWidget* parent = nullptr);
    ~TfrmMain() override;

    Mode mode() const { return mode_; }
    // Switches the mode; false (with the refusal shown) when a search runs.
    bool setMode(Mode mode);
    // "查询条件": shows and activates the query page.
    void showQueryPage();

    // The commands, as the menus and buttons run them.
    void startSearch();
    void stopSearch();
    void ToggleDebugMode();
    void hideToTray();
    void restoreFromTray();
    // Sets the text of a status-bar panel (0, 2 or 3) and, for 2 and 3, the progress strip's caption.
    void SetStatusText(const QString& text, int panel);

    Crawler& crawler() { return crawler_; }
    EngineListModel& categoryList() { return categoryList_; }
    EngineListModel& keywordList() { return keywordList_; }
    RecordView& records() { return records_; }
    ScheduleTimer& schedule() { return schedule_; }
    CategoryTreeController& tree() { return *tree_; }
    EngineCommands& engineCommands() { return *engineCommands_; }
    NotificationsController& notices() { return *notices_; }
    UpdateCommands& updates() { return *updates_; }
    FavouritesController& favourites() { return *favourites_; }
    RecordToolsController& recordTools() { return *recordTools_; }
    ExportController& exports() { return *export_; }
    // The engine list of the active tab.
    EngineListModel* currentEngineList() const { return current_; }
    QTabWidget* pages() const { return pages_; }
    QTableView* resultView() const { return lsvResult_; }
    QLineEdit* keywordBox() const { return edtKey_; }
    QLabel* statusPanel(int i) const { return panels_[i]; }
    QPlainTextEdit* debugMemo() const { return mmoErr_; }

    // Page indexes of the upper right page control.
    static constexpr int kEngineTab = 0, kKeywordTab = 1, kDetailTab = 2, kQueryTab = 3;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolbar();
    void buildCentre();
    void buildStatusBar();
    void connectCrawler();
    QTableView* makeEngineView(EngineListModel* model);
    void setPageVisible(int index, bool visible);
    void onEngineRowActivated(EngineListModel* list, const QModelIndex& index);
    void showStoredRecords();
    void showCrawlResults();
    void updateUpDown();
    void updateSearchCommands(bool searching);
    void showActivity(CrawlActivity activity);
    void showSearchProgress();
    void clearEngines(const std::vector<int>& rows);
    void layoutStatusPanels();
    int selectedRow(QTableView* view) const;
    QTableView* currentEngineView() const;
    void openProgram(const QString& name);
    void openAddress(const QString& address);
    void showAbout();
    void showHelp();

    AppContext& app_;
    EngineListModel categoryList_{false};
    EngineListModel keywordList_{true};
    ResultListModel results_;
    Crawler crawler_;
    RecordView records_;
    ScheduleTimer schedule_;
    EngineListModel* current_ = &categoryList_;
    Mode mode_ = Mode::Search;

    CategoryTreeController* tree_ = nullptr;
    EngineCommands* engineCommands_ = nullptr;
    NotificationsController* notices_ = nullptr;
    UpdateCommands* updates_ = nullptr;
    FavouritesController* favourites_ = nullptr;
    RecordToolsController* recordTools_ = nullptr;
    ExportController* export_ = nullptr;
    QToolBox* leftPane_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QWidget* pageWidgets_[4] = {};
    QString pageTitles_[4];
    QTableView* lsvYX_ = nullptr;
    QTableView* lsvYX2_ = nullptr;
    QTableView* lsvResult_ = nullptr;
    QLineEdit* edtKey_ = nullptr;
    QComboBox* cblDq_ = nullptr;
    PagerBar* pager_ = nullptr;
    RecordDetailPanel* detail_ = nullptr;
    ResultListController* resultList_ = nullptr;
    QueryForm* queryForm_ = nullptr;
    QPlainTextEdit* mmoErr_ = nullptr;
    QLabel* panels_[4] = {};
    QToolButton* paneToggle_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;

    QAction* actStart_ = nullptr;  // "搜索"
    QAction* actStop_ = nullptr;   // "停止"
    QAction* actDebug_ = nullptr;
    QAction* actSearchMode_ = nullptr;
    QAction* actCustomerMode_ = nullptr;
    QAction* actPane_ = nullptr;
    QAction* actStatusBar_ = nullptr;
    QAction* actClear_ = nullptr;
    QAction* actResetAll_ = nullptr;
    QAction* actDeleteEngine_ = nullptr;
    QAction* actMoveEngine_ = nullptr;
    QAction* actUp_ = nullptr;
    QAction* actDown_ = nullptr;
    QAction* actSelectAll_ = nullptr;
    QAction* actSelectNone_ = nullptr;
    QAction* actOptions_ = nullptr;
    QAction* actMailTemplate_ = nullptr;  // "邮件模板(&M)"
    QAction* actQueryTool_ = nullptr;
    QAction* actProposal_ = nullptr;
    QAction* actExit_ = nullptr;
    QAction* actTray_ = nullptr;
    QPushButton* btnStart_ = nullptr;
    QPushButton* btnStop_ = nullptr;
};

// The caption of the main window: product title and version.
QString MainWindowCaption(const QString& productTitle);

}  // namespace torvane
