// The embedded browser windows on Qt WebEngine (offscreen, no sandbox as root), against the demo
// site only: the cookie dialog "登录网站" opened from the engine editor captures the member cookie
// the demo login sets, and a search from the main window then reaches the members-only listing
// with it; the browser window "浏览器" puts "http://" in front of a bare address.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

#include "authoring/categorytree.h"
#include "authoring/ui/browsersession.h"
#include "authoring/ui/browserwindow.h"
#include "authoring/ui/categorytreecontroller.h"
#include "authoring/ui/enginecommands.h"
#include "authoring/ui/engineeditor.h"
#include "authoring/ui/sitelogindialog.h"
#include "crawl/crawler.h"
#include "crawl/enginelist.h"
#include "fetch/fetch.h"
#include "shell/ui/mainwindow.h"
#include "store/settings.h"
#include "support/demo_data.h"
#include "support/editor_driver.h"
#include "support/widget_driver.h"
#include "widgets/messagebox.h"

using namespace torvane;
using testing::Child;
using testing::ClickButton;
using testing::ClickTab;
using testing::MenuCommand;
using testing::TypeInto;
using testing::TypeTemplate;
using testing::WaitFor;
using testing::WhenModal;

namespace {

// Captions here are UTF-8 literals, so they are decoded explicitly before being compared with
// widget texts.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// Runs a script in a page and waits for it to finish.
void RunScript(QWebEnginePage* page, const QString& script) {
    // runJavaScript() returns at once and hands its result to the callback later, hence the flag
    // and the wait. A failed QVERIFY here returns from this helper but not from its caller. A page
    // load started by the script may still be running afterwards, so callers wait for that
    // themselves.
    bool done = false;
    page->runJavaScript(script, [&done](const QVariant&) { done = true; });
    QVERIFY(WaitFor([&] { return done; }));
}

}  // namespace

// One demo site serves the whole class, while each test gets its own data folder, so cookies and
// engines stored by one test are not found by the next.
class BrowserUiTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<demo::DemoSite> site_;
    std::unique_ptr<testing::DemoDataFolder> data_;
    // Texts of the message boxes shown since init(); the login test expects none.
    QStringList messages_;

    // The target starts with a slash and is joined straight to the base address.
    QString url(const std::string& target) const { return QString::fromStdString(site_->BaseUrl() + target); }

    // Shows a main window with the given region selected. It returns null when the window is not
    // exposed, the region is not in the tree or the selection is refused. QVERIFY cannot be used
    // in a function that returns a value, so the callers check the pointer.
    std::unique_ptr<TfrmMain> openWindow(int regionId) {
        auto w = std::make_unique<TfrmMain>(data_->app());
        w->show();
        const QModelIndex node = w->tree().model()->findNode(regionId, kSortRegion);
        if (!QTest::qWaitForWindowExposed(w.get()) || !node.isValid() || !w->tree().selectNode(node))
            return nullptr;
        return w;
    }

private slots:
    void initTestCase() {
        demo::DemoSiteOptions o;
        o.port = 0;
        site_ = std::make_unique<demo::DemoSite>(o);
        QVERIFY(site_->Start());
        // Keeps requests to the local site from being sent through a proxy configured in the
        // environment, so it is set before anything is fetched.
        qputenv("no_proxy", "127.0.0.1,localhost");
        // Replaces the boxes for the whole run: the text is recorded and the answer is true. The
        // hook captures this, so cleanupTestCase() takes it out again.
        SetMessageBoxHook([this](MessageKind, const QString& text) {
            messages_ << text;
            return true;
        });
    }
    void init() {
        data_ = std::make_unique<testing::DemoDataFolder>(*site_);
        QVERIFY(data_->ok());
        // The option is switched off both in the stored settings and in the settings object the
        // application already holds, so the two agree.
        QVERIFY(WriteXTCS(data_->store().settings(), QStringLiteral("AutoGJTX"), QStringLiteral("0")).ok());
        data_->app().settings().autoGJTX = false;
        messages_.clear();
    }
    void cleanup() { data_.reset(); }
    void cleanupTestCase() {
        SetMessageBoxHook({});
        site_->Stop();
    }

    void loginInTheCookieDialogReachesTheMembersListingWithASearch() {
        // The region has to exist before the window builds its tree, or openWindow() would not
        // find node 5000. Being new, it has no engines, so the one created below is alone in the
        // list.
        QVERIFY(data_->folder().execMain(
            QStringLiteral("INSERT INTO dqb (id, name, parentid) VALUES (5000, 'members', 9000)")));
        // Without the login the listing asks to log in.
        const FetchOptions crawlFetch =
            CrawlFetchOptions(data_->app().settings().searchTimeOut, 0, data_->path().toStdString());
        const std::string listing = site_->BaseUrl() + demo::MembersListPath(1);
        // An entry of the listing carries class="co"; its absence shows that the members' page is
        // closed before the login, so the later count can be put down to the cookie.
        QVERIFY(DownloadPage(listing, crawlFetch).find("class=\"co\"") == std::string::npos);

        auto w = openWindow(5000);
        QVERIFY(w);
        // A failed check inside a handler returns from that lambda alone. The flag is set after
        // the last login check, so the test itself also fails when the handler did not get that
        // far.
        bool loggedIn = false;
        // The handler is set up before the menu command is triggered, because trigger() does not
        // return until the editor has closed.
        WhenModal<EngineEditor>([&](EngineEditor* editor) {
            TypeTemplate(*editor, Q("公司名称"), QStringLiteral("<h1 class=\"name\">(.*?)</h1>"));
            ClickTab(Child<QTabWidget>(editor, "pgcTesk"), EngineEditor::kEngineTab);
            TypeInto(Child<QLineEdit>(editor, "edtName"), QStringLiteral("members"));
            TypeInto(Child<QLineEdit>(editor, "edtStartUrl"), url("/members/list_(PAGENUM).html"));
            // The lookbehind keeps the markup out of the match: from class="co" href="/a.html" the
            // expression yields /a.html.
            TypeInto(Child<QLineEdit>(editor, "edtXXURL"), QStringLiteral("(?<=class=\"co\" href=\")[^\"]+"));
            // Two pages, the same number that is counted by hand further down.
            TypeInto(Child<QLineEdit>(editor, "edtPagecount"), QStringLiteral("2"));
            TypeInto(Child<QLineEdit>(editor, "edtStart"), QStringLiteral("0"));
            // The cookie field stays hidden until there is a cookie to show; after the login it is
            // checked to be visible.
            QVERIFY(!Child<QPlainTextEdit>(editor, "edtCookie")->isVisible());

            WhenModal<TfrmCookies>([&](TfrmCookies* cookies) {
                QCOMPARE(cookies->windowTitle(), Q("登录网站"));
                TypeInto(Child<QLineEdit>(cookies, "edtUrl"), url("/login"));
                QVERIFY(ClickButton(cookies, Q("访问")));
                // The address is checked before loaded(), so that the finished load is the one of
                // the login page.
                QVERIFY(WaitFor([&] { return cookies->view()->url().path() == QStringLiteral("/login"); }));
                QVERIFY(WaitFor([&] { return cookies->loaded(); }));
                // Created after the login page has loaded and before the form is sent, so the
                // signal it waits for belongs to the submission.
                QSignalSpy loads(cookies->view(), &QWebEngineView::loadFinished);
                // The user fills in the form and submits it.
                RunScript(cookies->view()->page(),
                          QStringLiteral("document.getElementById('user').value='%1';"
                                         "document.getElementById('pass').value='%2';"
                                         "document.getElementById('login').click();")
                              .arg(QLatin1String(demo::kMemberName), QLatin1String(demo::kMemberPassword)));
                QVERIFY(loads.wait(20000));
                QVERIFY(cookies->view()->page()->title().contains(Q("登录成功")));
                BrowserSession* session = w->engineCommands().browserSession();
                // The cookie reaches the session asynchronously and may come later than the
                // finished page. It has to be there before the link is followed, since that step
                // captures it.
                QVERIFY(WaitFor([&] { return !session->cookieTextFor(QUrl(url("/login"))).isEmpty(); }));
                // Following the link to the listing captures the session's cookie.
                QSignalSpy captured(cookies, &TfrmCookies::captured);
                RunScript(cookies->view()->page(),
                          QStringLiteral("document.querySelector('a[href*=\"members\"]').click();"));
                QVERIFY(WaitFor([&] { return !cookies->capturedCookie().isEmpty(); }));
                // At least one capture is asked for, not an exact number, as several loads may
                // report the cookie.
                QVERIFY(captured.count() >= 1);
                loggedIn = true;
                cookies->close();
            });
            // The click returns after the login dialog has closed, so the flag and the cookie
            // field can be checked directly.
            QVERIFY(ClickButton(editor, Q("网站登录")));
            QVERIFY(loggedIn);
            auto* cookie = Child<QPlainTextEdit>(editor, "edtCookie");
            QVERIFY(cookie->isVisible());
            // The field holds exactly one name=value pair, without attributes such as path or
            // expiry.
            QCOMPARE(cookie->toPlainText(),
                     QStringLiteral("%1=%2").arg(QLatin1String(demo::kMemberCookieName),
                                                 QLatin1String(demo::kMemberCookieValue)));
            QVERIFY(ClickButton(editor, Q("确定(&O)")));
        });
        QAction* newEngine = MenuCommand(*w, Q("引擎(&L)"), Q("新建引擎(&N)"));
        QVERIFY(newEngine);
        newEngine->trigger();
        QVERIFY(loggedIn);
        QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QLatin1Char('|'))));
        QCOMPARE(w->categoryList().count(), 1);
        const int id = w->categoryList().engine(0).ID;

        // The login lives in the data folder's cookie file, which the crawl's fetches send.
        QFile file(data_->path() + QStringLiteral("/cookies.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(demo::kMemberCookieValue));
        // The expected number of companies is taken from the pages themselves. It is a long long
        // because QCOMPARE needs both sides to have the type the store's count returns.
        long long listed = 0;
        for (int page = 1; page <= 2; ++page) {
            // Uses the options made before the login, so the difference from the first download
            // comes from the stored cookie.
            const std::string html = DownloadPage(site_->BaseUrl() + demo::MembersListPath(page), crawlFetch);
            for (size_t at = html.find("class=\"co\""); at != std::string::npos;
                 at = html.find("class=\"co\"", at + 1))
                ++listed;
        }
        // Guards the comparison at the end: with a refused login both sides could be zero and
        // still be equal.
        QVERIFY(listed > 20);
        QVERIFY(ClickButton(w.get(), Q("开始搜索(&B)")));
        // Both waits come before the count, which could otherwise be taken while companies are
        // still being stored.
        w->crawler().waitForSearchEnd();
        w->crawler().waitForThreads();
        CompanyFilter filter;
        // Restricts the count to the new engine, so companies of other engines in the folder do
        // not matter.
        filter.engineId = id;
        const Result<long long> found = data_->store().companies().count(filter);
        QVERIFY(found);
        QCOMPARE(*found, listed);
    }

    // Escape closes the browser window and the login window, whether their address field or the page
    // they show has the focus.
    void escapeClosesTheBrowserWindows_data() {
        QTest::addColumn<bool>("login");
        QTest::addColumn<bool>("pageFocused");
        QTest::newRow("浏览器, address") << false << false;
        QTest::newRow("浏览器, page") << false << true;
        QTest::newRow("登录网站, address") << true << false;
        QTest::newRow("登录网站, page") << true << true;
    }
    void escapeClosesTheBrowserWindows() {
        QFETCH(bool, login);
        QFETCH(bool, pageFocused);
        // Declared before the window that refers to it, so it is destroyed after that window.
        BrowserSession session(data_->path());
        std::unique_ptr<QDialog> window;
        QWebEngineView* view = nullptr;
        QWidget* address = nullptr;
        if (login) {
            auto* cookies = new TfrmCookies(session);
            view = cookies->view();
            address = Child<QLineEdit>(cookies, "edtUrl");
            window.reset(cookies);
        } else {
            auto* browser = new TfrmBrowser(session);
            view = browser->view();
            address = browser->addressBox()->lineEdit();
            window.reset(browser);
        }
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        TypeInto(address, url("/"));
        QVERIFY(ClickButton(window.get(), login ? Q("访问") : Q("浏览")));
        QVERIFY(loaded.wait(20000));
        if (pageFocused) {
            // Qt WebEngine takes input through a child widget set as the view's focus proxy. The
            // click has to go there to reach the page; the view itself is the fallback.
            QWidget* page = view->focusProxy() ? view->focusProxy() : view;
            QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(20, 20));
            QVERIFY(WaitFor([&] { return view->hasFocus() || page->hasFocus(); }));
        } else {
            address->setFocus();
        }
        // The key goes to the widget that really has the focus, taking the same way as a key
        // pressed by a user.
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClick(focused, Qt::Key_Escape);
        // A key sent to a web page is first offered to the page in another process and comes back
        // later, so the window need not be closed when keyClick() returns.
        QVERIFY(WaitFor([&] { return !window->isVisible(); }, 5000));
        QCOMPARE(window->result(), int(QDialog::Rejected));
    }

    void browserWindowPutsHttpInFrontOfABareAddress() {
        auto w = openWindow(9000);
        QVERIFY(w);
        const QString hostPort = QString::fromStdString(site_->BaseUrl()).mid(7);
        bool browsed = false;
        WhenModal<TfrmBrowser>([&](TfrmBrowser* browser) {
            QCOMPARE(browser->windowTitle(), Q("浏览器"));
            QComboBox* box = browser->addressBox();
            // Typed with "HTTP://" in capitals, an address is visited as typed.
            const QString typed = QStringLiteral("HTTP://") + hostPort + QStringLiteral("/");
            TypeInto(box->lineEdit(), typed);
            QVERIFY(ClickButton(browser, Q("浏览")));
            // The list of addresses keeps the text as typed, although the page's own address below
            // has the scheme in lower case.
            QCOMPARE(box->itemText(0), typed);
            QVERIFY(WaitFor([&] { return browser->windowTitle().contains(Q("示例企业名录")); }));
            QCOMPARE(browser->view()->url().toString(), url("/"));
            QVERIFY(WaitFor([&] { return box->currentText() == url("/"); }));

            // A bare address gets "http://" in front.
            TypeInto(box->lineEdit(), hostPort + QStringLiteral("/login"));
            QVERIFY(ClickButton(browser, Q("浏览")));
            // The second visit adds an entry, and the text kept in it already has the prefix,
            // unlike what was typed.
            QCOMPARE(box->count(), 2);
            QCOMPARE(box->itemText(1), url("/login"));
            QVERIFY(WaitFor([&] { return browser->windowTitle().contains(Q("会员登录")); }));
            QCOMPARE(browser->view()->url().toString(), url("/login"));
            browsed = true;
        });
        QAction* command = MenuCommand(*w, Q("工具(&T)"), Q("浏览器(&B)..."));
        QVERIFY(command);
        command->trigger();
        QVERIFY(browsed);
    }
};

QTEST_MAIN(BrowserUiTest)
#include "browser_ui_test.moc"
