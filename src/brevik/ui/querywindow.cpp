#include "brevik/ui/querywindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "brevik/ui/columnchooser.h"
#include "brevik/ui/findreplace.h"
#include "brevik/ui/operationlog.h"
#include "brevik/ui/recordeditor.h"
#include "brevik/ui/searchpanel.h"
#include "brevik/ui/waitwindow.h"
#include "records/ui/recordtable.h"
#include "reports/ui/reportprinting.h"
#include "store/appcontext.h"
#include "util/log.h"
#include "widgets/busycursor.h"
#include "widgets/buttons.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"

namespace torvane {

namespace {

constexpr char kShowFieldKey[] = "showfield";
constexpr char kLayoutGroup[] = "dbgrid";
constexpr char kLayoutKey[] = "header";

}  // namespace

QueryWindow::QueryWindow(AppContext& app, QWidget* parent)
    : QMainWindow(parent),
      app_(app),
      pager_(app.store().companies(), app.store().log()),
      model_(new RecordPageModel(this)),
      grid_(new QTableView),
      panel_(new SearchPanel),
      tab_(new QPushButton(QStringLiteral("查\n询\n选\n项"))),
      dockHost_(new QWidget),
      pageLabel_(new QLabel(QStringLiteral("第 0/0 页"))),
      countLabel_(new QLabel),
      wait_(new WaitWindow(this)),
      printing_(std::make_unique<reports::ReportPrinting>(app.dataFolder(), [this](const QString& type) {
          if (const Status s = WriteLog(app_.store().log(), type); !s.ok()) {
              const QString text = QStringLiteral("操作日志写入失败：") + s.message();
              qCWarning(logApp).noquote() << text;
              statusBar()->showMessage(text);
          }
      })) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("名录查询"));

    model_->setColumns(ToolGridColumns());
    model_->enableEditing(&app_.store().companies());
    connect(model_, &RecordPageModel::editFailed, this,
            [this](const RecordEditFailure& failure) { editFailed(RecordEditFailureText(failure)); });

    grid_->setObjectName(QStringLiteral("dbgrid1"));
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    grid_->setItemDelegate(new RgbBackgroundDelegate(RecordPageModel::kBackgroundRgbRole, grid_));
    grid_->verticalHeader()->setDefaultSectionSize(22);
    grid_->horizontalHeader()->setSectionsMovable(true);
    // Names and addresses are the long values; the layout file keeps what the user sets.
    for (int c = 0; c < model_->columnCount(); ++c) {
        const CompanyListColumn& shown = model_->columns()[static_cast<size_t>(c)].column;
        const bool wide = shown.kind == CompanyListColumn::Field &&
                          (shown.field == CompanyField::Name || shown.field == CompanyField::Address);
        grid_->setColumnWidth(c, wide ? 220 : 120);
    }
    grid_->setSortingEnabled(true);
    grid_->sortByColumn(columnOfCaption(QString::fromUtf8(kToolNameCaption)), Qt::AscendingOrder);
    grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    grid_->viewport()->installEventFilter(this);
    grid_->installEventFilter(this);
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            openRecordEditor();
    });
    auto gridAction = [this](const QString& text, const char* name, void (QueryWindow::*run)()) {
        auto* a = new QAction(text, grid_);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, run);
        grid_->addAction(a);
    };
    gridAction(QStringLiteral("显示/隐藏列"), "pmiColumns", &QueryWindow::openColumnChooser);
    gridAction(QStringLiteral("查看记录(&L)"), "pmiView", &QueryWindow::openRecordEditor);
    gridAction(QStringLiteral("删除记录(&D)"), "pmiDelete", &QueryWindow::deleteSelectedRows);

    // The page buttons below the grid.
    auto* pageBar = new QHBoxLayout;
    struct PageButton {
        const char* caption;
        const char* name;
        ToolPager::Outcome (ToolPager::*move)(const ToolSearch&);
    };
    static const PageButton kPageButtons[] = {{"第一页", "btnFirst", &ToolPager::firstPage},
                                              {"前一页", "btnPrevious", &ToolPager::previousPage},
                                              {"后一页", "btnNext", &ToolPager::nextPage},
                                              {"最后页", "btnLast", &ToolPager::lastPage}};
    pageBar->addStretch();
    for (const PageButton& b : kPageButtons) {
        QPushButton* button = CommandButton(QString::fromUtf8(b.caption), b.name);
        const auto move = b.move;
        connect(button, &QPushButton::clicked, this, [this, move] { movePage(move); });
        pageBar->addWidget(button);
    }
    pageLabel_->setObjectName(QStringLiteral("lblPage"));
    pageBar->addWidget(pageLabel_);

    tab_->setObjectName(QStringLiteral("tabSearch"));
    tab_->setFixedWidth(24);
    tab_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    tab_->installEventFilter(this);
    connect(tab_, &QPushButton::clicked, panel_, &SearchPanel::slideOut);

    new QHBoxLayout(dockHost_);
    dockHost_->layout()->setContentsMargins(0, 0, 0, 0);
    dockHost_->hide();

    auto* central = new QWidget;
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(grid_, 1);
    body->addWidget(dockHost_);
    body->addWidget(tab_);
    auto* column = new QVBoxLayout(central);
    column->addLayout(body, 1);
    column->addLayout(pageBar);
    setCentralWidget(central);
    panel_->setParent(central);
    panel_->hide();
    connect(panel_, &SearchPanel::placementChanged, this, &QueryWindow::placeSearchPanel);
    connect(panel_, &SearchPanel::searchRequested, this, &QueryWindow::runSearch);

    countLabel_->setObjectName(QStringLiteral("lblCount"));
    statusBar()->addWidget(countLabel_, 1);
    buildMenus();

    applyShowField();
    restoreLayout();
    resize(1000, 640);
}

QueryWindow::~QueryWindow() = default;

void QueryWindow::buildMenus() {
    QMenu* operations = menuBar()->addMenu(QStringLiteral("操作(&F)"));
    auto add = [this](QMenu* menu, const QString& text, const char* name, void (QueryWindow::*run)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, run);
    };
    add(operations, QStringLiteral("导出为Excel文件"), "mmiExport", &QueryWindow::exportPage);
    operations->addSeparator();
    add(operations, QStringLiteral("系统日志"), "mmiLog", &QueryWindow::openOperationLog);
    add(operations, QStringLiteral("查找替换"), "mmiFind", &QueryWindow::openFindReplace);

    using reports::RecordRange;
    using reports::TemplateKind;
    QMenu* print = menuBar()->addMenu(QStringLiteral("打印(&P)"));
    auto command = [this, print](const QString& text, const char* name, auto run) {
        QAction* a = print->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, run] { run(*printing_, reportData()); });
    };
    command(QStringLiteral("打印当前标签"), "mmiLabel",
            [this](reports::ReportPrinting& p, const reports::ReportData& d) {
                p.printLabels(this, d, RecordRange::Current);
            });
    command(QStringLiteral("打印所有标签"), "mmiLabels",
            [this](reports::ReportPrinting& p, const reports::ReportData& d) {
                p.printLabels(this, d, RecordRange::All);
            });
    command(
        QStringLiteral("打印报表(&R)"), "mmiReport",
        [this](reports::ReportPrinting& p, const reports::ReportData& d) { p.printColumnReport(this, d); });
    print->addSeparator();
    command(QStringLiteral("报表自定义"), "mmiDesignLabels",
            [this](reports::ReportPrinting& p, const reports::ReportData& d) {
                p.customise(this, TemplateKind::Labels, d);
            });
    print->addSeparator();
    command(QStringLiteral("打印当前信封"), "mmiEnvelope",
            [this](reports::ReportPrinting& p, const reports::ReportData& d) {
                p.printEnvelopes(this, d, RecordRange::Current);
            });
    command(QStringLiteral("打印所有信封"), "mmiEnvelopes",
            [this](reports::ReportPrinting& p, const reports::ReportData& d) {
                p.printEnvelopes(this, d, RecordRange::All);
            });
    command(QStringLiteral("信封自定义"), "mmiDesignEnvelopes",
            [this](reports::ReportPrinting& p, const reports::ReportData& d) {
                p.customise(this, TemplateKind::Envelopes, d);
            });
}

reports::ReportData QueryWindow::reportData() const {
    reports::ReportData data;
    const QHeaderView* header = grid_->horizontalHeader();
    std::vector<int> logical;
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        logical.push_back(c);
        const RecordModelColumn& column = model_->columns()[static_cast<size_t>(c)];
        data.columns.push_back({ToolColumnName(column.column), column.caption.toStdString(),
                                header->sectionSize(c), !header->isSectionHidden(c)});
    }
    for (int row = 0; row < model_->count(); ++row) {
        reports::ReportRecord record;
        for (const int c : logical)
            record.push_back(model_->cellText(row, c).toStdString());
        data.records.push_back(std::move(record));
    }
    data.currentRecord = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : -1;
    return data;
}

int QueryWindow::columnOfCaption(const QString& caption) const {
    const std::vector<RecordModelColumn>& columns = model_->columns();
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        if (columns[static_cast<size_t>(c)].caption == caption)
            return c;
    }
    return -1;
}

std::vector<RecordModelColumn> QueryWindow::visibleColumns() const {
    std::vector<RecordModelColumn> visible;
    const QHeaderView* header = grid_->horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical))
            visible.push_back(model_->columns()[static_cast<size_t>(logical)]);
    }
    return visible;
}

QString QueryWindow::layoutFile() const {
    return app_.dataFile(QStringLiteral("setting.ini"));
}

void QueryWindow::applyShowField() {
    const Result<std::optional<QString>> stored =
        app_.store().settings().read(QString::fromLatin1(kShowFieldKey));
    if (!stored)
        reportFailure(QStringLiteral("显示列的设置读取失败：") + stored.status().message());
    const QString showField = stored ? stored->value_or(QString()) : QString();
    for (int c = 0; c < model_->columnCount(); ++c)
        grid_->setColumnHidden(
            c, !ShownByShowField(model_->columns()[static_cast<size_t>(c)].caption, showField));
}

void QueryWindow::restoreLayout() {
    QSettings layout(layoutFile(), QSettings::IniFormat);
    layout.beginGroup(QString::fromLatin1(kLayoutGroup));
    const QByteArray state = layout.value(QString::fromLatin1(kLayoutKey)).toByteArray();
    layout.endGroup();
    if (state.isEmpty())
        return;
    // Widths, order and the sort column come from the file; which columns show stays the choice
    // kept in "showfield".
    std::vector<bool> hidden;
    for (int c = 0; c < model_->columnCount(); ++c)
        hidden.push_back(grid_->isColumnHidden(c));
    if (!grid_->horizontalHeader()->restoreState(state)) {
        qCWarning(logApp).noquote() << "the grid layout in" << layoutFile()
                                    << "cannot be read; the default is used";
        return;
    }
    for (int c = 0; c < model_->columnCount(); ++c)
        grid_->setColumnHidden(c, hidden[static_cast<size_t>(c)]);
    const QHeaderView* header = grid_->horizontalHeader();
    model_->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

bool QueryWindow::saveLayout() {
    QSettings layout(layoutFile(), QSettings::IniFormat);
    layout.beginGroup(QString::fromLatin1(kLayoutGroup));
    layout.setValue(QString::fromLatin1(kLayoutKey), grid_->horizontalHeader()->saveState());
    layout.endGroup();
    layout.sync();
    if (layout.status() != QSettings::NoError) {
        reportFailure(QStringLiteral("表格布局保存失败：%1").arg(layoutFile()));
        return false;
    }
    return true;
}

void QueryWindow::closeEvent(QCloseEvent* event) {
    saveLayout();
    event->accept();
}

void QueryWindow::reportFailure(const QString& text) {
    qCWarning(logApp).noquote() << text;
    statusBar()->showMessage(text);
    ShowWarning(this, text);
}

void QueryWindow::editFailed(const QString& message) {
    qCWarning(logApp).noquote() << message;
    statusBar()->showMessage(message);
    ShowWarning(this, message);
}

// --- search and paging ----------------------------------------------------------------------------

void QueryWindow::runSearch() {
    BusyCursor busy;
    showPage(pager_.search(panel_->search()));
}

void QueryWindow::movePage(ToolPager::Outcome (ToolPager::*move)(const ToolSearch&)) {
    BusyCursor busy;
    showPage((pager_.*move)(panel_->search()));
}

void QueryWindow::showPage(ToolPager::Outcome outcome) {
    switch (outcome) {
        case ToolPager::Outcome::AlreadyFirst:
            ShowInfo(this, QStringLiteral("已经是第一页了"));
            return;
        case ToolPager::Outcome::AlreadyLast:
            ShowInfo(this, QStringLiteral("已经是最后一页了"));
            return;
        case ToolPager::Outcome::Failed:
            model_->clear();
            reportFailure(QStringLiteral("查询失败：") + pager_.error().message());
            return;
        case ToolPager::Outcome::Shown:
            break;
    }
    std::vector<RecordRow> rows;
    rows.reserve(pager_.rows().size());
    for (const Company& c : pager_.rows())
        rows.push_back({c, static_cast<qint64>(rows.size()) + 1});
    model_->setRows(std::move(rows));
    pageLabel_->setText(pager_.pageLabel());
    countLabel_->setText(pager_.countText());
    if (!pager_.logFailure().ok()) {
        const QString text = QStringLiteral("操作日志写入失败：") + pager_.logFailure().message();
        qCWarning(logApp).noquote() << text;
        statusBar()->showMessage(text);
    }
}

// --- deletion -------------------------------------------------------------------------------------

void QueryWindow::deleteSelectedRows() {
    if (model_->count() == 0)
        return;
    std::vector<int> rows;
    for (const QModelIndex& index : grid_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty() && grid_->currentIndex().isValid())
        rows.push_back(grid_->currentIndex().row());
    if (rows.empty())
        return;
    if (!AskYesNo(this, QStringLiteral("您确定要删除该记录吗？删除后不可恢复")))
        return;
    wait_->showText(QStringLiteral("正在删除记录，请稍等..."));
    const bool deleted = model_->deleteRows(rows);
    wait_->hide();
    if (deleted)
        statusBar()->showMessage(QStringLiteral("已删除%1条记录").arg(rows.size()));
}

// --- the grid's columns ---------------------------------------------------------------------------

void QueryWindow::openColumnChooser() {
    const Result<std::optional<QString>> stored =
        app_.store().settings().read(QString::fromLatin1(kShowFieldKey));
    if (!stored) {
        reportFailure(QStringLiteral("显示列的设置读取失败：") + stored.status().message());
        return;
    }
    ColumnChooserDialog dialog(stored->value_or(QString()), this);
    connect(&dialog, &ColumnChooserDialog::columnToggled, this, [this](const QString& caption, bool shown) {
        if (const int c = columnOfCaption(caption); c >= 0)
            grid_->setColumnHidden(c, !shown);
    });
    dialog.exec();
    const QString value = ShowFieldValue(dialog.checkedCaptions());
    if (const Status s = app_.store().settings().write(QString::fromLatin1(kShowFieldKey), value); !s.ok())
        reportFailure(QStringLiteral("显示列的设置保存失败：") + s.message());
}

// --- the commands of the menu and the pop-up ------------------------------------------------------

void QueryWindow::openRecordEditor() {
    if (model_->count() == 0)
        return;
    if (!grid_->currentIndex().isValid())
        grid_->setCurrentIndex(model_->index(0, 0));
    RecordEditorDialog editor(grid_, model_, this);
    editor.exec();
}

void QueryWindow::exportPage() {
    FileDialogRequest request;
    request.kind = FileDialogKind::Save;
    request.caption = QStringLiteral("导出为Excel文件");
    request.filters = {QStringLiteral("Excel文件(*.xls)"), QStringLiteral("Excel 2007文件(*.xlsx)")};
    request.defaultExtension = QStringLiteral("xls");
    const QString path = GetSaveFileName(this, request);
    if (path.isEmpty())
        return;
    // The records of the page as stored now (edits and deletions included), in the page's order.
    std::vector<Company> records;
    for (int row = 0; row < model_->count(); ++row)
        records.push_back(model_->row(row).company);
    const bool backward = pager_.backward();
    std::sort(records.begin(), records.end(), [backward](const Company& a, const Company& b) {
        return backward ? a.id > b.id : a.id < b.id;
    });
    ExportResult written;
    {
        BusyCursor busy;
        written = ExportToolPage(records, visibleColumns(), path);
    }
    if (!written.ok()) {
        qCWarning(logApp).noquote() << "export failed:" << written.error;
        statusBar()->showMessage(written.error);
        ShowInfo(this, QStringLiteral("文件已存在且无法覆盖\n") + written.error);
        return;
    }
    statusBar()->showMessage(QStringLiteral("已导出%1条记录到%2").arg(written.written).arg(path));
    if (const Status s = WriteLog(app_.store().log(), QString::fromUtf8(kToolExportLogType)); !s.ok()) {
        const QString text = QStringLiteral("操作日志写入失败：") + s.message();
        qCWarning(logApp).noquote() << text;
        statusBar()->showMessage(text);
    }
}

void QueryWindow::openOperationLog() {
    OperationLogDialog dialog(app_.store().log(), this);
    dialog.exec();
}

void QueryWindow::openFindReplace() {
    FindReplaceDialog dialog(app_.store().companies(), grid_, model_, this);
    dialog.exec();
}

// --- the search panel's place ---------------------------------------------------------------------

void QueryWindow::placeSearchPanel() {
    if (!panel_->isAutoHide()) {
        if (panel_->parentWidget() != dockHost_) {
            dockHost_->layout()->addWidget(panel_);
            panel_->setFixedWidth(SearchPanel::kOutWidth);
        }
        dockHost_->show();
        panel_->show();
        return;
    }
    if (panel_->parentWidget() != centralWidget()) {
        dockHost_->layout()->removeWidget(panel_);
        panel_->setParent(centralWidget());
        dockHost_->hide();
    }
    const int width = panel_->shownWidth();
    panel_->setVisible(width > 0);
    if (width == 0)
        return;
    // Over the grid, to the left of the tab, as tall as the tab area.
    panel_->setFixedWidth(width);
    panel_->setGeometry(tab_->x() - width, tab_->y(), width, tab_->height());
    panel_->raise();
}

void QueryWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeSearchPanel();
}

bool QueryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tab_ && event->type() == QEvent::Enter)
        panel_->slideOut();
    else if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress)
        panel_->slideIn();
    else if (watched == grid_ && event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // While a cell is edited its editor has the keys: Delete reaches the grid only between edits.
        deleteSelectedRows();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace torvane
