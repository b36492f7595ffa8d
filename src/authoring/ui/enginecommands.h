// The engine authoring commands of the main window: "新建引擎(&N)" and "编辑引擎(&E)" (the engine
// editor), the engine files ("导出引擎(&X)", "导出当前分类(&O)", "导入引擎(&I)", "导入引擎列表(&I)"), copy
// and paste of engines ("复制引擎(&C)", "粘贴引擎(&P)", toolbar "复制", "粘贴", "编辑"), and the tools
// "采集模板匹配测试(&T)" and "浏览器(&B)...".
//
// The main window creates one, gives it its lists, views and pages, and lets it add its actions to
// the menus, the toolbar and the pop-ups; everything else happens here. The browser session (and
// with it Qt WebEngine) is started only when a browser is first opened.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "authoring/engineform.h"
#include "store/appcontext.h"

class QAction;
class QMenu;
class QTabWidget;
class QTableView;
class QToolBar;

namespace torvane {

class BrowserSession;
class CategoryTreeController;
class Crawler;
class EngineListModel;
class TemplateTestWindow;
class EngineEditor;

class EngineCommands : public QObject {
    Q_OBJECT
public:
    // What the commands work on; everything outlives the controller.
    struct Host {
        QWidget* window = nullptr;
        CategoryTreeController* tree = nullptr;
        Crawler* crawler = nullptr;
        EngineListModel* categoryList = nullptr;
        QTableView* categoryView = nullptr;
        EngineListModel* keywordList = nullptr;
        QTableView* keywordView = nullptr;
        QTabWidget* pages = nullptr;
        QWidget* categoryPage = nullptr;  // the page "搜索引擎列表"
        QWidget* keywordPage = nullptr;   // the page "按关键字搜索"
    };

    EngineCommands(AppContext& context, const Host& host, QObject* parent = nullptr);
    ~EngineCommands() override;

    // Menu "引擎(&L)": "新建引擎(&N)", "编辑引擎(&E)", "导出引擎(&X)", "导入引擎(&I)", before its commands.
    void addEngineMenuActions(QMenu* menu);
    // Menu "分类(&S)": "导入引擎列表(&I)", "导出当前分类(&O)" after its commands.
    void addCategoryMenuActions(QMenu* menu);
    // Menu "工具(&T)": "采集模板匹配测试(&T)", "浏览器(&B)...".
    void addToolsMenuActions(QMenu* menu);
    // The toolbar: "复制", "粘贴", "编辑".
    void addToolbarActions(QToolBar* bar);
    // The engine lists' pop-up, as it opens: "编辑引擎(&E)", "导出引擎(&X)", "复制引擎(&C)",
    // "粘贴引擎(&P)" (enabled when an engine was copied).
    void addListPopupActions(QMenu* popup);

    // The commands, as the menus run them.
    void newEngine();
    void editEngine();
    void exportEngine();
    void exportCategory();
    void importEngines();
    void copyEngine();
    void pasteEngine();
    void showTemplateTest();
    // The browser: empty, or opened on an address the system could not open.
    void showBrowser(const QString& startAddress = QString());

    // The id of the engine copied last; -1 before any.
    int copiedEngine() const { return copied_; }
    // The browser session of the run, made on first use.
    BrowserSession* browserSession();
    // The template test window, once it was shown.
    TemplateTestWindow* templateTestWindow() const;
    QAction* toolbarCopyAction() const { return actCopyBar_; }
    QAction* toolbarPasteAction() const { return actPasteBar_; }

signals:
    // An editor is about to run (tests drive it; the main window may hand it the wizard).
    void editorOpened(EngineEditor* editor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "浏览器(&B)...": the browser with no start address.
    void showBrowserMenu();
    EnginePage currentPage() const;
    EngineListModel* currentList() const;
    QTableView* currentView() const;
    EngineListModel* listOf(EnginePage page) const;
    QTableView* viewOf(EnginePage page) const;
    int selectedRow() const;
    bool refusedWhileSearching();
    // Adds a stored engine to the list of a page and selects it.
    void showNewEngine(int id, EnginePage page, bool select);
    void reloadLists();
    void runEditor(EngineEditor& editor);
    QAction* action(const QString& text, void (EngineCommands::*command)());

    AppContext& app_;
    Host host_;
    int copied_ = -1;
    std::unique_ptr<BrowserSession> session_;
    QPointer<TemplateTestWindow> mbTest_;
    QAction* actNew_;
    QAction* actEdit_;
    QAction* actExport_;
    QAction* actImport_;
    QAction* actImportList_;
    QAction* actExportCategory_;
    QAction* actCopy_;
    QAction* actPaste_;
    QAction* actCopyBar_;
    QAction* actPasteBar_;
    QAction* actEditBar_;
    QAction* actTemplateTest_;
    QAction* actBrowser_;
};

}  // namespace torvane
