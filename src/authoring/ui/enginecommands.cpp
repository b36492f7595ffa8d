/*
 * Builds the main window's engine actions and runs the commands behind them: creating, editing,
 * exporting, importing, copying and pasting engines, and opening the template test and the
 * browser. A row command resolves the shown tab to its list and view and works on the selected
 * row; creating, importing and pasting take their place from the tree's current node. The engine
 * store or a file function does the work, and the list models are then appended to, refreshed or
 * reloaded to follow it. Copying keeps only an engine id, which pasting hands to the store.
 * Commands that open the editor or add engines refuse while the crawler searches.
 */
#include "authoring/ui/enginecommands.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>

#include "authoring/categorytree.h"
#include "authoring/enginecopy.h"
#include "authoring/engineio.h"
#include "authoring/ui/browsersession.h"
#include "authoring/ui/browserwindow.h"
#include "authoring/ui/categorytreecontroller.h"
#include "authoring/ui/engineeditor.h"
#include "authoring/ui/templatetestwindow.h"
#include "authoring/ui/templatewizarddialog.h"
#include "crawl/crawler.h"
#include "crawl/enginelist.h"
#include "fetch/fetch.h"
#include "util/log.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

const QString kEngineFileFilter = QStringLiteral("搜索引擎文件(*.cpt)|*.cpt");
const QString kEngineFileExtension = QStringLiteral("cpt");

// Shared by the save and open dialogs; only the export of one engine proposes a name.
FileDialogRequest EngineFileRequest(const QString& proposedName = {}) {
    return {.filters = {QtFilter(kEngineFileFilter)},
            .proposedName = proposedName,
            .defaultExtension = kEngineFileExtension};
}

}  // namespace

// The constructor uses the lists, the views and the tree at once, so host must have these set
// before it is passed in.
EngineCommands::EngineCommands(AppContext& context, const Host& host, QObject* parent)
    : QObject(parent), app_(context), host_(host) {
    actNew_ = action(QStringLiteral("新建引擎(&N)"), &EngineCommands::newEngine);
    actEdit_ = action(QStringLiteral("编辑引擎(&E)"), &EngineCommands::editEngine);
    actExport_ = action(QStringLiteral("导出引擎(&X)"), &EngineCommands::exportEngine);
    actImport_ = action(QStringLiteral("导入引擎(&I)"), &EngineCommands::importEngines);
    actImportList_ = action(QStringLiteral("导入引擎列表(&I)"), &EngineCommands::importEngines);
    actExportCategory_ = action(QStringLiteral("导出当前分类(&O)"), &EngineCommands::exportCategory);
    actCopy_ = action(QStringLiteral("复制引擎(&C)"), &EngineCommands::copyEngine);
    actPaste_ = action(QStringLiteral("粘贴引擎(&P)"), &EngineCommands::pasteEngine);
    actCopyBar_ = action(QStringLiteral("复制"), &EngineCommands::copyEngine);
    actPasteBar_ = action(QStringLiteral("粘贴"), &EngineCommands::pasteEngine);
    actEditBar_ = action(QStringLiteral("编辑"), &EngineCommands::editEngine);
    actTemplateTest_ = action(QStringLiteral("采集模板匹配测试(&T)"), &EngineCommands::showTemplateTest);
    actBrowser_ = action(QStringLiteral("浏览器(&B)..."), &EngineCommands::showBrowserMenu);
    // Starts disabled because nothing was copied yet; copyEngine enables it.
    actPasteBar_->setEnabled(false);

    // "复制" waits for an engine list to be entered after every load.
    for (EngineListModel* list : {host_.categoryList, host_.keywordList})
        connect(list, &EngineListModel::reloaded, this, [this] { actCopyBar_->setEnabled(false); });
    // The filter is how focus entering either view reaches eventFilter, which enables the toolbar
    // copy again after a reload.
    for (QTableView* view : {host_.categoryView, host_.keywordView})
        view->installEventFilter(this);

    // The tree's pop-up: the engine files of the selected node, and pasting into it.
    QMenu* popup = host_.tree->popupMenu();
    // With an empty pop-up first is null, and Qt then appends the actions instead of inserting
    // them before one.
    QAction* first = popup->actions().isEmpty() ? nullptr : popup->actions().first();
    popup->insertActions(first, {actImportList_, actExportCategory_});
    popup->addSeparator();
    popup->addAction(actPaste_);
    // actPaste_ also sits in the list pop-up, so its state is worked out again whenever a menu
    // opens rather than tracked. An id of 0 counts as copied; only the initial -1 does not.
    connect(popup, &QMenu::aboutToShow, this, [this] { actPaste_->setEnabled(copied_ >= 0); });
}

// Defined here, where BrowserSession is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
EngineCommands::~EngineCommands() = default;

// The action is a child of this object and so is deleted with it; menus and toolbars only show it.
// The command must take no arguments.
QAction* EngineCommands::action(const QString& text, void (EngineCommands::*command)()) {
    auto* a = new QAction(text, this);
    connect(a, &QAction::triggered, this, command);
    return a;
}

// Puts new, edit, a separator, export and import before what the menu already holds. A null first
// makes Qt append, so the order also holds for an empty menu, and the closing separator is left
// out because nothing would follow it.
void EngineCommands::addEngineMenuActions(QMenu* menu) {
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    menu->insertActions(first, {actNew_, actEdit_});
    menu->insertSeparator(first);
    menu->insertActions(first, {actExport_, actImport_});
    if (first)
        menu->insertSeparator(first);
}

void EngineCommands::addCategoryMenuActions(QMenu* menu) {
    menu->addSeparator();
    menu->addAction(actImportList_);
    menu->addAction(actExportCategory_);
}

void EngineCommands::addToolsMenuActions(QMenu* menu) {
    menu->addAction(actTemplateTest_);
    menu->addAction(actBrowser_);
}

void EngineCommands::addToolbarActions(QToolBar* bar) {
    bar->addAction(actCopyBar_);
    bar->addAction(actPasteBar_);
    bar->addAction(actEditBar_);
}

// Meant to be called for each opening of the pop-up, since the paste state is set here and not by
// a signal.
void EngineCommands::addListPopupActions(QMenu* popup) {
    actPaste_->setEnabled(copied_ >= 0);
    popup->addAction(actEdit_);
    popup->addAction(actExport_);
    popup->addAction(actCopy_);
    popup->addAction(actPaste_);
    popup->addSeparator();
}

bool EngineCommands::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: the base class returns false, so the view still handles its
    // focus change.
    if (event->type() == QEvent::FocusIn && (watched == host_.categoryView || watched == host_.keywordView))
        actCopyBar_->setEnabled(true);
    return QObject::eventFilter(watched, event);
}

// Any tab other than the keyword page counts as the category page.
EnginePage EngineCommands::currentPage() const {
    return host_.pages->currentWidget() == host_.keywordPage ? EnginePage::Keyword : EnginePage::Category;
}

EngineListModel* EngineCommands::listOf(EnginePage page) const {
    return page == EnginePage::Keyword ? host_.keywordList : host_.categoryList;
}

QTableView* EngineCommands::viewOf(EnginePage page) const {
    return page == EnginePage::Keyword ? host_.keywordView : host_.categoryView;
}

EngineListModel* EngineCommands::currentList() const {
    return listOf(currentPage());
}

QTableView* EngineCommands::currentView() const {
    return viewOf(currentPage());
}

// Gives -1 without a selection model, without a selected row, or when the row is not below the
// list's count, so callers may index the list with a result of 0 or more.
int EngineCommands::selectedRow() const {
    QTableView* view = currentView();
    if (!view->selectionModel())
        return -1;
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    return row < currentList()->count() ? row : -1;
}

// Tells the user and returns true when a search runs. Callers test their selection first where
// they need one, so the message does not appear for a command that had nothing to work on.
bool EngineCommands::refusedWhileSearching() {
    if (!host_.crawler->isSearching())
        return false;
    ShowInfo(host_.window, QStringLiteral("正在搜索中，请先停止搜索"));
    return true;
}

// Reads the engine back from the store so the new row shows what was stored, then appends it to
// the list of the given page, which need not be the page on show. With select false the tab and
// the selection stay as they are.
void EngineCommands::showNewEngine(int id, EnginePage page, bool select) {
    const Result<std::optional<TEngine>> engine = app_.store().engines().loadEngine(id);
    if (!engine) {
        ShowWarning(host_.window, QStringLiteral("引擎读取失败：%1").arg(engine.status().message()));
        return;
    }
    // The read worked but found no engine with this id, so there is no row to add.
    if (!*engine)
        return;
    const int row = listOf(page)->AppendEngine(**engine);
    if (!select)
        return;
    QTableView* view = viewOf(page);
    host_.pages->setCurrentWidget(page == EnginePage::Keyword ? host_.keywordPage : host_.categoryPage);
    view->selectRow(row);
    view->scrollTo(view->model()->index(row, 0));
}

// The category list depends on the tree's node and is left alone when none is selected; the
// keyword list is reloaded either way. Both loads are tried and one warning is shown; if both fail
// it carries the keyword list's message.
void EngineCommands::reloadLists() {
    EngineStore& store = app_.store().engines();
    Status status;
    if (const TEngineSort* node = host_.tree->currentNode())
        status = LoadNodeEngines(store, *host_.categoryList, *node, app_.settings().teskEngineId);
    if (Status s = host_.keywordList->LoadEngineList(store, KeywordListSpec()); !s.ok())
        status = s;
    if (!status.ok())
        ShowWarning(host_.window, QStringLiteral("引擎读取失败：%1").arg(status.message()));
}

// Finishes the setup of an editor that loaded without error and runs it modally. The callbacks
// capture this object, which stays alive because exec returns before the command does.
void EngineCommands::runEditor(EngineEditor& editor) {
    editor.setDebugMode(host_.crawler->debugMode());
    editor.setBrowserSession([this] { return browserSession(); });
    editor.setWizard([this](EngineEditor& e) { RunTemplateWizard(app_, e); });
    // Emitted before exec, since exec does not return until the dialog is closed.
    emit editorOpened(&editor);
    editor.exec();
}

void EngineCommands::newEngine() {
    if (refusedWhileSearching())
        return;
    const TEngineSort* node = host_.tree->currentNode();
    if (!node)
        return;
    EngineEditor::Opening opening;
    opening.newEngine = true;
    opening.page = currentPage();
    // An industry node gives its id to hy; a node of another kind gives it to dq.
    if (node->kind == kSortIndustry)
        opening.hy = node->id;
    else
        opening.dq = node->id;
    EngineEditor editor(app_, opening, host_.window);
    if (!editor.loadError().isEmpty()) {
        ShowWarning(host_.window, editor.loadError());
        return;
    }
    runEditor(editor);
    // The stored page is used, not the page the editor was opened from: a new engine may be
    // switched between category and keyword in the editor.
    if (editor.result() == QDialog::Accepted)
        showNewEngine(editor.storedId(), editor.storedPage(), true);
    // Checked apart from the result, because templates copied to other engines remain changed when
    // the editor is cancelled.
    if (editor.otherEnginesChanged())
        reloadLists();
}

void EngineCommands::editEngine() {
    const int row = selectedRow();
    if (row < 0 || refusedWhileSearching())
        return;
    EngineListModel* list = currentList();
    EngineEditor::Opening opening;
    opening.newEngine = false;
    opening.page = currentPage();
    opening.engineId = list->engine(row).ID;
    EngineEditor editor(app_, opening, host_.window);
    if (!editor.loadError().isEmpty()) {
        ShowWarning(host_.window, editor.loadError());
        return;
    }
    runEditor(editor);
    // A full reload already brings in the edited engine, so the single row is refreshed only when
    // no other engine changed.
    if (editor.otherEnginesChanged()) {
        reloadLists();
    } else if (editor.result() == QDialog::Accepted) {
        if (Status s = list->RefreshRow(app_.store().engines(), row); !s.ok())
            ShowWarning(host_.window, QStringLiteral("引擎读取失败：%1").arg(s.message()));
    }
    if (editor.result() == QDialog::Accepted) {
        // The row number may be out of date after a reload, so the engine is looked up by its id;
        // it is not selected when the list no longer holds it.
        const int shown = list->rowOfEngine(editor.storedId());
        if (shown >= 0)
            currentView()->selectRow(shown);
    }
}

void EngineCommands::exportEngine() {
    const int row = selectedRow();
    if (row < 0)
        return;
    const TEngine engine = currentList()->engine(row);
    // A slash would be read as a folder separator in the proposed file name, so "A/B" is proposed
    // as "A_B".
    const QString proposed = QString::fromStdString(engine.NAME).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString path = GetSaveFileName(host_.window, EngineFileRequest(proposed));
    if (path.isEmpty())
        return;
    // ExportEngine reports two results: its return value for the export and recordFile for the
    // record file. A failure of the latter alone is still shown as a successful export, with a
    // note.
    Status recordFile;
    if (const Status exported = ExportEngine(app_.store().engines(), path, engine, &recordFile); !exported) {
        qCWarning(logAuthoring).noquote() << "engine export:" << exported.message();
        ShowWarning(host_.window, QStringLiteral("引擎导出失败!\n%1").arg(exported.message()));
        return;
    }
    if (!recordFile) {
        qCWarning(logAuthoring).noquote() << "engine record file:" << recordFile.message();
        ShowInfo(host_.window,
                 QStringLiteral("引擎导出成功!\n引擎记录文件未能写入：%1").arg(recordFile.message()));
        return;
    }
    ShowInfo(host_.window, QStringLiteral("引擎导出成功!"));
}

// Works on the category list even when the keyword page is shown. An empty list or a cancelled
// dialog ends it silently, and success is not announced.
void EngineCommands::exportCategory() {
    EngineListModel* list = host_.categoryList;
    if (list->count() == 0)
        return;
    const QString path = GetSaveFileName(host_.window, EngineFileRequest());
    if (path.isEmpty())
        return;
    std::vector<TEngine> engines;
    for (int i = 0; i < list->count(); ++i)
        engines.push_back(list->engine(i));
    if (const Status exported = ExportEngineList(path, engines); !exported) {
        qCWarning(logAuthoring).noquote() << "category export:" << exported.message();
        ShowWarning(host_.window, QStringLiteral("引擎导出失败!\n%1").arg(exported.message()));
    }
}

void EngineCommands::importEngines() {
    const TEngineSort* node = host_.tree->currentNode();
    if (!node)
        return;
    // The page is read once, so the import target and the list that receives the new rows agree.
    const EnginePage page = currentPage();
    const std::optional<EngineTarget> target = EngineTargetOf(*node, page);
    if (!target || refusedWhileSearching())
        return;
    const QString path = GetOpenFileName(host_.window, EngineFileRequest());
    if (path.isEmpty())
        return;
    const EngineImportResult result =
        ImportEngineFile(app_.store().engines(), path, target->hy, target->dq, target->bz);
    // Rows are added before the result is judged, so engines from a partly failed import appear
    // too. They are not selected, which keeps the view from jumping for each one.
    for (int id : result.newIds)
        showNewEngine(id, page, false);
    const QString message = QString::fromStdString(EngineImportMessage(result));
    if (result.whole()) {
        ShowInfo(host_.window, message);
    } else {
        qCWarning(logAuthoring).noquote() << "engine import:" << path << message;
        ShowWarning(host_.window, message);
    }
}

void EngineCommands::copyEngine() {
    const int row = selectedRow();
    if (row < 0)
        return;
    // Only the id is kept. The store looks the engine up at paste time, so it may have been
    // deleted by then; pasteEngine reports that case.
    copied_ = currentList()->engine(row).ID;
    actPasteBar_->setEnabled(true);
}

void EngineCommands::pasteEngine() {
    const TEngineSort* node = host_.tree->currentNode();
    if (copied_ < 0 || !node)
        return;
    const EnginePage page = currentPage();
    const std::optional<EngineTarget> target = EngineTargetOf(*node, page);
    if (!target || refusedWhileSearching())
        return;
    // Three outcomes follow: an error status, success without an id when the copied engine is
    // gone, and the id of the new engine.
    const Result<std::optional<int>> id =
        app_.store().engines().pasteEngine(copied_, target->hy, target->dq, target->bz);
    if (!id) {
        qCWarning(logAuthoring).noquote() << "engine paste:" << id.status().message();
        ShowWarning(host_.window, QStringLiteral("引擎粘贴失败：%1").arg(id.status().message()));
        return;
    }
    if (!*id) {
        ShowInfo(host_.window, QStringLiteral("复制的引擎已不存在"));
        return;
    }
    showNewEngine(**id, page, true);
}

// Creates the session on the first call and returns the same one afterwards; this object owns it
// and callers only borrow it. A cookie file error is shown once, at creation, and the session is
// handed out all the same.
BrowserSession* EngineCommands::browserSession() {
    if (!session_) {
        session_ = std::make_unique<BrowserSession>(app_.dataFolder());
        if (!session_->lastError().isEmpty())
            ShowWarning(host_.window, QStringLiteral("Cookie 文件读取失败：%1").arg(session_->lastError()));
    }
    return session_.get();
}

void EngineCommands::showTemplateTest() {
    // mbTest_ is a QPointer and turns null if the window is deleted, in which case a new one is
    // made. The fetch options are taken from the settings at creation, not at each showing.
    if (!mbTest_)
        mbTest_ =
            new TemplateTestWindow(CrawlFetchOptions(app_.settings().searchTimeOut, app_.settings().maxPageMB,
                                                     app_.dataFolder().toStdString()),
                                   host_.window);
    mbTest_->show();
    mbTest_->raise();
    mbTest_->activateWindow();
}

TemplateTestWindow* EngineCommands::templateTestWindow() const {
    return mbTest_;
}

// Needed because action() takes a pointer to a member without parameters, and the default argument
// of showBrowser does not change its type.
void EngineCommands::showBrowserMenu() {
    showBrowser();
}

void EngineCommands::showBrowser(const QString& startAddress) {
    TfrmBrowser browser(*browserSession(), startAddress, host_.window);
    browser.exec();
}

}  // namespace torvane
