// The template wizard's window "添加引擎向导" on the real widgets (offscreen), driven as a user would:
// from the engine editor's "向导(&X)" against the demo site's directory under /yp/, "确定(&C)" with
// and without an analysis, the warnings, "手工输入" asked from the wizard's thread, and closing during
// a slow download. End to end: the proposal, saved unchanged from the main window's editor, crawls the
// category.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "authoring/categorytree.h"
#include "authoring/ui/categorytreecontroller.h"
#include "authoring/ui/engineeditor.h"
#include "authoring/ui/templatewizarddialog.h"
#include "crawl/crawler.h"
#include "crawl/enginelist.h"
#include "crawl/match.h"
#include "demo-site/demo_site.h"
#include "fetch/fetch.h"
#include "shell/ui/mainwindow.h"
#include "store/settings.h"
#include "support/demo_data.h"
#include "support/editor_driver.h"
#include "support/raw_http_server.h"
#include "support/widget_driver.h"
#include "widgets/messagebox.h"

using namespace torvane;
using testing::Child;
using testing::ClickButton;
using testing::MenuCommand;
using testing::TemplateShown;
using testing::TypeInto;
using testing::WaitFor;
using testing::WhenModal;

namespace {

// Decodes a literal as UTF-8. The captions and log lines passed through it are compared whole, so
// the ampersand of a shortcut and the full-width punctuation must be typed just as the window
// shows them.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

QString S(const std::string& s) {
    return QString::fromStdString(s);
}

// A company page template cut as the crawl cuts it.
QString Cut(const std::string& page, const QString& pattern, CompanyField field) {
    // The width comes from FieldInfo for the field asked, not from a number in the test, so a
    // name, a telephone and an address are each cut with their own limit.
    return S(GetMatch(page, pattern.toStdString(), static_cast<std::size_t>(FieldInfo(field).cutWidth)));
}

}  // namespace

// One demo site serves all tests, while init() gives each test a new data folder and an empty
// message list. The tests share a pattern: WhenModal() is given a handler first, then the button
// that opens the modal window is clicked. That click returns only after the handler has closed the
// window, so results leave the handler through captured locals and are checked after the click.
class TemplateWizardUiTest : public QObject {
    Q_OBJECT

private:
    // Lives from initTestCase() to cleanupTestCase(); each data folder is built from it.
    std::unique_ptr<demo::DemoSite> site_;
    std::unique_ptr<testing::DemoDataFolder> data_;
    // Filled by the hook set in initTestCase() and emptied by init(), so a test can compare the
    // whole list with what it expects.
    QStringList messages_;
    // Not owned: taken from site_'s directory, so it must not be used once site_ is gone.
    const demo::Category* category_ = nullptr;

    std::string base() const { return site_->BaseUrl(); }
    QString typedAddress() const { return QString::fromStdString(base() + category_->ListPath(1)); }

    // The editor of a stored demo engine, on screen, its "向导(&X)" connected as the main window does.
    std::unique_ptr<EngineEditor> openEditor() {
        // Picks the smallest id with bz=0, so the tests that call this work on the same engine of
        // their fresh data folder.
        EngineEditor::Opening opening;
        opening.newEngine = false;
        opening.page = EnginePage::Category;
        opening.engineId = testing::ScalarOn(data_->folder().mainFile(),
                                             QStringLiteral("SELECT MIN(id) FROM engine WHERE bz=0"))
                               .toInt();
        auto editor = std::make_unique<EngineEditor>(data_->app(), opening);
        // QVERIFY cannot be used in a function that returns a value, because it leaves with a bare
        // return. A load error is therefore handed on as null, and callers must check the pointer
        // before using it.
        if (!editor->loadError().isEmpty())
            return nullptr;
        // The lambda reads data_ when the button is clicked, so an editor must not outlive the
        // data folder. The tests keep the editor in a local, which is destroyed before cleanup()
        // resets data_.
        editor->setWizard([this](EngineEditor& e) { RunTemplateWizard(data_->app(), e); });
        editor->show();
        return editor;
    }

    // A snapshot for "nothing changed" checks: taken before the wizard opens and compared after it
    // closes. The comparison is the defaulted one, so a member added here is compared too. The
    // page count is not part of it; withoutAnalysis() compares that separately.
    struct EditorFields {
        QString listUrl, listTemplate;
        QStringList templates;
        bool operator==(const EditorFields&) const = default;
    };
    static EditorFields fieldsOf(EngineEditor& editor) {
        EditorFields f{Child<QLineEdit>(&editor, "edtStartUrl")->text(),
                       Child<QLineEdit>(&editor, "edtXXURL")->text(),
                       {}};
        auto* list = Child<QTableWidget>(&editor, "lstCom");
        // Column 2 holds the template text. Rows with an empty template are kept as well, so the
        // lists differ even when a template only moves to another row.
        for (int row = 0; row < list->rowCount(); ++row)
            f.templates << list->item(row, 2)->text();
        return f;
    }

    // Types the address into the wizard, presses "浏览" and waits for the run to end; the log lines.
    static QStringList browse(TemplateWizardDialog* wizard, const QString& address) {
        // The spy is made before the click, so an end signalled early is not missed. On failure a
        // marker line is returned in place of the log: the callers' checks for expected lines then
        // fail and most of them print the marker as the reason.
        TypeInto(Child<QLineEdit>(wizard, "edtUrl"), address);
        QSignalSpy finished(wizard, &TemplateWizardDialog::browseFinished);
        if (!ClickButton(wizard, Q("浏览")))
            return {QStringLiteral("<no 浏览>")};
        if (!finished.wait(60000))
            return {QStringLiteral("<no end>")};
        return Child<QPlainTextEdit>(wizard, "mmoLog")->toPlainText().split(QLatin1Char('\n'));
    }

private slots:
    void initTestCase() {
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The address
        // is known only once the site has started.
        demo::DemoSiteOptions o;
        o.port = 0;
        site_ = std::make_unique<demo::DemoSite>(o);
        QVERIFY(site_->Start());
        // Keeps a proxy configured in the environment from taking the requests meant for the
        // loopback servers. It has to be set before the first download.
        qputenv("no_proxy", "127.0.0.1,localhost");
        // There is no break, so with several categories of this kind the last one is used.
        for (const demo::Category& c : site_->directory().categories())
            if (c.kind == demo::CategoryKind::RealDirectory)
                category_ = &c;
        QVERIFY(category_);
        // The wizard's verification compares list pages 1 and 3, as manualNextPageAddress() shows,
        // so the category needs a third page.
        QVERIFY(category_->PageCount() >= 3);
        // Answers each message with true at once, so no box is left waiting for a user while a
        // test runs.
        SetMessageBoxHook([this](MessageKind, const QString& text) {
            messages_ << text;
            return true;
        });
    }
    void init() {
        data_ = std::make_unique<testing::DemoDataFolder>(*site_);
        QVERIFY(data_->ok());
        // Switched off in two places: in the store, and in the settings the app has already
        // loaded. Changing only the store would leave the old value in memory, and changing only
        // the memory would leave it to be read again.
        QVERIFY(WriteXTCS(data_->store().settings(), QStringLiteral("AutoGJTX"), QStringLiteral("0")).ok());
        data_->app().settings().autoGJTX = false;
        // Cleared last, so a message raised while the folder is being built does not count against
        // the test.
        messages_.clear();
    }
    // The editors and the main window are locals of the test functions and are gone by now; they
    // were built on data_'s app and must go first.
    void cleanup() { data_.reset(); }
    void cleanupTestCase() {
        // The hook captures this, so it is taken out before the test object goes away.
        SetMessageBoxHook({});
        site_->Stop();
    }

    // "确定(&C)" before any analysis finds nothing, so it writes nothing: a working engine keeps its
    // addresses, list template and field templates; closing the window changes nothing either.
    void withoutAnalysis_data() {
        // Both rows expect the same outcome; only the way of leaving the window differs.
        QTest::addColumn<bool>("confirm");
        QTest::newRow("确定 keeps the fields") << true;
        QTest::newRow("closing keeps them") << false;
    }
    void withoutAnalysis() {
        QFETCH(bool, confirm);
        auto editor = openEditor();
        QVERIFY(editor);
        const EditorFields before = fieldsOf(*editor);
        const QString pageCount = Child<QLineEdit>(editor.get(), "edtPagecount")->text();
        // Guards against an empty proof: with fields that were blank from the start, a wizard that
        // cleared them would pass the comparison below.
        QVERIFY(!before.listUrl.isEmpty() && !before.listTemplate.isEmpty());
        QVERIFY(!before.templates.join(QString()).isEmpty());
        // A failed QVERIFY inside the handler leaves only the handler, not the test. The flag also
        // shows that the handler ran at all, which a click that opened nothing would otherwise
        // hide.
        bool opened = false;
        WhenModal<TemplateWizardDialog>([&](TemplateWizardDialog* wizard) {
            opened = wizard->windowTitle() == Q("添加引擎向导");
            if (confirm)
                QVERIFY(ClickButton(wizard, Q("确定(&C)")));
            else
                QTest::keyClick(wizard, Qt::Key_Escape);
        });
        QVERIFY(ClickButton(editor.get(), Q("向导(&X)")));
        QVERIFY(opened);
        QVERIFY(fieldsOf(*editor) == before);
        QCOMPARE(Child<QLineEdit>(editor.get(), "edtPagecount")->text(), pageCount);
        QVERIFY(messages_.isEmpty());
    }

    // Return in "网址：" starts "浏览", as the button does.
    void returnInTheAddressStartsBrowsing() {
        auto editor = openEditor();
        QVERIFY(editor);
        QStringList log;
        WhenModal<TemplateWizardDialog>([&](TemplateWizardDialog* wizard) {
            auto* address = Child<QLineEdit>(wizard, "edtUrl");
            TypeInto(address, typedAddress());
            QSignalSpy finished(wizard, &TemplateWizardDialog::browseFinished);
            QTest::keyClick(address, Qt::Key_Return);
            QVERIFY(finished.wait(60000));
            // In a dialog, Return may also press a default button. The window must still be open
            // after the run, so the key started the browsing and did not confirm or close.
            QVERIFY(wizard->isVisible());
            log = Child<QPlainTextEdit>(wizard, "mmoLog")->toPlainText().split(QLatin1Char('\n'));
        });
        QVERIFY(ClickButton(editor.get(), Q("向导(&X)")));
        QVERIFY2(log.contains(Q("企业列表模板及企业页面模板验证成功!")),
                 qPrintable(log.join(QLatin1Char('\n'))));
    }

    // "浏览" with nothing but blanks typed warns and starts nothing.
    void browseWithoutAddressWarns() {
        auto editor = openEditor();
        QVERIFY(editor);
        // Set by the last statement of the handler, so it stays false if the window never opened
        // or if a check in the handler failed on the way.
        bool checked = false;
        WhenModal<TemplateWizardDialog>([&](TemplateWizardDialog* wizard) {
            TypeInto(Child<QLineEdit>(wizard, "edtUrl"), QStringLiteral("   "));
            QVERIFY(ClickButton(wizard, Q("浏览")));
            QCOMPARE(messages_, QStringList{Q("请先输入网址")});
            // Three signs that no run was started: no running thread, an empty log and a button
            // that can still be pressed.
            QVERIFY(!wizard->running());
            QCOMPARE(Child<QPlainTextEdit>(wizard, "mmoLog")->toPlainText(), QString());
            QVERIFY(Child<QPushButton>(wizard, "btnBrowser")->isEnabled());
            checked = true;
        });
        QVERIFY(ClickButton(editor.get(), Q("向导(&X)")));
        QVERIFY(checked);
    }

    // The wizard on a demo list page: the log in order, then "确定(&C)" fills the editor with templates
    // that page the category from its first page and cut its company pages.
    void browseFillsTheLogAndConfirmFillsTheEditor() {
        auto editor = openEditor();
        QVERIFY(editor);
        QStringList log;
        bool duringRun = false;
        WhenModal<TemplateWizardDialog>([&](TemplateWizardDialog* wizard) {
            TypeInto(Child<QLineEdit>(wizard, "edtUrl"), typedAddress());
            QSignalSpy finished(wizard, &TemplateWizardDialog::browseFinished);
            QVERIFY(ClickButton(wizard, Q("浏览")));
            // The run is off the window thread: the window answers while "浏览" waits.
            duringRun = wizard->running() && !Child<QPushButton>(wizard, "btnBrowser")->isEnabled() &&
                        wizard->cursor().shape() == Qt::WaitCursor;
            QVERIFY(finished.wait(60000));
            // The end of the run must undo what its start did: button enabled again, normal
            // cursor, progress bar hidden.
            QVERIFY(Child<QPushButton>(wizard, "btnBrowser")->isEnabled());
            QCOMPARE(wizard->cursor().shape(), Qt::ArrowCursor);
            QVERIFY(!Child<QProgressBar>(wizard, "ProgressBar1")->isVisible());
            log = Child<QPlainTextEdit>(wizard, "mmoLog")->toPlainText().split(QLatin1Char('\n'));
            QVERIFY(ClickButton(wizard, Q("确定(&C)")));
        });
        QVERIFY(ClickButton(editor.get(), Q("向导(&X)")));
        QVERIFY(duringRun);

        // The question mark is escaped because it belongs to the address, and the group takes the
        // company's number: show.asp?id=101 gives 101.
        const QString listTemplate = QStringLiteral("show.asp\\?id=(\\d+)");
        // The pager counts companies, not pages, with 20 to a page. Replacing PAGENUM gives
        // start=0 for page 1, start=20 for page 2 and start=40 for page 3, so the first page is
        // covered although its typed address need not have this form.
        const QString listUrl = QString::fromStdString(base() + "/yp/list.asp?cat=" + category_->slug) +
                                QStringLiteral("&start=<((PAGENUM)-1)*20>");
        const QStringList steps = {
            Q("正在下载页面..."),
            Q("下载页面完成!"),
            Q("正在分析分类页面,请稍候...!"),
            Q("分析页面分析完成!"),
            Q("正在分析企业页面模板,请稍候..."),
            Q("企业页面模板分析成功:") + listTemplate,
            Q("正在分析企业列表模板,请稍候..."),
            Q("企业列表模板分析成功:") + listUrl,
            Q("正在验证企业列表模板及企业页面模板,请稍候..."),
            Q("企业列表模板及企业页面模板验证成功!"),
            Q("正在分析企业信息采集模板..."),
        };
        // Only the first eleven lines are compared in order. The lines for the single fields
        // follow them and are left free, except that the closing line must be present.
        QVERIFY2(log.mid(0, steps.size()) == steps, qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY2(log.contains(Q("模板匹配完成!")), qPrintable(log.join(QLatin1Char('\n'))));

        QCOMPARE(Child<QLineEdit>(editor.get(), "edtStartUrl")->text(), listUrl);
        QCOMPARE(Child<QLineEdit>(editor.get(), "edtXXURL")->text(), listTemplate);
        // The page count the pager shows goes with the list-page addresses.
        QCOMPARE(Child<QLineEdit>(editor.get(), "edtPagecount")->text(),
                 QString::number(category_->PageCount()));
        // Runs over all companies of the category, not just those the wizard may have looked at,
        // so a template that fits only its sample page fails here.
        for (int id : category_->companyIds) {
            const demo::Company& c = *site_->directory().Find(id);
            const std::string page = site_->PageText(c.PagePath());
            QCOMPARE(Cut(page, TemplateShown(*editor, Q("公司名称")), CompanyField::Name), S(c.name));
            QCOMPARE(Cut(page, TemplateShown(*editor, Q("联系电话")), CompanyField::Tel), S(c.tel));
            QCOMPARE(Cut(page, TemplateShown(*editor, Q("地址")), CompanyField::Address), S(c.address));
        }
        QVERIFY(messages_.isEmpty());
    }

    // A list page without a next-page link: "手工输入" is asked from the wizard's thread, refuses an
    // empty address, and the address given becomes list page 2. "调试模式" logs the links' texts,
    // "启用Referer支持" fetches the page by the socket path.
    void manualNextPageAddress_data() {
        QTest::addColumn<bool>("boxes");
        QTest::newRow("plain") << false;
        QTest::newRow("调试模式 and 启用Referer支持") << true;
    }
    void manualNextPageAddress() {
        QFETCH(bool, boxes);
        // Two company links and nothing that leads to a second page, which is what makes the
        // wizard ask for the address.
        const std::string list =
            "<html><body><a href=\"show.asp?id=101\">甲乙汽车配件有限公司</a><br>"
            "<a href=\"show.asp?id=207\">丙丁汽车配件有限公司</a></body></html>";
        // The handler writes the requests while the server runs and the test reads them on its own
        // thread, hence the lock on both sides. Both objects are declared before the server, so
        // they are destroyed after it.
        std::mutex heads;
        std::vector<std::string> requests;
        testing::RawHttpServer server([&](testing::RawHttpServer::Exchange& x) {
            {
                const std::lock_guard<std::mutex> lock(heads);
                requests.push_back(x.head());
            }
            // Anything but the first list page is answered with status 200 and an empty body. The
            // downloads therefore succeed, and the run fails only when the pages are compared.
            const std::string body = x.target() == "/cat/list_1.html" ? list : std::string();
            // Content-Length counts bytes. body.size() is the length of the UTF-8 text, which is
            // larger than its number of characters here.
            x.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        });
        auto editor = openEditor();
        QVERIFY(editor);
        const EditorFields before = fieldsOf(*editor);
        QStringList log;
        bool asked = false;
        WhenModal<TemplateWizardDialog>([&](TemplateWizardDialog* wizard) {
            // Registered before browse() is called, because the input window appears while
            // browse() is waiting for the run to end.
            WhenModal<TfrmInput>(
                [&](TfrmInput* input) {
                    asked = input->windowTitle() == Q("手工输入");
                    auto* edit = Child<QLineEdit>(input, "edtPageUrl");
                    TypeInto(edit, QStringLiteral("  "));
                    QVERIFY(ClickButton(input, Q("确定(&O)")));
                    QCOMPARE(messages_, QStringList{Q("网址不能为空，请重新输入")});
                    QVERIFY(input->isVisible());
                    // Blanks around the address are dropped and it is resolved against the typed
                    // page: from /cat/list_1.html it becomes /cat/list_2.html. The number that
                    // differs between the two turns into PAGENUM in the list address expected
                    // below.
                    TypeInto(edit, QStringLiteral(" list_2.html "));
                    QVERIFY(ClickButton(input, Q("确定(&O)")));
                },
                true);
            // The boxes are ticked before the run starts, so that its first request is already
            // sent the chosen way.
            if (boxes) {
                QTest::mouseClick(Child<QCheckBox>(wizard, "CheckBox1"), Qt::LeftButton);
                QTest::mouseClick(Child<QCheckBox>(wizard, "CheckBox2"), Qt::LeftButton);
            }
            log = browse(wizard, QString::fromStdString(server.Url("/cat/list_1.html")));
            QVERIFY(ClickButton(wizard, Q("确定(&C)")));
        });
        QVERIFY(ClickButton(editor.get(), Q("向导(&X)")));
        QVERIFY(asked);
        {
            const std::lock_guard<std::mutex> lock(heads);
            // The first request is the one for the typed page. Its User-Agent line tells which of
            // the two download paths sent it.
            QVERIFY(!requests.empty());
            const std::string agent =
                std::string("User-Agent: ") + (boxes ? kSocketUserAgent : kDownloadUserAgent);
            QVERIFY2(requests.front().find(agent) != std::string::npos, requests.front().c_str());
        }
        // Compared with boxes rather than just required, so the line must also be absent when the
        // debug box is not ticked.
        QCOMPARE(log.contains(Q("甲乙汽车配件有限公司,show.asp?id=101,a")), boxes);
        const QString listUrl = QString::fromStdString(server.Url("/cat/list_(PAGENUM).html"));
        QVERIFY2(log.contains(Q("企业列表模板分析成功:") + listUrl), qPrintable(log.join(QLatin1Char('\n'))));
        // Pages 1 and 3 are not alike: the run ends there, and templates that were not borne out are
        // not proposed: "确定(&C)" leaves the editor as it was.
        QCOMPARE(log.last(), Q("企业列表模板及企业页面模板验证失败"));
        QVERIFY(!log.contains(Q("企业列表模板及企业页面模板验证成功!")));
        QVERIFY(fieldsOf(*editor) == before);
    }

    // Closing the window while a site is slow to answer cancels the download at once and leaves the
    // editor as it was.
    void closingDuringADownloadCancelsIt() {
        // Far longer than closing may take: the limit below is a third of it, 5000 ms, so a close
        // that waited for the answer would exceed it clearly.
        constexpr int kLatencyMs = 15000;
        demo::DemoSiteOptions o;
        o.port = 0;
        o.latencyMs = kLatencyMs;
        demo::DemoSite slow(o);
        QVERIFY(slow.Start());
        auto editor = openEditor();
        QVERIFY(editor);
        const EditorFields before = fieldsOf(*editor);
        bool downloading = false;
        // Stays -1 if the handler never gets as far as closing, and the check for a value of at
        // least 0 then fails.
        qint64 closingMs = -1;
        WhenModal<TemplateWizardDialog>([&](TemplateWizardDialog* wizard) {
            TypeInto(Child<QLineEdit>(wizard, "edtUrl"),
                     QString::fromStdString(slow.BaseUrl() + category_->ListPath(1)));
            QVERIFY(ClickButton(wizard, Q("浏览")));
            downloading = WaitFor([&] { return Child<QProgressBar>(wizard, "ProgressBar1")->isVisible(); });
            // The visible progress bar shows that the download has begun; the pause gives the
            // request time to reach the server and be held there.
            QTest::qWait(300);
            QElapsedTimer t;
            t.start();
            QTest::keyClick(wizard, Qt::Key_Escape);
            // The key click is handled before keyClick() returns, so this measures the whole
            // close, including the end of the run that is checked next.
            closingMs = t.elapsed();
            QVERIFY(!wizard->running());
            QVERIFY(!wizard->isVisible());
        });
        QVERIFY(ClickButton(editor.get(), Q("向导(&X)")));
        QVERIFY(downloading);
        QVERIFY2(closingMs >= 0 && closingMs < kLatencyMs / 3, qPrintable(QString::number(closingMs)));
        QVERIFY(fieldsOf(*editor) == before);
        slow.Stop();
    }

    // End to end from the main window: a new engine made by the wizard alone, saved unchanged, stores
    // the category's companies (the first list page's included) with their names, telephones and
    // addresses.
    void proposalCrawlsTheCategory() {
        auto w = std::make_unique<TfrmMain>(data_->app());
        w->show();
        const QModelIndex node = w->tree().model()->findNode(9000, kSortRegion);
        QVERIFY(node.isValid() && w->tree().selectNode(node));
        bool saved = false;
        // Two handlers, one inside the other: the menu command opens the editor, and the editor's
        // button opens the wizard. setWizard() is not called here, so this also tests the
        // connection the main window makes itself.
        WhenModal<EngineEditor>([&](EngineEditor* editor) {
            WhenModal<TemplateWizardDialog>([&](TemplateWizardDialog* wizard) {
                const QStringList log = browse(wizard, typedAddress());
                QVERIFY2(log.contains(Q("模板匹配完成!")), qPrintable(log.join(QLatin1Char('\n'))));
                QVERIFY(ClickButton(wizard, Q("确定(&C)")));
            });
            QVERIFY(ClickButton(editor, Q("向导(&X)")));
            // The page count came with the proposal.
            QCOMPARE(Child<QLineEdit>(editor, "edtPagecount")->text(),
                     QString::number(category_->PageCount()));
            // Only the name and edtStart are typed. The addresses, the templates and the page
            // count stay as the wizard left them.
            TypeInto(Child<QLineEdit>(editor, "edtName"), QStringLiteral("wizard"));
            TypeInto(Child<QLineEdit>(editor, "edtStart"), QStringLiteral("0"));
            QVERIFY(ClickButton(editor, Q("确定(&O)")));
            // An editor that refuses to save stays open. The check after the menu command then
            // prints the collected messages, which hold the reason.
            saved = !editor->isVisible();
        });
        QAction* newEngine = MenuCommand(*w, Q("引擎(&L)"), Q("新建引擎(&N)"));
        QVERIFY(newEngine);
        newEngine->trigger();
        QVERIFY2(saved, qPrintable(messages_.join(QLatin1Char('|'))));
        // The engine just saved is expected at the end of the list; the name check that follows
        // confirms it is the right one.
        const int id = w->categoryList().engine(w->categoryList().count() - 1).ID;
        QCOMPARE(QString::fromStdString(w->categoryList().engine(w->categoryList().count() - 1).NAME),
                 QStringLiteral("wizard"));

        QVERIFY(ClickButton(w.get(), Q("开始搜索(&B)")));
        // Both waits come before the store is read, so that no thread is still working on a
        // company when the results are counted.
        w->crawler().waitForSearchEnd();
        w->crawler().waitForThreads();
        CompanyFilter filter;
        // Limits the result to the new engine, so companies of the demo data's other engines
        // cannot make up for missing ones.
        filter.engineId = id;
        const Result<std::vector<Company>> stored =
            data_->store().companies().readPage(filter, IdBounds{}, false, 100000);
        QVERIFY(stored);
        // The pointers lead into stored, which is const and outlives the map. Companies with the
        // same name share one entry, so the size compared below is the number of distinct names.
        std::map<std::string, const Company*> byName;
        for (const Company& c : *stored)
            byName[c[CompanyField::Name]] = &c;
        QCOMPARE(byName.size(), category_->companyIds.size());
        for (int cid : category_->companyIds) {
            const demo::Company& c = *site_->directory().Find(cid);
            // Checked before the lookup below, because operator[] would insert a null pointer for
            // a missing name. With equal sizes and all names found, no foreign company can have
            // been stored either.
            QVERIFY2(byName.count(c.name), c.name.c_str());
            const Company& s = *byName[c.name];
            QCOMPARE(S(s[CompanyField::Tel]), S(c.tel));
            QCOMPARE(S(s[CompanyField::Address]), S(c.address));
        }
    }
};

// Supplies main() with a QApplication. The class with Q_OBJECT is declared in this .cpp, so its
// generated moc code is included after it.
QTEST_MAIN(TemplateWizardUiTest)
#include "templatewizard_ui_test.moc"
