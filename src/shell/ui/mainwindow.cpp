/*
 * Builds the main window and joins the crawler, the record view, the schedule and the controllers
 * of the single features. Two things steer most commands: mode_, which decides the pages on show,
 * and current_, the engine list that the engine commands act on. A search goes from startSearch()
 * to the crawler, whose signals come back through connectCrawler() to switch the result list, the
 * buttons and the status panels. Selecting an engine row shows its stored records instead, but not
 * while a search runs. Closing is refused during a search and otherwise waits for the crawler's
 * threads.
 */
#include "shell/ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "authoring/categorytree.h"
#include "authoring/moveengine.h"
#include "authoring/ui/categorytreecontroller.h"
#include "authoring/ui/enginecommands.h"
#include "export/ui/exportcontroller.h"
#include "mail/ui/mailtemplatedialog.h"
#include "mail/ui/sendmailwindow.h"
#include "records/ui/detailpanel.h"
#include "records/ui/favouritescontroller.h"
#include "records/ui/pagerbar.h"
#include "records/ui/queryform.h"
#include "records/ui/recordtable.h"
#include "records/ui/recordtoolscontroller.h"
#include "shell/programs.h"
#include "shell/ui/closesys.h"
#include "shell/ui/compactcommand.h"
#include "shell/ui/notifications.h"
#include "shell/ui/resultlistcontroller.h"
#include "shell/ui/settingsdialog.h"
#include "shell/ui/updatecommands.h"
#include "store/install.h"
#include "store/settings.h"
#include "util/log.h"
#include "util/numbers.h"
#include "util/reasons.h"
#include "widgets/messagebox.h"

#ifndef TORVANE_VERSION
// Fallback for a build that defines no version. It has to be a string literal, because it is used
// inside QStringLiteral.
#define TORVANE_VERSION "0.1"
#endif

namespace torvane {
namespace {

// This is real text in the box, not a placeholder: until it is replaced, startSearch() hands it on
// as the key.
const QString kKeywordHint = QStringLiteral("在这里输入关键字");

// Draws the icon in code, so no image file is needed. QPixmap requires the application object to
// exist already.
QIcon AppIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2E, 0x7D, 0x32));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(2, 2, 28, 28, 6, 6);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(20);
    p.setFont(f);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("T"));
    return QIcon(pixmap);
}

}  // namespace

QString MainWindowCaption(const QString& productTitle) {
    return productTitle + QStringLiteral(" ") + QStringLiteral(TORVANE_VERSION);
}

// The build steps depend on their order. buildActions() makes recordTools_ and export_;
// buildCentre() makes tree_, favourites_, the engine views and the pages, which EngineCommands
// takes by pointer; the menus and the toolbar then collect actions from all of these. notices_ and
// updates_ come first because the menus and the status bar use them.
TfrmMain::TfrmMain(AppContext& context, QWidget* parent)
    : QMainWindow(parent),
      app_(context),
      crawler_(context.store(), context.dataFolder(), &categoryList_, &keywordList_, &results_),
      records_(context.store().companies(), context.settings()),
      schedule_(context.settings()) {
    setWindowTitle(MainWindowCaption(app_.deployment().productTitle));
    setWindowIcon(AppIcon());
    crawler_.setLastSearchKey(app_.settings().lastKey);
    notices_ = new NotificationsController(app_, this);
    updates_ = new UpdateCommands(app_, this);
    buildActions();
    buildCentre();
    engineCommands_ =
        new EngineCommands(app_,
                           {this, tree_, &crawler_, &categoryList_, lsvYX_, &keywordList_, lsvYX2_, pages_,
                            pageWidgets_[kEngineTab], pageWidgets_[kKeywordTab]},
                           this);
    buildMenus();
    buildToolbar();
    buildStatusBar();
    connectCrawler();
    notices_->attachCrawler(crawler_);
    // tray_ is made the first time the window is hidden to the tray, so the probe tests the
    // pointer before asking for visibility.
    notices_->setTray([this] { return tray_ && tray_->isVisible(); }, [this] { restoreFromTray(); });

    tree_->setCategoryList(&categoryList_);
    tree_->setSearchingProbe([this] { return crawler_.isSearching(); });
    // Connected before tree_->build(), so a selection made while the tree is being built would
    // arrive too. current_ is set here as well, because the tab widget sends no currentChanged
    // when the page is already in front.
    connect(tree_, &CategoryTreeController::categorySelected, this, [this] {
        pages_->setCurrentIndex(kEngineTab);
        current_ = &categoryList_;
    });
    connect(tree_, &CategoryTreeController::keywordPageRequested, this, [this] {
        pages_->setCurrentIndex(kKeywordTab);
        current_ = &keywordList_;
    });
    connect(tree_, &CategoryTreeController::companiesChanged, this, [this] { records_.reload(); });
    // A failed load is reported and the window is still built, so the other functions stay usable.
    if (Status s = keywordList_.LoadEngineList(app_.store().engines(), KeywordListSpec()); !s.ok())
        ShowWarning(this, QStringLiteral("引擎读取失败：%1").arg(s.message()));
    tree_->build();
    favourites_->setCustomerModeProbe([this] { return mode_ == Mode::Customer; });
    favourites_->setSearchingProbe([this] { return crawler_.isSearching(); });
    connect(favourites_, &FavouritesController::folderShown, this,
            [this] { pages_->setCurrentWidget(pageWidgets_[kDetailTab]); });
    favourites_->build();
    recordTools_->setSearchingProbe([this] { return crawler_.isSearching(); });
    connect(recordTools_, &RecordToolsController::recordsChanged, &records_, &RecordView::reload);
    // The entry at index 0 counts as "no region" in startSearch(), so the choices must begin with
    // one that names none.
    cblDq_->addItems(tree_->regionChoices());
    current_ = &categoryList_;
    pages_->setCurrentIndex(kEngineTab);
    setPageVisible(kDetailTab, false);
    setPageVisible(kQueryTab, false);
    // Without a stored key the box keeps its hint text.
    if (!crawler_.lastSearchKey().isEmpty())
        edtKey_->setText(crawler_.lastSearchKey());

    schedule_.setSearchingProbe([this] { return crawler_.isSearching(); });
    connect(&schedule_, &ScheduleTimer::startRequested, this, [this] {
        // The search runs in search mode, with the engine pages shown.
        if (mode_ != Mode::Search)
            setMode(Mode::Search);
        const QModelIndex node = tree_->model()->findNode(-2, kSortSchedule);
        if (node.isValid())
            tree_->selectNode(node);
        // Set after the node is selected, and also when no node was found, because startSearch()
        // reads the front page to choose between a category and a keyword search.
        pages_->setCurrentIndex(kEngineTab);
        current_ = &categoryList_;
        startSearch();
    });
    connect(&schedule_, &ScheduleTimer::stopRequested, this, [this] { stopSearch(); });
    schedule_.applySettings();

    // "上移" / "下移" follow the selected row of the current engine list.
    for (EngineListModel* list : {&categoryList_, &keywordList_}) {
        // Resets and removals change the number of rows without a click, and "下移" depends on that
        // number.
        connect(list, &QAbstractItemModel::modelReset, this, &TfrmMain::updateUpDown);
        connect(list, &QAbstractItemModel::rowsRemoved, this, &TfrmMain::updateUpDown);
    }
    updateUpDown();
    updates_->startVersionTimer();
}

// The crawler was given pointers to the window's lists and its result model. Its threads are
// stopped and waited for here, before those members are destroyed; closeEvent() does not cover a
// window destroyed without being closed.
TfrmMain::~TfrmMain() {
    crawler_.StopSearch();
    crawler_.waitForThreads();
}

void TfrmMain::buildActions() {
    // The slot's type is left open because each lambda has its own. Qt drops the bool of triggered
    // for lambdas without a parameter; the pane and status bar actions take it as their new state.
    auto make = [this](const QString& text, auto slot) {
        auto* a = new QAction(text, this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    actStart_ = make(QStringLiteral("搜索"), [this] { startSearch(); });
    actStop_ = make(QStringLiteral("停止"), [this] { stopSearch(); });
    actStop_->setEnabled(false);
    actDebug_ = make(QStringLiteral("切换到调试模式"), [this] { ToggleDebugMode(); });
    actSearchMode_ = make(QStringLiteral("企业名录搜索模式"), [this] { setMode(Mode::Search); });
    actCustomerMode_ = make(QStringLiteral("客户管理模式"), [this] { setMode(Mode::Customer); });
    actSearchMode_->setCheckable(true);
    actCustomerMode_->setCheckable(true);
    actSearchMode_->setChecked(true);
    // triggered is not sent by setChecked(), so this action and paneToggle_ can set each other
    // without going round in a loop.
    actPane_ = make(QStringLiteral("分类栏"), [this](bool on) {
        leftPane_->setVisible(on);
        paneToggle_->setChecked(on);
    });
    actPane_->setCheckable(true);
    actPane_->setChecked(true);
    actStatusBar_ = make(QStringLiteral("状态栏"), [this](bool on) { statusBar()->setVisible(on); });
    actStatusBar_->setCheckable(true);
    actStatusBar_->setChecked(true);
    // Works on one selected row; selectedRow() gives -1 when there is none, and then nothing
    // happens.
    actClear_ = make(QStringLiteral("清空数据(&R)"), [this] {
        const int row = selectedRow(currentEngineView());
        if (row < 0)
            return;
        clearEngines({row});
    });
    actResetAll_ = make(QStringLiteral("全部清空(&A)"), [this] {
        if (crawler_.hasRunningThreads()) {
            ShowInfo(this, QStringLiteral("正在搜索中，不能清空数据，请先停止搜索"));
            return;
        }
        if (!AskYesNo(this, QStringLiteral("您确定重置当前类别所有引擎吗？")))
            return;
        // On the category list a node with a positive id is required: with no node, or an id of
        // zero or less, nothing is cleared. The keyword list has no such condition.
        if (current_ == &categoryList_) {
            const TEngineSort* node = tree_->currentNode();
            if (!node || node->id <= 0)
                return;
        }
        // Takes each row of the list, whether its box is checked or not.
        std::vector<int> rows;
        for (int i = 0; i < current_->count(); ++i)
            rows.push_back(i);
        clearEngines(rows);
    });
    // The records are read again whatever deleteEngine() did, since the engine on show may be the
    // one that is gone.
    actDeleteEngine_ = make(QStringLiteral("删除引擎(&D)"), [this] {
        tree_->deleteEngine(current_, selectedRow(currentEngineView()));
        records_.reload();
    });
    actMoveEngine_ = make(QStringLiteral("移动到..."),
                          [this] { tree_->moveEngine(current_, selectedRow(currentEngineView())); });
    // Selecting the returned row keeps the moved engine selected, so the command can be repeated.
    // A negative result leaves the selection alone.
    actUp_ = make(QStringLiteral("上移"), [this] {
        const int row = tree_->moveEngineUp(current_, selectedRow(currentEngineView()));
        if (row >= 0)
            currentEngineView()->selectRow(row);
    });
    actDown_ = make(QStringLiteral("下移"), [this] {
        const int row = tree_->moveEngineDown(current_, selectedRow(currentEngineView()));
        if (row >= 0)
            currentEngineView()->selectRow(row);
    });
    actSelectAll_ = make(QStringLiteral("全选"), [this] { current_->setAllChecked(true); });
    actSelectNone_ = make(QStringLiteral("全清"), [this] { current_->setAllChecked(false); });
    // The dialog gets the schedule and a probe for a running search, rather than a copy of either
    // state.
    actOptions_ = make(QStringLiteral("参数设置(&S)"), [this] {
        TfrmOptions::Open(app_, this, &schedule_, [this] { return crawler_.isSearching(); });
    });
    actMailTemplate_ =
        make(QStringLiteral("邮件模板(&M)"), [this] { TfrmMailTemplate::Open(app_.store().mail(), this); });
    actQueryTool_ = make(QStringLiteral("综合查询(&S)"), [this] { openProgram(QStringLiteral("brevik")); });
    actProposal_ =
        make(QStringLiteral("提交新网站"), [this] { openAddress(app_.deployment().proposalPage); });
    actExit_ = make(QStringLiteral("退出(&E)"), [this] { close(); });
    actTray_ = make(QStringLiteral("隐藏窗口到任务栏(&T)"), [this] { hideToTray(); });
    // The context is worked out when a tool asks for it, with engine id 0 if no row is selected.
    // The lambda must not run before buildCentre(), because tree_ and the engine views are made
    // there.
    recordTools_ = new RecordToolsController(
        app_,
        [this] {
            const int row = selectedRow(currentEngineView());
            return ToolContextOf(row >= 0 && row < current_->count() ? current_->engine(row).ID : 0,
                                 tree_->currentNode(), current_ == &keywordList_);
        },
        this);

    // Gathers where an export starts from at the moment it is asked for: the selected engine, the
    // category node and the query. Like the tool context above, it relies on objects that
    // buildCentre() makes later.
    export_ = new ExportController(app_, records_, this, [this] {
        ExportOrigin origin;
        const int row = selectedRow(currentEngineView());
        if (row >= 0 && row < current_->count())
            origin.engineId = current_->engine(row).ID;
        // On the keyword page, or for a node that stands for it, both ids are -1. Any other node
        // supplies its own pair, and without a node the ids keep ExportOrigin's defaults.
        if (pages_->currentWidget() == pageWidgets_[kKeywordTab]) {
            origin.industryId = origin.regionId = -1;
        } else if (const TEngineSort* node = tree_->currentNode()) {
            const NodeSelection selection = SelectionOf(*node);
            origin.industryId = selection.keywordPage ? -1 : selection.hy;
            origin.regionId = selection.keywordPage ? -1 : selection.dq;
        }
        // The filter goes along only while the query page is in front and the records on show came
        // from a query. On other pages an earlier query is left out.
        if (pages_->currentWidget() == pageWidgets_[kQueryTab] && records_.isQueryShown())
            origin.query = records_.source().filter();
        return origin;
    });
}

void TfrmMain::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("导出(&F)"));
    file->addAction(export_->exportAction());
    file->addSeparator();
    file->addAction(actTray_);
    file->addSeparator();
    file->addAction(actExit_);

    QMenu* view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    view->addAction(actPane_);
    view->addAction(actStatusBar_);
    view->addSeparator();
    view->addAction(actSearchMode_);
    view->addAction(actCustomerMode_);
    view->addSeparator();
    view->addAction(actDebug_);
    view->addSeparator();
    notices_->addViewActions(view);

    QMenu* sort = menuBar()->addMenu(QStringLiteral("分类(&S)"));
    sort->addAction(tree_->newCategoryAction());
    sort->addAction(tree_->editCategoryAction());
    sort->addAction(tree_->deleteCategoryAction());
    engineCommands_->addCategoryMenuActions(sort);

    menuBar()->addMenu(favourites_->menu());

    QMenu* engines = menuBar()->addMenu(QStringLiteral("引擎(&L)"));
    engines->addAction(actMoveEngine_);
    engines->addAction(actUp_);
    engines->addAction(actDown_);
    engines->addAction(actDeleteEngine_);
    engines->addSeparator();
    engines->addAction(actClear_);
    engines->addAction(actResetAll_);
    engineCommands_->addEngineMenuActions(engines);

    QMenu* search = menuBar()->addMenu(QStringLiteral("搜索(&E)"));
    search->addAction(actStart_);
    search->addAction(actStop_);

    QMenu* settings = menuBar()->addMenu(QStringLiteral("设置(&S)"));
    settings->addAction(actOptions_);
    settings->addAction(actMailTemplate_);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    tools->addAction(actQueryTool_);
    engineCommands_->addToolsMenuActions(tools);
    tools->addAction(recordTools_->duplicateAction());
    tools->addAction(recordTools_->formatAction());
    // The command is a child of this window, which deletes it, so no pointer is kept here.
    tools->addAction((new CompactCommand(app_, crawler_, records_, this))->action());

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(QStringLiteral("帮助(&H)"), this, [this] { showHelp(); });
    help->addAction(actProposal_);
    help->addAction(updates_->updateAction());
    help->addAction(QStringLiteral("联系我们(&E)"), this,
                    [this] { openAddress(QStringLiteral("mailto:") + app_.deployment().publisherMail); });
    help->addAction(QStringLiteral("访问网站(&H)"), this,
                    [this] { openAddress(app_.deployment().publisherSite); });
    help->addSeparator();
    help->addAction(QStringLiteral("关于(&A)"), this, [this] { showAbout(); });

    // The engine lists' pop-up menu.
    for (QTableView* v : {lsvYX_, lsvYX2_}) {
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        // The menu lives for one showing. The actions added to it belong to the window or the
        // controllers and survive it, since QMenu does not own actions it is handed.
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& pos) {
            QMenu menu;
            engineCommands_->addListPopupActions(&menu);
            menu.addAction(actClear_);
            menu.addAction(actResetAll_);
            menu.addSeparator();
            if (v == lsvYX_)
                menu.addAction(actMoveEngine_);
            menu.addAction(actUp_);
            menu.addAction(actDown_);
            menu.addAction(actDeleteEngine_);
            menu.addSeparator();
            menu.addAction(export_->exportAction());
            menu.addActions(export_->listActions());
            // For a table the signal gives the position relative to the viewport, not to the whole
            // widget with its header, so it is mapped from there.
            menu.exec(v->viewport()->mapToGlobal(pos));
        });
    }
}

void TfrmMain::buildToolbar() {
    QToolBar* bar = addToolBar(QStringLiteral("工具栏"));
    bar->setObjectName(QStringLiteral("mainToolbar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    engineCommands_->addToolbarActions(bar);
    bar->addSeparator();
    bar->addAction(actSelectAll_);
    bar->addAction(actSelectNone_);
    bar->addSeparator();
    bar->addAction(actUp_);
    bar->addAction(actDown_);
    bar->addSeparator();
    bar->addAction(actStart_);
    bar->addAction(actStop_);
    bar->addSeparator();
    bar->addAction(recordTools_->filterAction());
    // A second action with a shorter caption than the menu's; both start the same program.
    QAction* query = bar->addAction(QStringLiteral("查询"));
    connect(query, &QAction::triggered, this, [this] { openProgram(QStringLiteral("brevik")); });
    bar->addAction(export_->toolbarAction());
    bar->addSeparator();
    bar->addAction(actProposal_);
    bar->addSeparator();
    QAction* exit = bar->addAction(QStringLiteral("退出"));
    connect(exit, &QAction::triggered, this, [this] { close(); });
}

QTableView* TfrmMain::makeEngineView(EngineListModel* model) {
    auto* v = new QTableView;
    // setModel() creates the selection model that the connections below attach to. Setting another
    // model later would leave them on the old one, and the view would no longer report its rows.
    v->setModel(model);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->verticalHeader()->hide();
    // The view does not take ownership of a delegate, so the view is also given as its parent.
    v->setItemDelegate(new RgbBackgroundDelegate(EngineListModel::kBackgroundRgbRole, v));
    v->horizontalHeader()->setStretchLastSection(true);
    v->setColumnWidth(EngineListModel::kColNumber, 60);
    v->setColumnWidth(EngineListModel::kColName, 260);
    v->setColumnWidth(EngineListModel::kColStatus, 100);
    v->setColumnWidth(EngineListModel::kColResults, 80);
    // A click, the keyboard or a command that selects a row: its engine's records are shown.
    connect(v->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, model](const QModelIndex& i) {
                onEngineRowActivated(model, i);
                updateUpDown();
            });
    // A row selected by a command ("上移", "下移") is current before it is selected.
    connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmMain::updateUpDown);
    // Clicking the row that is already current sends no currentRowChanged, yet it has to bring the
    // engine's records back, for instance after live results were shown. On a click that does
    // change the row both handlers run, and the second finds the engine shown already.
    connect(v, &QTableView::clicked, this,
            [this, model](const QModelIndex& i) { onEngineRowActivated(model, i); });
    return v;
}

// Creates the left pane with its two groups and the pages above the result list. Many lambdas here
// reach members through this, so they may refer to objects made further down, but must not run
// before those exist.
void TfrmMain::buildCentre() {
    splitter_ = new QSplitter(Qt::Horizontal);

    // Left pane: the two exclusive groups.
    leftPane_ = new QToolBox;
    tree_ = new CategoryTreeController(app_, leftPane_, this);
    leftPane_->addItem(tree_->view(), QStringLiteral("企业名录搜索"));
    auto* customer = new QListWidget;
    customer->addItem(QStringLiteral("查询信息"));
    customer->addItem(QStringLiteral("    查询条件"));
    customer->addItem(QStringLiteral("    导出查询结果"));
    // The first row is a heading: enabled but not selectable, and the click handler acts on rows 1
    // and 2 only.
    customer->item(0)->setFlags(Qt::ItemIsEnabled);
    connect(customer, &QListWidget::itemClicked, this, [this, customer](QListWidgetItem* item) {
        if (customer->row(item) == 1)
            showQueryPage();
        if (customer->row(item) == 2)
            export_->openExportDialog();
    });
    auto* customerPane = new QWidget;
    auto* customerLayout = new QVBoxLayout(customerPane);
    customerLayout->setContentsMargins(0, 0, 0, 0);
    customerLayout->addWidget(customer);
    leftPane_->addItem(customerPane, QStringLiteral("客户管理"));
    // setMode() can refuse. Choosing the customer group during a search asks for Customer, gets
    // false and puts the index back to 0; that sends this signal again, but now the wanted mode
    // equals mode_ and the handler ends.
    connect(leftPane_, &QToolBox::currentChanged, this, [this](int index) {
        const Mode wanted = index == 0 ? Mode::Search : Mode::Customer;
        if (wanted != mode_ && !setMode(wanted))
            leftPane_->setCurrentIndex(mode_ == Mode::Search ? 0 : 1);
    });
    splitter_->addWidget(leftPane_);

    // Right: pages above, results below.
    auto* right = new QSplitter(Qt::Vertical);
    pages_ = new QTabWidget;
    lsvYX_ = makeEngineView(&categoryList_);
    lsvYX2_ = makeEngineView(&keywordList_);

    auto* enginePage = new QWidget;
    auto* engineLayout = new QVBoxLayout(enginePage);
    engineLayout->setContentsMargins(2, 2, 2, 2);
    auto* buttons = new QHBoxLayout;
    btnStart_ = new QPushButton(QStringLiteral("开始搜索(&B)"));
    btnStop_ = new QPushButton(QStringLiteral("停止搜索(&S)"));
    btnStop_->setEnabled(false);
    connect(btnStart_, &QPushButton::clicked, this, [this] { startSearch(); });
    connect(btnStop_, &QPushButton::clicked, this, [this] { stopSearch(); });
    buttons->addWidget(btnStart_);
    buttons->addWidget(btnStop_);
    buttons->addStretch();
    engineLayout->addLayout(buttons);
    engineLayout->addWidget(lsvYX_);

    auto* keywordPage = new QWidget;
    auto* keywordLayout = new QVBoxLayout(keywordPage);
    keywordLayout->setContentsMargins(2, 2, 2, 2);
    auto* keyRow = new QHBoxLayout;
    // The event filter selects the whole text when the box gets the focus, so typing replaces the
    // hint or the last key.
    edtKey_ = new QLineEdit(kKeywordHint);
    edtKey_->installEventFilter(this);
    connect(edtKey_, &QLineEdit::returnPressed, this, [this] { startSearch(); });
    cblDq_ = new QComboBox;
    cblDq_->setVisible(false);  // keyword searches run without a region
    auto* keyStart = new QPushButton(QStringLiteral("开始搜索(&B)"));
    connect(keyStart, &QPushButton::clicked, this, [this] { startSearch(); });
    keyRow->addWidget(new QLabel(QStringLiteral("关键字：")));
    keyRow->addWidget(edtKey_, 1);
    keyRow->addWidget(cblDq_);
    keyRow->addWidget(keyStart);
    keywordLayout->addLayout(keyRow);
    keywordLayout->addWidget(lsvYX2_);

    detail_ = new RecordDetailPanel;
    connect(detail_, &RecordDetailPanel::sendMailRequested, this, [this] {
        // The panel is asked for a field by its caption, so the captions in the field table and
        // those in the panel have to agree.
        auto text = [this](CompanyField field) {
            return detail_->fieldText(QString::fromUtf8(FieldInfo(field).detailCaption));
        };
        // The send window asks before sending while the connectivity indicator shows no network.
        TfrmSendMail::Open(
            app_, text(CompanyField::Name), text(CompanyField::Contact), text(CompanyField::Email),
            [this] { return notices_->connectivity().connected(); }, this);
    });
    queryForm_ = new QueryForm(&records_);
    connect(queryForm_, &QueryForm::queried, this, [this](const RecordQuery&) { showStoredRecords(); });

    const QString titles[4] = {QStringLiteral("搜索引擎列表"), QStringLiteral("按关键字搜索"),
                               QStringLiteral("客户信息"), QStringLiteral("数据查询")};
    // The order must match kEngineTab, kKeywordTab, kDetailTab and kQueryTab, because pageWidgets_
    // and pageTitles_ are indexed by these constants.
    QWidget* widgets[4] = {enginePage, keywordPage, detail_, queryForm_};
    for (int i = 0; i < 4; ++i) {
        pageTitles_[i] = titles[i];
        pageWidgets_[i] = widgets[i];
        pages_->addTab(widgets[i], titles[i]);
    }
    // The detail and query pages leave current_ as it is, so the engine commands and the export go
    // on using the engine list that was last in front.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int) {
        QWidget* w = pages_->currentWidget();
        if (w == pageWidgets_[kEngineTab])
            current_ = &categoryList_;
        if (w == pageWidgets_[kKeywordTab])
            current_ = &keywordList_;
        updateUpDown();
    });
    right->addWidget(pages_);

    auto* lower = new QWidget;
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    pager_ = new PagerBar(&records_);
    lsvResult_ = new QTableView;
    resultList_ = new ResultListController(records_, results_, lsvResult_, pager_, detail_, this);
    connect(resultList_, &ResultListController::statusText, this,
            [this](const QString& t) { SetStatusText(t, 0); });
    // In search mode the detail page is taken out of the tabs and indexOf() gives -1; the page in
    // front then stays there while the detail is filled in.
    connect(resultList_, &ResultListController::detailChanged, this, [this] {
        if (pages_->indexOf(detail_) >= 0)
            pages_->setCurrentWidget(detail_);
    });
    // A source address the system cannot open is shown in the program's own browser.
    connect(resultList_, &ResultListController::openFailed, this,
            [this](const QString& address) { engineCommands_->showBrowser(address); });
    mmoErr_ = new QPlainTextEdit;
    mmoErr_->setReadOnly(true);
    // Limits the debug text: beyond 20000 lines the oldest are dropped, so a long search cannot
    // make it grow without end.
    mmoErr_->setMaximumBlockCount(20000);
    mmoErr_->setVisible(false);
    mmoErr_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mmoErr_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu;
        menu.addAction(QStringLiteral("清空调试信息"), mmoErr_, &QPlainTextEdit::clear);
        menu.addAction(QStringLiteral("复制"), this,
                       [this] { QApplication::clipboard()->setText(mmoErr_->textCursor().selectedText()); });
        menu.exec(mmoErr_->mapToGlobal(pos));
    });
    lowerLayout->addWidget(pager_);
    lowerLayout->addWidget(lsvResult_, 1);
    lowerLayout->addWidget(mmoErr_);
    right->addWidget(lower);
    // Made last because it takes the result view and the pager. Its group then joins the customer
    // pane built above, in the space below the list.
    favourites_ = new FavouritesController(app_, records_, lsvResult_, pager_, this);
    customerLayout->addWidget(favourites_->group(), 1);
    // Extra height is shared 2 to 3 between the pages and the results, while extra width goes to
    // the right side only.
    right->setStretchFactor(0, 2);
    right->setStretchFactor(1, 3);
    splitter_->addWidget(right);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({240, 960});
    setCentralWidget(splitter_);
}

void TfrmMain::buildStatusBar() {
    QStatusBar* bar = statusBar();
    paneToggle_ = new QToolButton;
    paneToggle_->setText(QStringLiteral("◧"));
    paneToggle_->setToolTip(QStringLiteral("显示或隐藏分类栏"));
    paneToggle_->setCheckable(true);
    paneToggle_->setChecked(true);
    // toggled is sent for clicks and for setChecked() alike, so the pane follows the button
    // whichever way it changes; setting the action's mark does not trigger the action.
    connect(paneToggle_, &QToolButton::toggled, this, [this](bool on) {
        leftPane_->setVisible(on);
        actPane_->setChecked(on);
    });
    bar->addWidget(paneToggle_);
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel;
        panels_[i]->setFrameShape(QFrame::StyledPanel);
        // Panel 1 alone has a stretch factor and takes the width that the others leave.
        bar->addWidget(panels_[i], i == 1 ? 1 : 0);
    }
    // The panels are handed over because SetStatusText() passes its texts to notices_, which
    // addresses them by number.
    notices_->attachStatusBar(bar, panels_);
    layoutStatusPanels();
}

// At 500 pixels or less the widths stay as they were. In a bar 600 wide, panels 2 and 3 take 120
// each and panel 0 at least 160, which leaves at most 200 for panel 1 and the other widgets.
void TfrmMain::layoutStatusPanels() {
    const int width = statusBar()->width();
    if (width <= 500)
        return;
    panels_[2]->setFixedWidth(120);
    panels_[3]->setFixedWidth(120);
    panels_[0]->setMinimumWidth(160);
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layoutStatusPanels();
}

void TfrmMain::connectCrawler() {
    connect(&crawler_, &Crawler::activityChanged, this, &TfrmMain::showActivity);
    connect(&crawler_, &Crawler::companyFound, this, [this] { showSearchProgress(); });
    // The saving messages go to panel 0, which showActivity() also writes, so a later activity can
    // replace them.
    connect(&crawler_, &Crawler::saveFailed, this, [this](const QString& message) {
        SetStatusText(QStringLiteral("保存搜索结果失败：%1").arg(message), 0);
    });
    connect(&crawler_, &Crawler::companiesRefused, this, [this](int count) {
        SetStatusText(QStringLiteral("有 %1 条公司信息被数据库拒绝，未能保存（详见日志）").arg(count), 0);
    });
    connect(&crawler_, &Crawler::threadsEnded, this, [this] {
        // A search ended with results the store refused: say so once, with the reason.
        if (crawler_.unsavedRows() > 0)
            ShowWarning(this,
                        QStringLiteral("有 %1 条搜索结果未能保存：%2\n问题解决后再次开始搜索时会重新保存。")
                            .arg(crawler_.unsavedRows())
                            .arg(crawler_.lastSaveError()));
        // Threads can outlast the search itself, so the records are read again here in addition to
        // the reload when searching ends.
        records_.reload();
    });
    connect(&crawler_, &Crawler::debugLine, this,
            [this](const QString& line) { mmoErr_->appendPlainText(ReasonsInChinese(line)); });
    // Start and stop are enabled in opposition. A starting search brings up the live results; an
    // ending one leaves the list as it is and reads the stored records again.
    connect(&crawler_, &Crawler::searchingChanged, this, [this](bool searching) {
        updateSearchCommands(searching);
        if (searching) {
            showCrawlResults();
        } else {
            records_.reload();
        }
    });
    // Queued, so that the crawler's emit has returned before CloseSys() opens its window: that
    // call blocks here until the 20 second countdown has ended or been cancelled.
    connect(
        &crawler_, &Crawler::searchCompleted, this,
        [this] {
            if (app_.settings().autoGJTX)
                CloseSys(app_.settings().autoGJIndex, 20, this);
        },
        Qt::QueuedConnection);
    connect(&results_, &QAbstractItemModel::rowsInserted, this, [this] { lsvResult_->scrollToBottom(); });
}

void TfrmMain::showActivity(CrawlActivity activity) {
    switch (activity) {
        // Idle normally clears the panel, but a save error that still stands is shown again, so
        // that it does not vanish with the end of the activity.
        case CrawlActivity::None:
            SetStatusText(crawler_.lastSaveError().isEmpty()
                              ? QString()
                              : QStringLiteral("保存搜索结果失败：%1").arg(crawler_.lastSaveError()),
                          0);
            break;
        case CrawlActivity::Ending:
            SetStatusText(QStringLiteral("正在结束搜索"), 0);
            break;
        case CrawlActivity::SavingResults:
            SetStatusText(QStringLiteral("正在保存搜索结果"), 0);
            break;
        case CrawlActivity::AutoSaving:
            SetStatusText(QStringLiteral("正在暂存数据"), 0);
            break;
    }
}

// Writes to panels 2 and 3, the two of fixed width, and leaves the activity text in panel 0 alone.
void TfrmMain::showSearchProgress() {
    SetStatusText(QStringLiteral("已搜索：%1").arg(crawler_.searchedCount()), 2);
    SetStatusText(QStringLiteral("搜索用时：") + QString::fromStdString(ElapsedText(crawler_.elapsed())), 3);
}

void TfrmMain::SetStatusText(const QString& text, int panel) {
    notices_->SetStatusText(text, panel);
}

// The rows are positions in current_, so the list must not change between collecting them and this
// call. On failure neither the live results nor the record view is touched.
void TfrmMain::clearEngines(const std::vector<int>& rows) {
    const Status s = ClearEngineRows(app_.store(), app_.dataFolder(), &crawler_, *current_, rows);
    if (!s.ok()) {
        // A refusal while searching says so; a store failure names the file and the reason.
        ShowInfo(this, s.file().isEmpty() ? s.reason() : QStringLiteral("清空数据失败：%1").arg(s.message()));
        return;
    }
    // With the last sequence number as its limit this covers the whole live list, not just the
    // results of the engines cleared.
    results_.removeThrough(results_.lastSeq());
    records_.reload();
}

// The start button on the keyword page is not switched here; startSearch() returns at once when a
// search is already running.
void TfrmMain::updateSearchCommands(bool searching) {
    actStart_->setEnabled(!searching);
    btnStart_->setEnabled(!searching);
    actStop_->setEnabled(searching);
    btnStop_->setEnabled(searching);
}

void TfrmMain::showCrawlResults() {
    resultList_->showLive();
}

void TfrmMain::showStoredRecords() {
    resultList_->showRecords();
}

// Runs after a change of row, of the row count or of the page, since each can alter the answer.
// Having no selection is passed on as row -1.
void TfrmMain::updateUpDown() {
    const UpDownState s = UpDownEnabled(selectedRow(currentEngineView()), current_->count());
    actUp_->setEnabled(s.up);
    actDown_->setEnabled(s.down);
}

// Returns false, with nothing changed, when Customer is asked for during a search. Callers have to
// check this: the tool box then resets its index, and showQueryPage() gives up.
bool TfrmMain::setMode(Mode mode) {
    if (mode == Mode::Customer && crawler_.isSearching()) {
        ShowInfo(this, QStringLiteral("正在搜索中，不能切换到客户管理模式"));
        return false;
    }
    mode_ = mode;
    const bool search = mode == Mode::Search;
    setPageVisible(kEngineTab, search);
    setPageVisible(kKeywordTab, search);
    setPageVisible(kDetailTab, !search);
    // Customer mode does not bring the query page up by itself; showQueryPage() adds it, and it
    // stays until search mode returns.
    if (search)
        setPageVisible(kQueryTab, false);
    pages_->setCurrentWidget(pageWidgets_[search ? kEngineTab : kDetailTab]);
    // A click flips a checkable action by itself. Setting both marks from the mode keeps the
    // active one checked even when it is chosen again.
    actSearchMode_->setChecked(search);
    actCustomerMode_->setChecked(!search);
    // Keeps the index change from running the currentChanged handler, which would come back to the
    // mode switch from inside it.
    QSignalBlocker block(leftPane_);
    leftPane_->setCurrentIndex(search ? 0 : 1);
    return true;
}

// setMode() brings the detail page to the front, so the query page is added and selected after it.
// If a search prevents the switch, nothing is shown.
void TfrmMain::showQueryPage() {
    if (mode_ != Mode::Customer && !setMode(Mode::Customer))
        return;
    setPageVisible(kQueryTab, true);
    pages_->setCurrentWidget(pageWidgets_[kQueryTab]);
}

// Hiding takes the tab out but does not delete the page: pageWidgets_ and pageTitles_ keep what is
// needed to put it back. Asking for the state a page already has does nothing. As an example, if
// only the query page is present, the detail page counts no earlier pages and goes in at position
// 0, before it.
void TfrmMain::setPageVisible(int index, bool visible) {
    QWidget* w = pageWidgets_[index];
    const int at = pages_->indexOf(w);
    if (visible && at < 0) {
        // Keep the pages in their order.
        int position = 0;
        for (int i = 0; i < index; ++i)
            if (pages_->indexOf(pageWidgets_[i]) >= 0)
                ++position;
        pages_->insertTab(position, w, pageTitles_[index]);
    } else if (!visible && at >= 0) {
        pages_->removeTab(at);
    }
}

// Prefers a selected row, falls back on the current index when nothing is selected, and gives -1
// when there is neither or no view. Callers test for a negative row before indexing the list, or
// pass it on.
int TfrmMain::selectedRow(QTableView* view) const {
    if (!view || !view->selectionModel())
        return -1;
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? (view->currentIndex().isValid() ? view->currentIndex().row() : -1)
                          : rows.first().row();
}

// current_ names the model and this finds its view; anything but the keyword list leads to the
// category view.
QTableView* TfrmMain::currentEngineView() const {
    return current_ == &keywordList_ ? lsvYX2_ : lsvYX_;
}

// Ignored while searching, so the live results stay on show. An invalid index arrives when the
// current row disappears, for example after the model is reset.
void TfrmMain::onEngineRowActivated(EngineListModel* list, const QModelIndex& index) {
    if (crawler_.isSearching() || !index.isValid())
        return;
    const int id = list->engine(index.row()).ID;
    // The engine whose records are shown already (clicked again, or its row moved) keeps its page.
    if (!resultList_->showsLive() && records_.source().kind == RecordSource::Engine &&
        records_.engineId() == id)
        return;
    // Switches from the live list to stored records first; the check above relies on showsLive()
    // being false once an engine is shown.
    showStoredRecords();
    records_.showEngine(id);
}

void TfrmMain::startSearch() {
    if (crawler_.isSearching())
        return;
    // The settings are handed over at each start, so a change in the options reaches the crawler
    // with the next search at the latest.
    crawler_.setSettings(CrawlSettingsFrom(app_.settings()));
    // The front page decides, not current_: from the detail or query page the search is a category
    // search, even if the keyword list was used last.
    const bool keyword = pages_->currentWidget() == pageWidgets_[kKeywordTab];
    // Index 0, and -1 for an empty box, both mean no region.
    const QString region = cblDq_->currentIndex() > 0 ? cblDq_->currentText() : QString();
    const QString message =
        crawler_.StartSearch(keyword ? SearchTab::Keyword : SearchTab::Category, edtKey_->text(), region);
    // A non-empty message is the reason why the search did not start. The key is then focused and
    // selected, ready to be typed over.
    if (!message.isEmpty()) {
        ShowInfo(this, message);
        edtKey_->setFocus();
        edtKey_->selectAll();
        return;
    }
    // An empty message alone does not prove that a search is running, so the focus moves only
    // after asking the crawler.
    if (crawler_.isSearching())
        currentEngineView()->setFocus();
}

// Threads may still be working after this call. Code that needs them gone asks hasRunningThreads()
// or waits, as the destructor does.
void TfrmMain::stopSearch() {
    crawler_.StopSearch();
}

void TfrmMain::ToggleDebugMode() {
    crawler_.setDebugMode(!crawler_.debugMode());
    // The caption names the mode that the next click switches to, not the present one.
    actDebug_->setText(crawler_.debugMode() ? QStringLiteral("切换到正常模式")
                                            : QStringLiteral("切换到调试模式"));
    mmoErr_->setVisible(crawler_.debugMode());
}

void TfrmMain::hideToTray() {
    // Without a notification area the icon could not bring the window back.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        showMinimized();
        return;
    }
    // Made once and reused. The window is its parent, and restoreFromTray() hides the icon without
    // deleting it.
    if (!tray_) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(app_.deployment().productTitle);
        connect(tray_, &QSystemTrayIcon::activated, this, [this] { restoreFromTray(); });
    }
    // The icon appears before the window goes, so there is a way back at each moment.
    tray_->show();
    hide();
}

// Also handed to the notifications as their way to bring the window back, possibly before a tray
// icon was made, hence the test of tray_. Showing alone need not bring the window to the front, so
// it is raised and activated too.
void TfrmMain::restoreFromTray() {
    showNormal();
    raise();
    activateWindow();
    if (tray_)
        tray_->hide();
}

// The order matters: a running search refuses the close, remaining threads are waited for, then
// unsaved results are asked about, and only an accepted close stores the last key.
void TfrmMain::closeEvent(QCloseEvent* event) {
    if (crawler_.isSearching()) {
        ShowInfo(this, QStringLiteral("正在搜索过程中，不能关闭程序，请先结束搜索"));
        event->ignore();
        return;
    }
    // A thread still at work could change the number of unsaved rows, so the count is read after
    // the wait.
    if (crawler_.hasRunningThreads())
        crawler_.waitForThreads();
    if (crawler_.unsavedRows() > 0 &&
        !AskYesNo(this, QStringLiteral("有 %1 条搜索结果未能保存（%2），退出后将丢失。确实要退出吗?")
                            .arg(crawler_.unsavedRows())
                            .arg(crawler_.lastSaveError()))) {
        event->ignore();
        return;
    }
    // A failure here is logged and shown but does not keep the window open; just the key for the
    // next start is lost.
    if (Status s = WriteXTCS(app_.store().settings(), QStringLiteral("lastKey"), crawler_.lastSearchKey());
        !s.ok()) {
        qCWarning(logApp).noquote() << s.message();
        ShowWarning(this, QStringLiteral("关键字保存失败：%1").arg(s.message()));
    }
    // The settings in memory take the key even if writing it failed.
    app_.settings().lastKey = crawler_.lastSearchKey();
    event->accept();
}

// The selection waits for one turn of the event loop: when a mouse press gives the focus, the
// press is handled after the focus event and would clear a selection made at once. The event
// itself is passed on, so the box still gets its focus.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // Entering the keyword box selects its whole text.
    if (watched == edtKey_ && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, edtKey_, [this] { edtKey_->selectAll(); });
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::openProgram(const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath();
    // Looked for first, so that an absent program gets its own message rather than a general start
    // failure.
    if (!QFileInfo(QDir(folder).filePath(name)).exists()) {
        ShowWarning(this, QStringLiteral("当前目录找不到综合查询模板，请更新程序"));
        return;
    }
    // The other program works on this program's data folder, whichever way this one found it.
    if (const Status started = StartProgram(folder, name, {QStringLiteral("--data-dir"), app_.dataFolder()});
        !started) {
        qCWarning(logApp).noquote() << "cannot start" << started.message();
        ShowWarning(this, QStringLiteral("程序未能启动：%1").arg(started.message()));
    }
}

void TfrmMain::openAddress(const QString& address) {
    // An empty address, as when the deployment names no page, is reported like one that cannot be
    // opened.
    if (address.isEmpty() || !QDesktopServices::openUrl(QUrl(address)))
        ShowWarning(this, QStringLiteral("无法打开：") + address);
}

void TfrmMain::showHelp() {
    // The data folder comes first, so help placed there takes precedence over the shared copy. The
    // search stops at the first folder that has the page.
    for (const QString& folder : {app_.dataFolder(), ShareFolder()}) {
        const QString path = folder + QStringLiteral("/help/index.html");
        if (QFileInfo::exists(path)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            return;
        }
    }
    ShowWarning(this, QStringLiteral("找不到帮助文件"));
}

void TfrmMain::showAbout() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("关于"));
    auto* layout = new QVBoxLayout(&dialog);
    // The heading tag makes the label rich text, so a "<" or "&" in the product title has to be
    // escaped or it would be read as markup.
    auto* title =
        new QLabel(QStringLiteral("<h2>%1</h2>").arg(app_.deployment().productTitle.toHtmlEscaped()));
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("版本：") + QStringLiteral(TORVANE_VERSION)));
    layout->addWidget(new QLabel(app_.deployment().publisherName));
    for (const QString& line : app_.deployment().publisherLines)
        layout->addWidget(new QLabel(line));
    layout->addWidget(new QLabel(app_.deployment().publisherSite));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    // Set by hand, so the caption does not depend on Qt's translations being found.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

}  // namespace torvane
