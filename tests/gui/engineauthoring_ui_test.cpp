// The engine authoring windows on the real widgets (offscreen), driven by keys and clicks as a
// user would: the engine editor's checks, storing and tools against the demo site, the batch
// list-page address dialogs, the template test window, the template copy, and the main window's
// engine commands (a new engine made, tested, crawled, exported and imported elsewhere; copy and
// paste; import into a root).
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <optional>

#include "authoring/categorytree.h"
#include "authoring/ui/categorytreecontroller.h"
#include "authoring/ui/enginecommands.h"
#include "authoring/ui/engineeditor.h"
#include "authoring/ui/templatecopydialog.h"
#include "authoring/ui/templatetestwindow.h"
#include "authoring/ui/urllistdialog.h"
#include "crawl/crawler.h"
#include "crawl/enginelist.h"
#include "fetch/decode.h"
#include "fetch/fetch.h"
#include "shell/ui/mainwindow.h"
#include "store/settings.h"
#include "support/demo_data.h"
#include "support/editor_driver.h"
#include "support/widget_driver.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"

using namespace torvane;
using testing::Child;
using testing::ClickButton;
using testing::ClickCell;
using testing::ClickTab;
using testing::MenuCommand;
using testing::RowOfCaption;
using testing::TemplateShown;
using testing::TypeInto;
using testing::TypeTemplate;
using testing::TypeText;
using testing::WaitFor;
using testing::WhenModal;

namespace {

// Decodes the literal as UTF-8, so the Chinese captions typed in this source compare equal to the
// texts the widgets hold.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// Decodes a braced list of literals the same way. Calls inside QCOMPARE stand in an extra pair of
// parentheses, because the preprocessor would otherwise take the commas between the braces for
// further macro arguments.
QStringList L(std::initializer_list<const char*> items) {
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// The list-page links of the demo site, as the demo engines find them.
const QString kLinkExpression = QStringLiteral("(?<=class=\"co\" href=\")[^\"]+");
// Does two jobs: the tests run it as a regular expression to work out the name a page should give
// (capture 1), and they compare it with the template that engine 9001 shows and passes on. A
// change in the demo data's name template has to be repeated here.
const QString kNameTemplate = QStringLiteral("<h1 class=\"name\">(.*?)</h1>");

}  // namespace

// Drives the authoring windows against one demo site shared by the whole run and a data folder
// made anew for each test. Message boxes and file dialogs never open: hooks record what was said
// or asked and answer from the fields below. A test therefore sets its answers first, clicks, and
// then compares the recorded texts with the row read back from the database.
class EngineAuthoringUiTest : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and stopped in cleanupTestCase. Each data folder is built from
    // it, so it has to be running before the first init().
    std::unique_ptr<demo::DemoSite> site_;
    // Replaced in init() and dropped in cleanup(), so the engines one test changes or adds are
    // gone for the next. Editors and windows use its app(); the tests hold them in locals, which
    // go before cleanup() drops the folder.
    std::unique_ptr<testing::DemoDataFolder> data_;
    struct Message {
        MessageKind kind;
        QString text;
    };
    // Messages in the order they were shown, emptied by init(). Most checks compare the whole
    // list, so an unexpected extra message fails them too; a test with several stages clears the
    // list between stages or skips the part already checked with mid().
    QList<Message> messages_;
    // What the hook returns for a message box: true agrees, false declines. The hook reads it at
    // each call, so a test can change the answer between two clicks in the same dialog.
    bool answer_ = true;
    // The file dialogs: what they were asked, and the path they answer.
    QStringList proposedNames_;
    // Counts the requests whatever their filter, which lets a test prove that a command stopped
    // before asking for a file.
    int fileDialogs_ = 0;
    // Handed to exports and imports alike, so a test that exports and then imports reads back the
    // file it has just written. It is empty at the start of each test.
    QString fileAnswer_;

    // Puts the site's base address in front of a target that begins with a slash:
    // "/list/jixie_1.html" becomes the full address of that list page. The base is asked for on
    // each call because the port is known only after the site has started.
    QString url(const std::string& target) const { return QString::fromStdString(site_->BaseUrl() + target); }
    QStringList texts() const {
        QStringList t;
        for (const Message& m : messages_)
            t << m.text;
        return t;
    }
    QString mainFile() { return data_->folder().mainFile(); }
    // Reads from the database file with a query of its own rather than from the editor or the list
    // models, so a check sees what was really stored and not what a window still holds in memory.
    QVariant scalar(const QString& sql) { return testing::ScalarOn(mainFile(), sql); }
    // QVERIFY2 returns from the function it stands in, so a failing statement marks the test as
    // failed and leaves this helper, while the calling test runs on.
    void execMain(const QString& sql) { QVERIFY2(data_->folder().execMain(sql), qPrintable(sql)); }
    // The first company page linked from a list page of the demo site.
    QString firstCompanyPage(const std::string& listTarget) {
        // Downloads the list page in the test itself and takes the first link of class "co". The
        // link has to be relative to the site's root, since url() puts the base address in front
        // of it. Without a match the result is a null string, which the callers check before they
        // use it.
        const std::string page = DownloadPage(site_->BaseUrl() + listTarget, FetchOptions{});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("class=\"co\" href=\"([^\"]+)\""))
                                              .match(QString::fromLatin1(page));
        return m.hasMatch() ? url(m.captured(1).toStdString()) : QString();
    }

    // Shows the editor without running it modally, so the test keeps control and reads result()
    // and the stored id after the click on "确定". A load error gives nullptr; callers verify the
    // pointer before they go on.
    std::unique_ptr<EngineEditor> openEditor(const EngineEditor::Opening& opening) {
        auto editor = std::make_unique<EngineEditor>(data_->app(), opening);
        if (!editor->loadError().isEmpty())
            return nullptr;
        editor->show();
        return editor;
    }
    // The opening for a new engine: the page decides between a category and a keyword engine,
    // while hy and dq name the place in the trees it is to belong to. Tests under the region tree
    // pass 0 and 9000.
    static EngineEditor::Opening NewEngine(EnginePage page, int hy, int dq) {
        EngineEditor::Opening o;
        o.newEngine = true;
        o.page = page;
        o.hy = hy;
        o.dq = dq;
        return o;
    }
    // For an existing engine the id is enough: hy and dq keep the defaults of Opening.
    static EngineEditor::Opening EditEngine(EnginePage page, int id) {
        EngineEditor::Opening o;
        o.newEngine = false;
        o.page = page;
        o.engineId = id;
        return o;
    }

    // The main window on screen with a node of the tree selected.
    std::unique_ptr<TfrmMain> openWindow(int nodeId = 9000, int kind = kSortRegion) {
        auto w = std::make_unique<TfrmMain>(data_->app());
        w->show();
        // Active, so that a click on an engine list gives it the focus.
        w->activateWindow();
        // The order matters: the window has to be active before the node is selected and the tests
        // start clicking. Either step failing gives nullptr, so callers verify the window before
        // using it.
        if (!QTest::qWaitForWindowActive(w.get()) || !selectNode(*w, nodeId, kind))
            return nullptr;
        return w;
    }
    // Looks the node up by id and kind together. Returns false both when the tree has no such node
    // and when the selection is not taken.
    static bool selectNode(TfrmMain& w, int id, int kind) {
        const QModelIndex node = w.tree().model()->findNode(id, kind);
        return node.isValid() && w.tree().selectNode(node);
    }
    // Finds the table by the model it shows, comparing pointers. It works as long as the view
    // holds the list model directly; with a proxy model in between it would return nullptr.
    static QTableView* viewOf(TfrmMain& w, EngineListModel* list) {
        for (QTableView* view : w.findChildren<QTableView*>())
            if (view->model() == list)
                return view;
        return nullptr;
    }
    // Goes from the action's caption to the button that stands for it on the tool bar, so that a
    // test can click the real widget and check whether it is enabled. The first action with that
    // caption decides; nullptr means that there is none or that its widget is no QToolButton.
    static QToolButton* toolButton(TfrmMain& w, const QString& text) {
        for (QToolBar* bar : w.findChildren<QToolBar*>())
            for (QAction* a : bar->actions())
                if (a->text() == text)
                    return qobject_cast<QToolButton*>(bar->widgetForAction(a));
        return nullptr;
    }

private slots:
    void initTestCase() {
        demo::DemoSiteOptions o;
        // By the usual socket convention port 0 lets the system pick a free port, so test programs
        // running side by side do not collide. The tests take the address from BaseUrl()
        // afterwards.
        o.port = 0;
        site_ = std::make_unique<demo::DemoSite>(o);
        QVERIFY(site_->Start());
        // Keeps requests to the local sites from going through a proxy set in the environment. It
        // is set before the first test downloads a page.
        qputenv("no_proxy", "127.0.0.1,localhost");
        // Both hooks capture this object and stay in place for the whole run; the tests only
        // change the fields they read. cleanupTestCase removes them before the object is
        // destroyed.
        SetMessageBoxHook([this](MessageKind kind, const QString& text) {
            messages_.append({kind, text});
            return answer_;
        });
        SetFileDialogHook([this](const FileDialogRequest& request) {
            ++fileDialogs_;
            proposedNames_ << request.proposedName;
            // Only a request with exactly the engine file filter gets the prepared path. A dialog
            // with other filters gets an empty one, so a command that asks for the wrong kind of
            // file cannot pass by accident.
            return request.filters == QStringList{Q("搜索引擎文件(*.cpt)")} ? fileAnswer_ : QString();
        });
    }
    void init() {
        data_ = std::make_unique<testing::DemoDataFolder>(*site_);
        QVERIFY(data_->ok());
        // The setting is turned off in two places: in the store, for code that reads it from
        // there, and in the settings the app already holds. Setting one of them would leave the
        // two in disagreement.
        QVERIFY(WriteXTCS(data_->store().settings(), QStringLiteral("AutoGJTX"), QStringLiteral("0")).ok());
        data_->app().settings().autoGJTX = false;
        messages_.clear();
        answer_ = true;
        proposedNames_.clear();
        fileDialogs_ = 0;
        fileAnswer_.clear();
    }
    void cleanup() { data_.reset(); }
    void cleanupTestCase() {
        SetMessageBoxHook({});
        SetFileDialogHook({});
        site_->Stop();
    }

    // --- the engine editor ---

    void editorChecksInTheirOrder_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("chooseCategory");  // click "按分类搜索" first
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("listUrl");
        QTest::addColumn<QString>("pageCount");
        QTest::addColumn<QString>("startPage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");

        const QString list = QStringLiteral("http://127.0.0.1/list_(PAGENUM).html");
        // Three blanks count as an empty name, as two blanks count as an empty list address in the
        // next row. The other fields of both rows are valid, so the message can come only from the
        // field under test.
        QTest::newRow("empty name") << 0 << false << Q("   ") << list << Q("3") << Q("0")
                                    << Q("引擎名称不能为空") << Q("edtName");
        QTest::newRow("empty list address") << 0 << false << Q("站点") << Q("  ") << Q("3") << Q("0")
                                            << Q("企业列表模板不能为空") << Q("edtStartUrl");
        // The start page check comes before the empty page count is noticed.
        QTest::newRow("empty page count, start 0") << 0 << false << Q("站点") << list << Q("") << Q("0")
                                                   << Q("起始页面必须小于最大页面") << Q("edtStart");
        // The start page has to be strictly below the page count: 3 of 3 is refused, while the row
        // "accepted" passes with 2 of 3.
        QTest::newRow("start equals page count") << 0 << false << Q("站点") << list << Q("3") << Q("3")
                                                 << Q("起始页面必须小于最大页面") << Q("edtStart");
        // The same entries as in the row with the empty page count above, an empty count and start
        // 0, bring a different message here, because the editor was opened on the keyword page and
        // then switched to a category engine. The row keeps that difference in place.
        QTest::newRow("category engine from the keyword page")
            << 1 << true << Q("站点") << list << Q("") << Q("0") << Q("页面数量不能为空")
            << Q("edtPagecount");
        // An empty message marks the row that must be stored; the test takes its other branch for
        // it.
        QTest::newRow("accepted") << 0 << false << Q("站点") << list << Q("3") << Q("2") << QString()
                                  << QString();
    }
    void editorChecksInTheirOrder() {
        QFETCH(int, page);
        QFETCH(bool, chooseCategory);
        QFETCH(QString, name);
        QFETCH(QString, listUrl);
        QFETCH(QString, pageCount);
        QFETCH(QString, startPage);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        // Taken before the editor opens and compared after a refusal, to show that a refused "确定"
        // added no row.
        const int before = scalar(QStringLiteral("SELECT COUNT(*) FROM engine")).toInt();
        auto editor = openEditor(NewEngine(static_cast<EnginePage>(page), 0, 9000));
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), Q("引擎管理"));
        if (chooseCategory)
            QTest::mouseClick(Child<QRadioButton>(editor.get(), "rbCategory"), Qt::LeftButton);
        TypeInto(Child<QLineEdit>(editor.get(), "edtName"), name);
        TypeInto(Child<QLineEdit>(editor.get(), "edtStartUrl"), listUrl);
        TypeInto(Child<QLineEdit>(editor.get(), "edtPagecount"), pageCount);
        TypeInto(Child<QLineEdit>(editor.get(), "edtStart"), startPage);
        // A refusal brings the user back to the tab "引擎".
        ClickTab(Child<QTabWidget>(editor.get(), "pgcTesk"), EngineEditor::kTemplateTab);
        QVERIFY(ClickButton(editor.get(), Q("确定(&O)")));
        if (message.isEmpty()) {
            QVERIFY2(messages_.isEmpty(), qPrintable(texts().join(QLatin1Char('|'))));
            QCOMPARE(editor->result(), int(QDialog::Accepted));
            // Joining the columns lets one comparison cover eight of them, and a NULL in one would
            // turn the whole text into NULL and fail it. Read in order: name 站点, dq 9000 and hy 0
            // from the opening, pagecount 3, wcpage 2 from the start page typed, bz 0 for a
            // category engine, zdy 1 and zt 0.
            QCOMPARE(scalar(QStringLiteral(
                                "SELECT name || '|' || dq || '|' || hy || '|' || pagecount || '|' || "
                                "wcpage || '|' || bz || '|' || zdy || '|' || zt FROM engine WHERE id=%1")
                                .arg(editor->storedId())),
                     QVariant(Q("站点|9000|0|3|2|0|1|0")));
            return;
        }
        QCOMPARE(texts(), QStringList{message});
        QCOMPARE(messages_[0].kind, MessageKind::Info);
        QVERIFY(editor->isVisible());
        QCOMPARE(Child<QTabWidget>(editor.get(), "pgcTesk")->currentIndex(), EngineEditor::kEngineTab);
        // Checked by itself because the next line dereferences it: focusWidget() is null when no
        // child of the window has had the focus.
        QVERIFY(editor->focusWidget());
        QCOMPARE(editor->focusWidget()->objectName(), focus);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM engine")).toInt(), before);
    }

    // A crawl that walked every page leaves the start page equal to the page count: "确定" without
    // a change is taken, and the engine is stored as it was.
    void okAfterAFinishedCrawl() {
        // Brings the engine into the state of a finished crawl. This happens before the editor
        // opens, because the editor takes its fields from the stored row.
        execMain(QStringLiteral("UPDATE engine SET wcpage=pagecount WHERE id=9001"));
        const QVariant pages = scalar(QStringLiteral("SELECT pagecount FROM engine WHERE id=9001"));
        QVERIFY(pages.toInt() > 0);
        auto editor = openEditor(EditEngine(EnginePage::Category, 9001));
        QVERIFY(editor);
        QCOMPARE(Child<QLineEdit>(editor.get(), "edtStart")->text(), pages.toString());
        QVERIFY(ClickButton(editor.get(), Q("确定(&O)")));
        QVERIFY2(messages_.isEmpty(), qPrintable(texts().join(QLatin1Char('|'))));
        QCOMPARE(editor->result(), int(QDialog::Accepted));
        QCOMPARE(scalar(QStringLiteral("SELECT wcpage FROM engine WHERE id=9001")), pages);

        // The start page typed again is checked as before.
        auto again = openEditor(EditEngine(EnginePage::Category, 9001));
        QVERIFY(again);
        // One above the page count. With 3 pages this types 4, which is refused, although the
        // untouched 3 was accepted just before: what counts is that the user changed the field.
        TypeInto(Child<QLineEdit>(again.get(), "edtStart"), QString::number(pages.toInt() + 1));
        QVERIFY(ClickButton(again.get(), Q("确定(&O)")));
        QCOMPARE(texts(), QStringList{Q("起始页面必须小于最大页面")});
        QCOMPARE(again->focusWidget()->objectName(), Q("edtStart"));
    }

    // A template whose expression does not compile is refused on "确定": the message names the field,
    // and the template tab shows its row.
    void okRefusesATemplateThatDoesNotCompile() {
        auto editor = openEditor(EditEngine(EnginePage::Category, 9001));
        QVERIFY(editor);
        // The class opened by "[" is never closed, so the expression cannot compile. The next line
        // moves to the engine tab on purpose, so that the jump back to the template tab can be
        // seen as the editor's doing.
        TypeTemplate(*editor, Q("联系电话"), Q("电话：(\\S+[<"));
        ClickTab(Child<QTabWidget>(editor.get(), "pgcTesk"), EngineEditor::kEngineTab);
        QVERIFY(ClickButton(editor.get(), Q("确定(&O)")));
        // One message is expected, and only its beginning is compared: the caption, the template
        // as typed and the start of the regular expression library's reason. What follows in the
        // message is left open.
        QCOMPARE(texts().size(), 1);
        QVERIFY2(texts()[0].startsWith(Q("联系电话的采集模板无效：电话：(\\S+[<\nmissing terminating ]")),
                 qPrintable(texts()[0]));
        QVERIFY(editor->isVisible());
        QCOMPARE(Child<QTabWidget>(editor.get(), "pgcTesk")->currentIndex(), EngineEditor::kTemplateTab);
        auto* list = Child<QTableWidget>(editor.get(), "lstCom");
        QCOMPARE(list->currentRow(), RowOfCaption(list, Q("联系电话")));
        QCOMPARE(editor->focusWidget()->objectName(), Q("mmoComTemplate"));
        // Still the template of the demo data, so the refusal came before anything was written.
        // The "||" in it separates alternatives.
        QCOMPARE(scalar(QStringLiteral("SELECT comtel FROM engine WHERE id=9001")).toString(),
                 Q("<th>电话：</th><td>(.*?)</td>||电话：(.*?)<br>"));
    }

    void newKeywordEngineStoresPageCountOneAndKindOne() {
        // No region is given here (dq -1); the row checked at the end holds 0 for it.
        auto editor = openEditor(NewEngine(EnginePage::Keyword, 0, -1));
        QVERIFY(editor);
        QVERIFY(Child<QRadioButton>(editor.get(), "rbKeyword")->isChecked());
        // The page count gives way to the page-count rule.
        QVERIFY(!Child<QLineEdit>(editor.get(), "edtPagecount")->isVisible());
        QVERIFY(Child<QLineEdit>(editor.get(), "edtPageCS")->isVisible());
        TypeInto(Child<QLineEdit>(editor.get(), "edtName"), Q("关键字站点"));
        TypeInto(Child<QLineEdit>(editor.get(), "edtStartUrl"), url("/search?kw=<%KEY%>&page=(PAGENUM)"));
        TypeInto(Child<QLineEdit>(editor.get(), "edtPageCS"), Q("共(\\d+)页"));
        QVERIFY(ClickButton(editor.get(), Q("确定(&O)")));
        QVERIFY2(messages_.isEmpty(), qPrintable(texts().join(QLatin1Char('|'))));
        QCOMPARE(editor->storedPage(), EnginePage::Keyword);
        // Read in order: pagecount 1 although its field is hidden and was never typed into, bz 1
        // for a keyword engine, the page-count rule as typed, and 0 for both dq and hy.
        QCOMPARE(
            scalar(QStringLiteral("SELECT pagecount || '|' || bz || '|' || pagecs || '|' || dq || '|' || hy "
                                  "FROM engine WHERE id=%1")
                       .arg(editor->storedId())),
            QVariant(Q("1|1|共(\\d+)页|0|0")));
    }

    void nameTemplateStoredEncipheredAndShownPlain() {
        // The shipped demo engines hold their name templates in plain text: shown as stored.
        {
            auto editor = openEditor(EditEngine(EnginePage::Category, 9001));
            QVERIFY(editor);
            QCOMPARE(TemplateShown(*editor, Q("公司名称")), kNameTemplate);
            // Edit mode keeps the kind: the other radio is disabled.
            QVERIFY(!Child<QRadioButton>(editor.get(), "rbKeyword")->isEnabled());
            // Differs from the shipped template in its group, (\S+) instead of (.*?), so the later
            // comparisons cannot be met by the old value.
            const QString typed = QStringLiteral("<h1 class=\"name\">(\\S+)</h1>");
            TypeTemplate(*editor, Q("公司名称"), typed);
            QCOMPARE(TemplateShown(*editor, Q("公司名称")), typed);
            QVERIFY(ClickButton(editor.get(), Q("确定(&O)")));
            QVERIFY2(messages_.isEmpty(), qPrintable(texts().join(QLatin1Char('|'))));
        }
        const QString stored = scalar(QStringLiteral("SELECT comname FROM engine WHERE id=9001")).toString();
        // Needed beside the next check, since an empty column would also contain no "h1". Together
        // they say that something was stored and that it is not the plain text; the editor opened
        // again below then shows that it can be read back.
        QVERIFY(!stored.isEmpty());
        QVERIFY2(!stored.contains(QStringLiteral("h1")), qPrintable(stored));
        // The other templates are stored as typed.
        QCOMPARE(scalar(QStringLiteral("SELECT comtel FROM engine WHERE id=9001")).toString(),
                 Q("<th>电话：</th><td>(.*?)</td>||电话：(.*?)<br>"));
        auto again = openEditor(EditEngine(EnginePage::Category, 9001));
        QVERIFY(again);
        QCOMPARE(TemplateShown(*again, Q("公司名称")), QStringLiteral("<h1 class=\"name\">(\\S+)</h1>"));
    }

    void autoSetNeverOverwritesATemplate() {
        auto editor = openEditor(NewEngine(EnginePage::Category, 0, 9000));
        QVERIFY(editor);
        QVERIFY(ClickButton(editor.get(), Q("自动设置所有对应")));
        // The two addresses are checked one after the other, the list page first, and the focus
        // goes to the field at fault. With the list address filled in, the same button complains
        // about the link expression instead.
        QCOMPARE(texts(), QStringList{Q("企业列表页面不能为空，请重新输入")});
        QCOMPARE(editor->focusWidget()->objectName(), Q("edtStartUrl"));
        TypeInto(Child<QLineEdit>(editor.get(), "edtStartUrl"), url("/list/jixie_(PAGENUM).html"));
        QVERIFY(ClickButton(editor.get(), Q("自动设置所有对应")));
        // value(1) gives an empty string when there is no second message, so the comparison fails
        // cleanly where operator[] would read past the end of the list.
        QCOMPARE(texts().value(1), Q("企业页面不能为空，请重新输入"));
        QCOMPARE(editor->focusWidget()->objectName(), Q("edtXXURL"));
        messages_.clear();

        TypeInto(Child<QLineEdit>(editor.get(), "edtXXURL"), kLinkExpression);
        const QString own = QStringLiteral("联系人：(.*?)<br>");
        TypeTemplate(*editor, Q("联系人"), own);
        // The spy is made before the click, so the signal cannot be missed however early it comes.
        // The other tests that wait for a fetch follow the same order.
        QSignalSpy finished(editor.get(), &EngineEditor::fetchFinished);
        QVERIFY(ClickButton(editor.get(), Q("自动设置所有对应")));
        QVERIFY(finished.wait(20000));
        QVERIFY2(messages_.isEmpty(), qPrintable(texts().join(QLatin1Char('|'))));
        QCOMPARE(TemplateShown(*editor, Q("联系人")), own);
        // The empty fields got proposals from the company page, and the page count came from the list.
        QVERIFY(!TemplateShown(*editor, Q("联系电话")).isEmpty());
        QVERIFY(!TemplateShown(*editor, Q("邮政编码")).isEmpty());
        QVERIFY(TemplateShown(*editor, Q("附加1")).isEmpty());  // a field without keywords
        // The page count of the demo site's list, read from the fetched page: the field was not
        // typed into.
        QCOMPARE(Child<QLineEdit>(editor.get(), "edtPagecount")->text(), Q("3"));
    }

    // Closing the editor while "自动设置所有对应" waits for a slow site cancels the run: its downloads
    // end at once instead of when the site answers.
    void closingTheEditorCancelsTheAutomaticSetting_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("取消(&C)") << false;
        QTest::newRow("Escape") << true;
    }
    void closingTheEditorCancelsTheAutomaticSetting() {
        QFETCH(bool, byEscape);
        // The site holds each answer back for 15 seconds, and the limits below are a third of
        // that, 5 seconds. A run that waited for the site's answer would overstep them, so passing
        // shows that the download was really broken off.
        constexpr int kLatencyMs = 15000;
        demo::DemoSiteOptions o;
        o.port = 0;
        o.latencyMs = kLatencyMs;
        // A site of its own, so the delay does not slow the shared one. It is declared before the
        // editor, which is therefore destroyed first.
        demo::DemoSite slow(o);
        QVERIFY(slow.Start());
        auto editor = openEditor(NewEngine(EnginePage::Category, 0, 9000));
        QVERIFY(editor);
        TypeInto(Child<QLineEdit>(editor.get(), "edtStartUrl"),
                 QString::fromStdString(slow.BaseUrl() + "/list/jixie_(PAGENUM).html"));
        TypeInto(Child<QLineEdit>(editor.get(), "edtXXURL"), kLinkExpression);
        QSignalSpy finished(editor.get(), &EngineEditor::fetchFinished);
        QVERIFY(ClickButton(editor.get(), Q("自动设置所有对应")));
        QVERIFY(editor->busy());
        // Waits until the site has received a request. Closing the editor earlier could cancel the
        // run before a download had begun, and the test would show nothing about breaking one off.
        QVERIFY(WaitFor([&] { return !slow.Requests().empty(); }));
        QElapsedTimer t;
        t.start();
        if (byEscape)
            QTest::keyClick(editor.get(), Qt::Key_Escape);
        else
            QVERIFY(ClickButton(editor.get(), Q("取消(&C)")));
        QVERIFY(!editor->isVisible());
        QVERIFY(finished.wait(kLatencyMs / 3));
        QVERIFY2(t.elapsed() < kLatencyMs / 3, qPrintable(QString::number(t.elapsed())));
        // The closed editor object is still alive here, held by the unique_ptr, so its state and
        // its fields can be read after the window has gone.
        QVERIFY(!editor->busy());
        // Nothing was proposed into the closed editor.
        QVERIFY(TemplateShown(*editor, Q("联系电话")).isEmpty());
        QVERIFY(messages_.isEmpty());
        slow.Stop();
    }

    // "网站登录" keeps its own width when no cookie is shown, and stands beside the cookie when one is.
    void loginButtonKeepsItsWidth() {
        auto editor = openEditor(NewEngine(EnginePage::Category, 0, 9000));
        QVERIFY(editor);
        // Widths and positions mean something only after the window is shown and its layout has
        // run, so both halves of this test wait for that before measuring.
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        QPushButton* login = nullptr;
        for (QPushButton* b : editor->findChildren<QPushButton*>())
            if (b->text() == Q("网站登录"))
                login = b;
        QVERIFY(login);
        auto* cookie = Child<QPlainTextEdit>(editor.get(), "edtCookie");
        auto* name = Child<QLineEdit>(editor.get(), "edtName");
        QVERIFY(!cookie->isVisible());
        // A few pixels are allowed over the size hint. The comparison with the name field below
        // catches the other failure, a button stretched over the column.
        QVERIFY2(login->width() <= login->sizeHint().width() + 8,
                 qPrintable(QStringLiteral("%1 of %2").arg(login->width()).arg(name->width())));
        QVERIFY(login->width() < name->width() / 2);

        // An engine with a cookie: the memo takes the width, the button stands at its right.
        execMain(QStringLiteral("UPDATE engine SET cookie='sid=1' WHERE id=9001"));
        auto withCookie = openEditor(EditEngine(EnginePage::Category, 9001));
        QVERIFY(withCookie);
        QVERIFY(QTest::qWaitForWindowExposed(withCookie.get()));
        QPushButton* login2 = nullptr;
        for (QPushButton* b : withCookie->findChildren<QPushButton*>())
            if (b->text() == Q("网站登录"))
                login2 = b;
        QVERIFY(login2);
        auto* cookie2 = Child<QPlainTextEdit>(withCookie.get(), "edtCookie");
        QVERIFY(cookie2->isVisible());
        QVERIFY(login2->width() <= login2->sizeHint().width() + 8);
        QVERIFY(cookie2->width() > login2->width());
        // The button begins where the memo ends or further right, so the two do not overlap.
        QVERIFY(login2->geometry().left() >= cookie2->geometry().right());
    }

    void matchTestShowsEveryFieldsResult() {
        const QString page = firstCompanyPage("/list/jixie_1.html");
        QVERIFY(!page.isEmpty());
        // Works out the expected name without the editor: the test downloads and decodes the page
        // itself and runs the name template on it. A demo page that no longer fits the template
        // fails here, before the editor is involved.
        const std::string html =
            DecodePage(DownloadPage(page.toStdString(), FetchOptions{}), 0, PageKind::Company);
        const QRegularExpressionMatch name =
            QRegularExpression(kNameTemplate).match(QString::fromStdString(html));
        QVERIFY(name.hasMatch());

        auto editor = openEditor(EditEngine(EnginePage::Category, 9001));
        QVERIFY(editor);
        auto* tabs = Child<QTabWidget>(editor.get(), "pgcTesk");
        ClickTab(tabs, EngineEditor::kTestTab);
        QVERIFY(ClickButton(editor.get(), Q("测试(&T)")));
        QCOMPARE(texts(), QStringList{Q("网址不能为空!")});
        QCOMPARE(editor->focusWidget()->objectName(), Q("edtUrl"));
        messages_.clear();

        // A template changed on the template tab is what the test tab tries.
        TypeTemplate(*editor, Q("职务"), Q("no such text (\\d+)"));
        ClickTab(tabs, EngineEditor::kTestTab);
        TypeInto(Child<QLineEdit>(editor.get(), "edtUrl"), page);
        QSignalSpy finished(editor.get(), &EngineEditor::fetchFinished);
        QVERIFY(ClickButton(editor.get(), Q("测试(&T)")));
        QVERIFY(finished.wait(20000));
        QCOMPARE(texts(), QStringList{Q("测试完成")});
        auto* results = Child<QTableWidget>(editor.get(), "lsvTest");
        const int nameRow = RowOfCaption(results, Q("公司名称"));
        // Column 3 of the result table holds what a template found and column 2 the template that
        // was tried. Rows are found by caption, so their order may change.
        QCOMPARE(results->item(nameRow, 3)->text(), name.captured(1));
        QVERIFY(!results->item(RowOfCaption(results, Q("联系电话")), 3)->text().isEmpty());
        // The template typed above is unsaved, yet the test tab has to use it. It matches nothing
        // on the page, so its result is empty while the name and the telephone are found.
        QCOMPARE(results->item(RowOfCaption(results, Q("职务")), 2)->text(), Q("no such text (\\d+)"));
        QVERIFY(results->item(RowOfCaption(results, Q("职务")), 3)->text().isEmpty());
        // Selecting a row shows its whole result below.
        ClickCell(results, results->model()->index(nameRow, 1));
        QCOMPARE(Child<QPlainTextEdit>(editor.get(), "mmoResult")->toPlainText(), name.captured(1));
    }

    // A page that cannot be fetched is said, with the reason; it is not a test that found nothing.
    void matchTestOfAPageThatCannotBeFetched() {
        auto editor = openEditor(EditEngine(EnginePage::Category, 9001));
        QVERIFY(editor);
        ClickTab(Child<QTabWidget>(editor.get(), "pgcTesk"), EngineEditor::kTestTab);
        // Port 1 on the local machine is expected to have no listener, so the connection is
        // refused at once and no outside network is needed.
        const QString unreachable = QStringLiteral("http://127.0.0.1:1/company.html");
        TypeInto(Child<QLineEdit>(editor.get(), "edtUrl"), unreachable);
        QSignalSpy finished(editor.get(), &EngineEditor::fetchFinished);
        QVERIFY(ClickButton(editor.get(), Q("测试(&T)")));
        QVERIFY(finished.wait(20000));
        QCOMPARE(texts().size(), 1);
        QCOMPARE(messages_[0].kind, MessageKind::Warning);
        const QString prefix = Q("无法获取页面：") + unreachable + QLatin1Char('\n');
        // Requires the address, a line break and at least one more character. The reason has to be
        // there, but its wording is not fixed, since it comes from the system or the network
        // layer.
        QVERIFY2(texts()[0].startsWith(prefix) && texts()[0].size() > prefix.size(), qPrintable(texts()[0]));
        auto* results = Child<QTableWidget>(editor.get(), "lsvTest");
        for (int row = 0; row < results->rowCount(); ++row)
            QVERIFY(results->item(row, 3)->text().isEmpty());
    }

    // A template that does not compile shows why in its result, beside the others' results.
    void matchTestNamesATemplateThatDoesNotCompile() {
        const QString page = firstCompanyPage("/list/jixie_1.html");
        QVERIFY(!page.isEmpty());
        auto editor = openEditor(EditEngine(EnginePage::Category, 9001));
        QVERIFY(editor);
        // The first of the two opening brackets is never closed. "确定" refuses such a template,
        // while the test tab still runs and puts the error into that field's result cell.
        TypeTemplate(*editor, Q("职务"), Q("职务：((.*?)<"));
        auto* tabs = Child<QTabWidget>(editor.get(), "pgcTesk");
        ClickTab(tabs, EngineEditor::kTestTab);
        TypeInto(Child<QLineEdit>(editor.get(), "edtUrl"), page);
        QSignalSpy finished(editor.get(), &EngineEditor::fetchFinished);
        QVERIFY(ClickButton(editor.get(), Q("测试(&T)")));
        QVERIFY(finished.wait(20000));
        QCOMPARE(texts(), QStringList{Q("测试完成")});
        auto* results = Child<QTableWidget>(editor.get(), "lsvTest");
        const QString shown = results->item(RowOfCaption(results, Q("职务")), 3)->text();
        QVERIFY2(shown.startsWith(Q("模板无效：职务：((.*?)<\nmissing closing parenthesis")),
                 qPrintable(shown));
        QVERIFY(!results->item(RowOfCaption(results, Q("公司名称")), 3)->text().isEmpty());
    }

    // "自动设置所有对应" with a list page that cannot be fetched says so, and why.
    void autoSetSaysWhenAPageCannotBeFetched() {
        auto editor = openEditor(NewEngine(EnginePage::Category, 0, 9000));
        QVERIFY(editor);
        TypeInto(Child<QLineEdit>(editor.get(), "edtStartUrl"), Q("http://127.0.0.1:1/list_(PAGENUM).html"));
        TypeInto(Child<QLineEdit>(editor.get(), "edtXXURL"), kLinkExpression);
        QSignalSpy finished(editor.get(), &EngineEditor::fetchFinished);
        QVERIFY(ClickButton(editor.get(), Q("自动设置所有对应")));
        QVERIFY(finished.wait(20000));
        QCOMPARE(texts().size(), 1);
        QCOMPARE(messages_[0].kind, MessageKind::Warning);
        // The message names the address that was really asked for: (PAGENUM) has been replaced by
        // 1, the first list page, and is not shown as typed.
        const QString prefix = Q("无法获取页面：http://127.0.0.1:1/list_1.html\n");
        QVERIFY2(texts()[0].startsWith(prefix) && texts()[0].size() > prefix.size(), qPrintable(texts()[0]));
        QVERIFY(TemplateShown(*editor, Q("联系电话")).isEmpty());
    }

    // --- batch list-page addresses ---

    void urlListDialogFromTheEditor() {
        auto editor = openEditor(NewEngine(EnginePage::Category, 0, 9000));
        QVERIFY(editor);
        TypeInto(Child<QLineEdit>(editor.get(), "edtStartUrl"), QStringLiteral("http://a/1^http://a/2"));
        bool driven = false;
        // The handler is registered before the click that opens the dialog, because that click
        // returns only after the dialog has closed. A failing check inside returns from the lambda
        // alone, so "driven" is set as its last step but one and verified outside; without it a
        // dialog that never opened would go unnoticed.
        WhenModal<UrlListDialog>([&](UrlListDialog* d) {
            QCOMPARE(d->windowTitle(), Q("批量网址"));
            auto* list = Child<QListWidget>(d, "lstUrl");
            auto* edit = Child<QLineEdit>(d, "edtUrl");
            QCOMPARE(d->urls(), (L({"http://a/1", "http://a/2"})));
            TypeInto(edit, QStringLiteral(" http://a/1 "));  // the first entry again
            QVERIFY(ClickButton(d, Q("添加(&A)")));
            TypeInto(edit, QStringLiteral("   "));
            QVERIFY(ClickButton(d, Q("添加(&A)")));
            // The blanks around the first address are cut before the comparison with the list, so
            // it counts as a duplicate; a text of blanks counts as empty. Neither attempt changes
            // the list, as the next addition shows.
            QCOMPARE(texts(), (QStringList{Q("该网址已经在列表中存在"), Q("网址不能为空")}));
            TypeInto(edit, QStringLiteral(" http://a/3 "));
            QVERIFY(ClickButton(d, Q("添加(&A)")));
            QCOMPARE(d->urls(), (L({"http://a/1", "http://a/2", "http://a/3"})));
            // A double click takes an entry out for editing.
            ClickCell(list, list->model()->index(1, 0), true);
            QCOMPARE(edit->text(), QStringLiteral("http://a/2"));
            QCOMPARE(d->urls(), (L({"http://a/1", "http://a/3"})));
            // "粘贴" replaces the list by the clipboard's addresses.
            QApplication::clipboard()->setText(
                QStringLiteral("\"http://b/1\",http://b/2\thttp://b/3\r\n\r\n"));
            // Quotes, a comma, a tab and line ends separate the addresses, and the blank line at
            // the end adds none, so this text gives three entries. The two left in the list before
            // are gone.
            QVERIFY(ClickButton(d, Q("粘贴")));
            QCOMPARE(d->urls(), (L({"http://b/1", "http://b/2", "http://b/3"})));
            ClickCell(list, list->model()->index(0, 0));
            QVERIFY(ClickButton(d, Q("删除(&D)")));
            QCOMPARE(d->urls(), (L({"http://b/2", "http://b/3"})));
            // The user declines the question, so both addresses have to stay; the same button with
            // a yes then empties the list.
            answer_ = false;
            QVERIFY(ClickButton(d, Q("全部清空")));
            QCOMPARE(d->urls().size(), 2);
            answer_ = true;
            QVERIFY(ClickButton(d, Q("全部清空")));
            // The first two messages were compared above, so the check starts at the third. Both
            // clicks on "全部清空" have to ask, whatever the answer.
            QCOMPARE(texts().mid(2),
                     (QStringList{Q("您确定全部清空该网址列表吗？"), Q("您确定全部清空该网址列表吗？")}));
            QVERIFY(d->urls().isEmpty());
            driven = true;
            QVERIFY(ClickButton(d, Q("关闭")));
        });
        QVERIFY(ClickButton(editor.get(), Q("批量设置")));
        QVERIFY(driven);
        // Closed with an empty list: the editor's list-page field is cleared.
        QCOMPARE(Child<QLineEdit>(editor.get(), "edtStartUrl")->text(), QString());

        // Closed by its close box, the dialog hands its list back all the same.
        WhenModal<UrlListDialog>([&](UrlListDialog* d) {
            // The editor's field was cleared above, so this address is the single entry the dialog
            // hands back, and the field shows it without a "^".
            TypeInto(Child<QLineEdit>(d, "edtUrl"), QStringLiteral("http://c/(PAGENUM)"));
            QVERIFY(ClickButton(d, Q("添加(&A)")));
            d->close();
        });
        QVERIFY(ClickButton(editor.get(), Q("批量设置")));
        QCOMPARE(Child<QLineEdit>(editor.get(), "edtStartUrl")->text(), QStringLiteral("http://c/(PAGENUM)"));
    }

    // "^" joins the list-page addresses in the editor's field: an address holding one is refused
    // however it comes into the list, and the list the editor gets back is the list as it was.
    void caretInAnAddressIsRefused() {
        auto editor = openEditor(NewEngine(EnginePage::Category, 0, 9000));
        QVERIFY(editor);
        TypeInto(Child<QLineEdit>(editor.get(), "edtStartUrl"), QStringLiteral("http://a/1^http://a/2"));
        bool driven = false;
        WhenModal<UrlListDialog>([&](UrlListDialog* d) {
            auto* edit = Child<QLineEdit>(d, "edtUrl");
            TypeInto(edit, QStringLiteral("http://a/3^4"));
            // Return in the address field adds the entry as the button does, so the check for "^"
            // has to cover this way too.
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(texts(), QStringList{Q("网址中不能包含\"^\"")});
            QCOMPARE(d->focusWidget(), edit);
            QApplication::clipboard()->setText(QStringLiteral("http://b/1 http://b/2^http://b/3"));
            QVERIFY(ClickButton(d, Q("粘贴")));
            QCOMPARE(texts(), (QStringList{Q("网址中不能包含\"^\""), Q("网址中不能包含\"^\"")}));
            QCOMPARE(d->urls(), (L({"http://a/1", "http://a/2"})));
            driven = true;
            QVERIFY(ClickButton(d, Q("关闭")));
        });
        QVERIFY(ClickButton(editor.get(), Q("批量设置")));
        QVERIFY(driven);
        QCOMPARE(Child<QLineEdit>(editor.get(), "edtStartUrl")->text(),
                 QStringLiteral("http://a/1^http://a/2"));
    }

    void wildcardSeries_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("letters");
        QTest::addColumn<QString>("start");  // number or letter
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QString>("message");

        // Rows with a message add nothing, which lets the test compare the list in the same way
        // for accepted and refused entries.
        const QStringList none;
        // Each number from 1 to 3 takes the place of (*), filled with zeros to two digits: 01, 02,
        // 03. The first result equals the address the list starts with, so this row also covers a
        // duplicate.
        QTest::newRow("padded to the width")
            << "list_(*).html" << false << "1"
            << "3"
            << "2"
            << "1" << L({"list_01.html", "list_02.html", "list_03.html"}) << QString();
        // The width is a minimum: with width 1, 8 and 9 stay as they are, and 10 to 12 keep both
        // digits.
        QTest::newRow("longer numbers kept whole")
            << "p(*)" << false << "8"
            << "12"
            << "1"
            << "1" << L({"p8", "p9", "p10", "p11", "p12"}) << QString();
        // 1, 5 and 9 are within the range; the next value would be 13, beyond the end of 10, so
        // the end itself need not be reached.
        QTest::newRow("step") << "p(*)" << false << "1"
                              << "10"
                              << "1"
                              << "4" << L({"p1", "p5", "p9"}) << QString();
        QTest::newRow("equal ends") << "p(*)" << false << "7"
                                    << "7"
                                    << "1"
                                    << "1" << L({"p7"}) << QString();
        QTest::newRow("wildcard twice") << "a(*)/b(*)" << false << "1"
                                        << "2"
                                        << "1"
                                        << "1" << L({"a1/b1", "a2/b2"}) << QString();
        QTest::newRow("letters") << "l_(*)" << true << "a"
                                 << "c"
                                 << "2"
                                 << "1" << L({"l_a", "l_b", "l_c"}) << QString();
        QTest::newRow("empty address") << "  " << false << "1"
                                       << "3"
                                       << "2"
                                       << "1" << none << Q("网址不能为空，请重新输入");
        QTest::newRow("no wildcard") << "list.html" << false << "1"
                                     << "3"
                                     << "2"
                                     << "1" << none << Q("网址中必须包含通配符");
        // 5 to 4 is refused, while equal ends, the row with 7 and 7 above, give one address.
        QTest::newRow("end below start") << "p(*)" << false << "5"
                                         << "4"
                                         << "2"
                                         << "1" << none << Q("数字起始值必须小于结束值");
        QTest::newRow("width 0") << "p(*)" << false << "1"
                                 << "4"
                                 << "0"
                                 << "1" << none << Q("通配符长度必须大于0");
        QTest::newRow("step 0") << "p(*)" << false << "1"
                                << "4"
                                << "2"
                                << "0" << none << Q("步进值必须大于0");
        QTest::newRow("letters reversed") << "l_(*)" << true << "c"
                                          << "a"
                                          << "2"
                                          << "1" << none << Q("字母起始值必须小于结束值");
        // A blank counts as a missing letter, and the message for it differs from the one for
        // letters in the wrong order.
        QTest::newRow("letter missing") << "l_(*)" << true << "a"
                                        << " "
                                        << "2"
                                        << "1" << none << Q("字母起始值或结束值不能为空");
        // "^" joins the engine's list-page addresses: an address holding one would come back as two.
        QTest::newRow("caret in the address") << "p(*)^q" << false << "1"
                                              << "3"
                                              << "2"
                                              << "1" << none << Q("网址中不能包含\"^\"");
        // The letters run through the character codes from Z (90) to a (97), so the order check
        // passes, but "^" (94) lies in between. One generated address would hold it, and the whole
        // series is refused.
        QTest::newRow("letters over the caret") << "l_(*)" << true << "Z"
                                                << "a"
                                                << "2"
                                                << "1" << none << Q("网址中不能包含\"^\"");
    }
    void wildcardSeries() {
        QFETCH(QString, address);
        QFETCH(bool, letters);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, width);
        QFETCH(QString, step);
        QFETCH(QStringList, added);
        QFETCH(QString, message);
        // The list starts with one address, so the final comparison shows that a series is
        // appended and does not replace what is there.
        UrlListDialog list({QStringLiteral("list_01.html")});
        list.show();
        bool driven = false;
        WhenModal<UrlSeriesDialog>([&](UrlSeriesDialog* d) {
            QCOMPARE(d->windowTitle(), Q("批量添加"));
            QVERIFY(Child<QRadioButton>(d, "rbNumbers")->isChecked());
            // With numbers chosen the letter fields are disabled, and with letters the number
            // fields are. The width stays enabled for both kinds and is filled in for each row.
            QVERIFY(!Child<QLineEdit>(d, "edtFrom")->isEnabled());
            TypeInto(Child<QLineEdit>(d, "edtUrl"), address);
            if (letters) {
                QTest::mouseClick(Child<QRadioButton>(d, "rbLetters"), Qt::LeftButton);
                QVERIFY(!Child<QSpinBox>(d, "spnStart")->isEnabled());
                QVERIFY(Child<QSpinBox>(d, "spnWidth")->isEnabled());
                TypeInto(Child<QLineEdit>(d, "edtFrom"), start);
                TypeInto(Child<QLineEdit>(d, "edtTo"), end);
            } else {
                TypeInto(Child<QSpinBox>(d, "spnStart"), start);
                TypeInto(Child<QSpinBox>(d, "spnEnd"), end);
            }
            TypeInto(Child<QSpinBox>(d, "spnWidth"), width);
            TypeInto(Child<QSpinBox>(d, "spnStep"), step);
            QVERIFY(ClickButton(d, Q("确定(&O)")));
            // A refused series leaves the dialog open, so the user can correct the entry.
            if (!message.isEmpty()) {
                QCOMPARE(texts(), QStringList{message});
                QVERIFY(d->isVisible());
            }
            driven = true;
        });
        QVERIFY(ClickButton(&list, Q("批量添加")));
        QVERIFY(driven);
        if (message.isEmpty())
            QVERIFY2(messages_.isEmpty(), qPrintable(texts().join(QLatin1Char('|'))));
        // No duplicate check: a generated address already listed is added again.
        QCOMPARE(list.urls(), QStringList{QStringLiteral("list_01.html")} + added);
    }

    // --- the template test window and the template copy ---

    void templateTestWindow_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("storedTemplate");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("message");

        // The source holds no "a", so the first alternative finds nothing and the second one is
        // tried. Its greedy group runs up to the last "<", the one before "br", and gives
        // 0571-88001234.
        QTest::newRow("first alternative without a result")
            << Q("<td>电话：0571-88001234<br>") << Q("a||电话：(\\S+)<") << Q("0571-88001234") << QString();
        // The template matches twice, around x1 and x2, and the two captures are joined by "^".
        // The part in "i" tags does not match and is left out.
        QTest::newRow("every match joined") << "<b>x1</b><i>-</i><b>x2</b>"
                                            << "<b>(.*?)</b>"
                                            << "x1^x2" << QString();
        // "#10" in a template stands for the character with code 10, the line feed. The template
        // thus reads a, line feed, b and captures the b.
        QTest::newRow("line break escapes") << "a\nb"
                                            << "a#10(b)"
                                            << "b" << QString();
        QTest::newRow("no result") << "abc"
                                   << "(\\d+)" << Q("匹配失败") << QString();
        QTest::newRow("empty text") << "  "
                                    << "(\\d+)" << QString() << Q("输入字符不能为空");
        QTest::newRow("empty template") << "abc"
                                        << " " << QString() << Q("采集模板不能为空");
        // The template has six characters, and the error is found at its end, so the position
        // named is 7, counted from 1.
        QTest::newRow("a template that does not compile")
            << "abc"
            << "(\\S+[<" << QString()
            << Q("采集模板无效：(\\S+[<\nmissing terminating ] for character class at character 7");
        // The first alternative would match the text, yet the template is refused because the
        // second does not compile. The message names that alternative alone and counts within it:
        // "((" has two characters, so the position is 3.
        QTest::newRow("an alternative that does not compile")
            << "abc"
            << "(a)||((" << QString() << Q("采集模板无效：((\nmissing closing parenthesis at character 3");
    }
    void templateTestWindow() {
        QFETCH(QString, source);
        QFETCH(QString, storedTemplate);
        QFETCH(QString, result);
        QFETCH(QString, message);
        TemplateTestWindow window(FetchOptions{});
        window.show();
        QVERIFY(Child<QRadioButton>(&window, "rbText")->isChecked());
        auto* sourceBox = Child<QPlainTextEdit>(&window, "mmoSource");
        sourceBox->setFocus();
        TypeText(sourceBox, source);
        auto* templateBox = Child<QPlainTextEdit>(&window, "mmoTemplate");
        templateBox->setFocus();
        TypeText(templateBox, storedTemplate);
        QVERIFY(ClickButton(&window, Q("测试(&T)")));
        // A refusal is expected at once, so the message is compared right after the click. A real
        // test may still be running then, and the branch below waits until the window is no longer
        // busy.
        if (!message.isEmpty()) {
            QCOMPARE(texts(), QStringList{message});
            QVERIFY(Child<QPlainTextEdit>(&window, "mmoResult")->toPlainText().isEmpty());
            return;
        }
        QVERIFY(WaitFor([&] { return !window.busy(); }));
        QCOMPARE(Child<QPlainTextEdit>(&window, "mmoResult")->toPlainText(), result);
    }

    // Testing a page: an empty address is refused and an address that cannot be fetched is said,
    // with the reason; the source text stays as it was either way.
    void templateTestWindowKeepsTheSourceWhenNoPageComes() {
        TemplateTestWindow window(FetchOptions{});
        window.show();
        auto* sourceBox = Child<QPlainTextEdit>(&window, "mmoSource");
        sourceBox->setFocus();
        TypeText(sourceBox, Q("电话：0571<br>"));
        auto* templateBox = Child<QPlainTextEdit>(&window, "mmoTemplate");
        templateBox->setFocus();
        TypeText(templateBox, Q("电话：(.*?)<br>"));
        QTest::mouseClick(Child<QRadioButton>(&window, "rbPage"), Qt::LeftButton);
        QVERIFY(ClickButton(&window, Q("测试(&T)")));
        QCOMPARE(texts(), QStringList{Q("网址不能为空!")});
        // The empty address is refused before a fetch starts, so the window must not be left busy.
        QVERIFY(!window.busy());
        QCOMPARE(sourceBox->toPlainText(), Q("电话：0571<br>"));
        messages_.clear();

        const QString unreachable = QStringLiteral("http://127.0.0.1:1/company.html");
        TypeInto(Child<QLineEdit>(&window, "edtUrl"), unreachable);
        QSignalSpy tested(&window, &TemplateTestWindow::tested);
        QVERIFY(ClickButton(&window, Q("测试(&T)")));
        QVERIFY(tested.wait(20000));
        QCOMPARE(texts().size(), 1);
        QCOMPARE(messages_[0].kind, MessageKind::Warning);
        const QString prefix = Q("无法获取页面：") + unreachable + QLatin1Char('\n');
        QVERIFY2(texts()[0].startsWith(prefix) && texts()[0].size() > prefix.size(), qPrintable(texts()[0]));
        // The source box is filled from the page only when one arrives; after the failed fetch it
        // must still hold the text typed at the start, and no result may be shown.
        QCOMPARE(sourceBox->toPlainText(), Q("电话：0571<br>"));
        QVERIFY(Child<QPlainTextEdit>(&window, "mmoResult")->toPlainText().isEmpty());
    }

    void templateTestWindowOnAPageFromTheMainWindow() {
        const QString page = firstCompanyPage("/list/jixie_1.html");
        QVERIFY(!page.isEmpty());
        auto w = openWindow();
        QVERIFY(w);
        // The command is looked up in the menu by its captions. A renamed menu entry gives null
        // and fails on the next line instead of crashing at trigger().
        QAction* command = MenuCommand(*w, Q("工具(&T)"), Q("采集模板匹配测试(&T)"));
        QVERIFY(command);
        command->trigger();
        TemplateTestWindow* window = w->engineCommands().templateTestWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        // The window has to leave the main window usable, so it is not modal; the flag checked
        // next keeps it in front all the same.
        QVERIFY(!window->isModal());
        QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        command->trigger();  // one window for the run
        QCOMPARE(w->engineCommands().templateTestWindow(), window);

        QTest::mouseClick(Child<QRadioButton>(window, "rbPage"), Qt::LeftButton);
        TypeInto(Child<QLineEdit>(window, "edtUrl"), page);
        auto* templateBox = Child<QPlainTextEdit>(window, "mmoTemplate");
        templateBox->setFocus();
        TypeText(templateBox, Q("电话：(.*?)<br>"));
        QSignalSpy tested(window, &TemplateTestWindow::tested);
        QVERIFY(ClickButton(window, Q("测试(&T)")));
        QVERIFY(tested.wait(20000));
        const std::string html =
            DecodePage(DownloadPage(page.toStdString(), FetchOptions{}), 0, PageKind::Company);
        const QRegularExpressionMatch tel =
            QRegularExpression(Q("电话：(.*?)<br>")).match(QString::fromStdString(html));
        // The capture must also hold some text, since comparing an empty result with an empty one
        // would show nothing.
        QVERIFY(tel.hasMatch() && !tel.captured(1).isEmpty());
        // Matches are joined by "^", so being equal to a single capture also means that the demo
        // page has one telephone entry of this form. A second one in the demo data would break the
        // comparison.
        QCOMPARE(Child<QPlainTextEdit>(window, "mmoResult")->toPlainText(), tel.captured(1));
        // The page replaced the source text.
        QVERIFY(Child<QPlainTextEdit>(window, "mmoSource")->toPlainText().contains(Q("电话：")));
    }

    void templateCopyListsByNamePrefix() {
        auto editor = openEditor(EditEngine(EnginePage::Category, 9001));
        QVERIFY(editor);
        editor->setDebugMode(true);
        // Typed but not stored: the editor is never confirmed in this test. The copy therefore has
        // to take what the editor shows, not the row of engine 9001.
        TypeTemplate(*editor, Q("传真"), Q("传真号：(\\S+)<"));
        bool driven = false;
        WhenModal<TemplateCopyDialog>([&](TemplateCopyDialog* d) {
            QCOMPARE(d->windowTitle(), Q("复制"));
            auto* key = Child<QLineEdit>(d, "edtKey");
            QCOMPARE(key->text(), Q("示例-机械设备（多种链接）"));
            auto* list = Child<QListWidget>(d, "chkList");
            QVERIFY(ClickButton(d, Q("确定(&O)")));
            QCOMPARE(texts(), QStringList{Q("请先查询")});
            const auto entries = [&] {
                QStringList e;
                for (int i = 0; i < list->count(); ++i)
                    e << list->item(i)->text();
                return e;
            };
            // An empty prefix matches all names, so the dialog lists as many entries as the table
            // has engines, the one being edited included.
            TypeInto(key, QString());
            QVERIFY(ClickButton(d, Q("查询")));
            QCOMPARE(list->count(), scalar(QStringLiteral("SELECT COUNT(*) FROM engine")).toInt());
            TypeInto(key, Q("机械"));  // inside names, never at their start
            QVERIFY(ClickButton(d, Q("查询")));
            QCOMPARE(list->count(), 0);
            TypeInto(key, Q("%"));  // text, not a pattern
            // In an SQL LIKE pattern a bare "%" would match all the names. No entry may appear,
            // because no name begins with that character.
            QVERIFY(ClickButton(d, Q("查询")));
            QCOMPARE(list->count(), 0);
            TypeInto(key, Q("示例-纺"));
            QVERIFY(ClickButton(d, Q("查询")));
            QCOMPARE(entries(), (QStringList{Q("9004,示例-纺织服装（联系方式页）"),
                                             Q("9005,示例-纺织服装（两页合并）")}));
            QVERIFY(ClickButton(d, Q("全选")));
            QVERIFY(ClickButton(d, Q("全清")));
            QVERIFY(list->item(0)->checkState() == Qt::Unchecked);
            const QRect second = list->visualItemRect(list->item(1));
            // A click on the check box of the second entry.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              QPoint(second.left() + 8, second.center().y()));
            // Where the check box lies depends on the widget style, so the click may miss it. In
            // that case the entry is made current and toggled with the space key; the state is
            // verified below either way.
            if (list->item(1)->checkState() != Qt::Checked) {
                list->setCurrentRow(1);
                QTest::keyClick(list, Qt::Key_Space);
            }
            QCOMPARE(list->item(1)->checkState(), Qt::Checked);
            QVERIFY(ClickButton(d, Q("确定(&O)")));
            QCOMPARE(texts().last(), Q("完成"));
            QVERIFY(d->isVisible());  // stays open for more
            driven = true;
        });
        QVERIFY(ClickButton(editor.get(), Q("复制")));
        QVERIFY(driven);
        // Tells whoever opened the editor that rows other than its own were written, even if the
        // editor itself is then cancelled.
        QVERIFY(editor->otherEnginesChanged());
        QCOMPARE(scalar(QStringLiteral("SELECT comfax FROM engine WHERE id=9005")).toString(),
                 Q("传真号：(\\S+)<"));
        // Engine 9004 was listed but not checked, so its fax template has to be left alone.
        QVERIFY(scalar(QStringLiteral("SELECT comfax FROM engine WHERE id=9004")).toString() !=
                Q("传真号：(\\S+)<"));
        // The company-name template goes along and is read back as the editor shows it.
        const Result<std::optional<EngineDefinition>> copied = data_->store().engines().loadDefinition(9005);
        // Two conditions: the load succeeded, and the optional inside it holds an engine. Both are
        // needed before the definition is dereferenced.
        QVERIFY(copied && *copied);
        QCOMPARE((*copied)->templateOf(CompanyField::Name), kNameTemplate);
    }

    // --- the main window's engine commands ---

    void newEngineIsTestedCrawledExportedAndImportedElsewhere() {
        // The second category is added before the main window is opened, so that the tree has the
        // node 5000 when the test selects it later.
        execMain(QStringLiteral("INSERT INTO dqb (id, name, parentid) VALUES (5000, 'other', 9000)"));
        const QString companyPage = firstCompanyPage("/list/jixie_1.html");
        QVERIFY(!companyPage.isEmpty());
        auto w = openWindow();
        QVERIFY(w);
        const int shown = w->categoryList().count();

        bool edited = false;
        WhenModal<EngineEditor>([&](EngineEditor* editor) {
            // The slash is there on purpose: it is allowed in an engine's name but not in a file
            // name, which the export below has to deal with.
            TypeInto(Child<QLineEdit>(editor, "edtName"), QStringLiteral("Demo/new"));
            TypeInto(Child<QLineEdit>(editor, "edtStartUrl"), url("/list/jixie_(PAGENUM).html"));
            TypeInto(Child<QLineEdit>(editor, "edtXXURL"), kLinkExpression);
            TypeInto(Child<QLineEdit>(editor, "edtStart"), QStringLiteral("0"));
            TypeTemplate(*editor, Q("公司名称"), kNameTemplate);
            // One spy serves both runs, since wait() waits for a further signal each time: the
            // first one ends the automatic setting, the second the match test.
            QSignalSpy finished(editor, &EngineEditor::fetchFinished);
            QVERIFY(ClickButton(editor, Q("自动设置所有对应")));
            QVERIFY(finished.wait(20000));
            QCOMPARE(Child<QLineEdit>(editor, "edtPagecount")->text(), QStringLiteral("3"));
            ClickTab(Child<QTabWidget>(editor, "pgcTesk"), EngineEditor::kTestTab);
            TypeInto(Child<QLineEdit>(editor, "edtUrl"), companyPage);
            QVERIFY(ClickButton(editor, Q("测试(&T)")));
            QVERIFY(finished.wait(20000));
            auto* results = Child<QTableWidget>(editor, "lsvTest");
            QVERIFY(!results->item(RowOfCaption(results, Q("公司名称")), 3)->text().isEmpty());
            QVERIFY(!results->item(RowOfCaption(results, Q("联系电话")), 3)->text().isEmpty());
            edited = true;
            QVERIFY(ClickButton(editor, Q("确定(&O)")));
        });
        QAction* newEngine = MenuCommand(*w, Q("引擎(&L)"), Q("新建引擎(&N)"));
        QVERIFY(newEngine);
        newEngine->trigger();
        QVERIFY(edited);
        // The single message comes from the match test: the automatic setting and the storing say
        // nothing when they succeed.
        QCOMPARE(texts(), QStringList{Q("测试完成")});
        messages_.clear();

        // The new engine is listed and selected.
        QCOMPARE(w->categoryList().count(), shown + 1);
        // A new engine is expected at the end of the list. Its database id is taken from there and
        // used for the checks that follow.
        const int row = w->categoryList().count() - 1;
        const int id = w->categoryList().engine(row).ID;
        QCOMPARE(QString::fromStdString(w->categoryList().engine(row).NAME), QStringLiteral("Demo/new"));
        QTableView* view = viewOf(*w, &w->categoryList());
        QVERIFY(view);
        // value(0) gives an invalid index, whose row is -1, when nothing is selected, so the
        // comparison fails instead of reading outside the list.
        QCOMPARE(view->selectionModel()->selectedRows().value(0).row(), row);
        // dq 9000 is the node selected in the tree, bz 0 marks a category engine, zdy is 1 and
        // pagecount 3 was filled in by the automatic setting.
        QCOMPARE(scalar(QStringLiteral("SELECT dq || '|' || bz || '|' || zdy || '|' || pagecount FROM engine "
                                       "WHERE id=%1")
                            .arg(id)),
                 QVariant(QStringLiteral("9000|0|1|3")));

        // A search from the window walks the new engine to its end and stores the companies of its
        // pages. A demo engine of the list walks the same list pages, and a search fetches a company
        // once: which of the two stores a company depends on which walk reaches its page first.
        int twin = 0;
        for (int r = 0; r < w->categoryList().count(); ++r) {
            const TEngine& e = w->categoryList().engine(r);
            // Another engine is a twin when its list address is the same text. Counting the
            // companies of both makes the check below independent of which walk came first; demo
            // data without such an engine fails the test right after the loop.
            if (e.ID != id && e.tableurl == w->categoryList().engine(row).tableurl)
                twin = e.ID;
        }
        QVERIFY(twin != 0);
        QVERIFY(ClickButton(w.get(), Q("开始搜索(&B)")));
        // First the end of the search, then the end of its threads. Only after both are the
        // engine's status and the number of stored companies final enough to compare.
        w->crawler().waitForSearchEnd();
        w->crawler().waitForThreads();
        QCOMPARE(w->categoryList().engine(row).zt, kStatusDone);
        CompanyFilter filter;
        filter.engineIds = std::vector<long long>{id, twin};
        const Result<long long> found = data_->store().companies().count(filter);
        QVERIFY(found);
        QVERIFY2(*found > 0, qPrintable(texts().join(QLatin1Char('|'))));

        // Exported from the list pop-up's command...
        QTemporaryDir files;
        fileAnswer_ = files.filePath(QStringLiteral("new.cpt"));
        // The click makes the engine the current row of the list, which is the one the export
        // command works on.
        ClickCell(view, view->model()->index(row, EngineListModel::kColName));
        QAction* exportEngine = MenuCommand(*w, Q("引擎(&L)"), Q("导出引擎(&X)"));
        QVERIFY(exportEngine);
        exportEngine->trigger();
        // The slash of "Demo/new" has become an underscore, so the proposed name is a valid file
        // name.
        QCOMPARE(proposedNames_, QStringList{QStringLiteral("Demo_new")});
        QCOMPARE(texts(), QStringList{Q("引擎导出成功!")});
        QVERIFY(QFileInfo::exists(fileAnswer_));
        // The export writes a second file beside the chosen one, named after the engine's id, so a
        // directory receives two files for one engine.
        QVERIFY(QFileInfo::exists(files.filePath(QString::number(id) + QStringLiteral(".xml"))));

        // ...and imported into another category.
        messages_.clear();
        // Category 5000 has no engines yet, so the engine imported next is the single row and can
        // be read at index 0.
        QVERIFY(selectNode(*w, 5000, kSortRegion));
        QCOMPARE(w->categoryList().count(), 0);
        QAction* importList = MenuCommand(*w, Q("分类(&S)"), Q("导入引擎列表(&I)"));
        QVERIFY(importList);
        // The file dialog hook still answers with the path of the export, so this reads the file
        // written a moment ago.
        importList->trigger();
        QCOMPARE(texts(), QStringList{Q("引擎导入成功!")});
        QCOMPARE(w->categoryList().count(), 1);
        const int imported = w->categoryList().engine(0).ID;
        QVERIFY(imported != id);
        // The copy belongs to the category selected at the import, dq 5000 and not the 9000 it was
        // exported from; the name with its slash, the page count 3 and the list address came
        // through the file unchanged.
        QCOMPARE(
            scalar(QStringLiteral("SELECT name || '|' || dq || '|' || hy || '|' || bz || '|' || pagecount || "
                                  "'|' || tableurl FROM engine WHERE id=%1")
                       .arg(imported)),
            QVariant(QStringLiteral("Demo/new|5000|0|0|3|") + url("/list/jixie_(PAGENUM).html")));
        const Result<std::optional<EngineDefinition>> definition =
            data_->store().engines().loadDefinition(imported);
        QVERIFY(definition && *definition);
        QCOMPARE((*definition)->templateOf(CompanyField::Name), kNameTemplate);
    }

    void importIntoARootDoesNothing() {
        auto w = openWindow(0, kSortRegion);
        QVERIFY(w);
        const int before = scalar(QStringLiteral("SELECT COUNT(*) FROM engine")).toInt();
        // A path that does not exist: should the command ask for a file after all, it would get a
        // name it cannot read, and the counter below would show the request.
        fileAnswer_ = QStringLiteral("/nonexistent/never-read.cpt");
        QAction* importList = MenuCommand(*w, Q("分类(&S)"), Q("导入引擎列表(&I)"));
        QVERIFY(importList);
        importList->trigger();
        QCOMPARE(fileDialogs_, 0);
        QVERIFY(messages_.isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM engine")).toInt(), before);
    }

    void pastedOnTheKeywordPageAsAKeywordEngine() {
        auto w = openWindow();
        QVERIFY(w);
        QToolButton* copy = toolButton(*w, Q("复制"));
        QToolButton* paste = toolButton(*w, Q("粘贴"));
        QVERIFY(copy && paste);
        QVERIFY(!paste->isEnabled());  // nothing copied yet
        QTableView* view = viewOf(*w, &w->categoryList());
        ClickCell(view, view->model()->index(0, EngineListModel::kColName));
        QVERIFY(copy->isEnabled());
        const int source = w->categoryList().engine(0).ID;
        QTest::mouseClick(copy, Qt::LeftButton);
        // Copying keeps the engine's id, and having one is what enables the paste button checked
        // on the next line.
        QCOMPARE(w->engineCommands().copiedEngine(), source);
        QVERIFY(paste->isEnabled());

        QTabBar* bar = w->pages()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(TfrmMain::kKeywordTab).center());
        const int keywordEngines = w->keywordList().count();
        QTest::mouseClick(paste, Qt::LeftButton);
        QVERIFY2(messages_.isEmpty(), qPrintable(texts().join(QLatin1Char('|'))));
        QCOMPARE(w->keywordList().count(), keywordEngines + 1);
        // The count taken before the paste is the index of the row added after it, as the copy is
        // placed at the end.
        const int copyId = w->keywordList().engine(keywordEngines).ID;
        // bz has become 1 because the paste took place on the keyword page. The page count is 0
        // here, unlike a keyword engine made in the editor, which stores 1. The region 9000 and
        // the name are those of the source, and zdy is 1.
        QCOMPARE(
            scalar(QStringLiteral("SELECT bz || '|' || pagecount || '|' || dq || '|' || zdy || '|' || name "
                                  "FROM engine WHERE id=%1")
                       .arg(copyId)),
            QVariant(QStringLiteral("1|0|9000|1|") +
                     QString::fromStdString(w->categoryList().engine(0).NAME)));
        // The buffer stays: the same engine can be pasted again.
        QTest::mouseClick(paste, Qt::LeftButton);
        QCOMPARE(w->keywordList().count(), keywordEngines + 2);
    }
};

// Creates the QApplication the widgets need and runs the private slots in the order they are
// declared. The .moc file is included after it because a Q_OBJECT class declared in a .cpp file
// needs its generated code compiled in the same unit.
QTEST_MAIN(EngineAuthoringUiTest)
#include "engineauthoring_ui_test.moc"
