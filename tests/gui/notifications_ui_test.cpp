// The notice window, the floating progress strip, the tips window "小提示" and the connectivity
// indicator on the real widgets (offscreen), driven by clicks, drags and keys, on a clock the test
// advances. The indicator probes local test servers and refused ports on 127.0.0.1, never the
// internet.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include "shell/connectivity.h"
#include "shell/ui/connectivityindicator.h"
#include "shell/ui/mainwindow.h"
#include "shell/ui/notifications.h"
#include "shell/ui/progressstrip.h"
#include "shell/ui/tips.h"
#include "store/settings.h"
#include "support/manual_clock.h"
#include "support/test_context.h"
#include "util/deployment.h"
#include "widgets/messagebox.h"
#include "widgets/noticewindow.h"

namespace torvane {
namespace {

// The literals hold Chinese text in UTF-8; reading them as Latin-1 would garble them and no
// comparison would match.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// One message caught by the hook that init() installs, kept in order of arrival.
struct Message {
    MessageKind kind;
    QString text;
};

// A prober for the window tests that do not look at the network: nothing ever answers.
class SilentProber final : public Prober {
public:
    // The callback is dropped, so neither success nor failure is reported: the failure count
    // cannot rise and no offline notice disturbs the test.
    void probe(const QString&, std::function<void(bool, const QString&)>) override {}
};

// A local HTTP server for the probe: answers every request with 200, or, while refusing, drops
// each connection at once. Keeps the head of every request it answered.
class ProbeServer : public QObject {
public:
    ProbeServer() {
        // No port is given, so the system picks a free one; url() and port() read it back
        // afterwards.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The flag is read for each connection, so a test can switch the server between
                // two probes. A dropped connection leaves no entry in heads.
                if (!answering) {
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                // A request head may arrive in pieces, so each connection collects its bytes here
                // until the blank line. If "HEAD / HT" comes first, the handler returns and waits;
                // the piece that ends in the blank line triggers the reply. The disconnected
                // handler frees the buffer.
                auto* buffer = new QByteArray;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    heads << QString::fromLatin1(buffer->left(buffer->indexOf("\r\n\r\n")));
                    // A zero length and "Connection: close" make the reply complete without a
                    // body. disconnectFromHost() then closes only after the written bytes have
                    // gone out, whereas abort() would discard them.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    quint16 port() const { return server_.serverPort(); }

    bool answering = true;
    QStringList heads;

private:
    QTcpServer server_;
};

// An address on 127.0.0.1 where nothing listens.
QString RefusedUrl() {
    // Listening briefly yields a port number that was free; once it is closed, a connection to it
    // is refused at once, with no wait for a timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

// The top-level notices on screen.
QList<TfrmNotice*> Notices() {
    // Qt promises no order for top-level widgets, so callers rely on the count or on a single
    // entry. Hidden notices are left out.
    QList<TfrmNotice*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* n = qobject_cast<TfrmNotice*>(w); n && n->isVisible())
            out << n;
    return out;
}

// Opens the menu and clicks its item with that text, as a user does.
bool ClickMenuItem(QMenu* menu, const QString& text, QPoint at = QPoint(20, 20)) {
    // A menu or submenu that is already open is left where it is, and the position is then
    // ignored. The wait comes before the search because the item rectangles are needed for a menu
    // that is laid out and on screen.
    if (!menu->isVisible())
        menu->popup(at);
    if (!QTest::qWaitForWindowExposed(menu))
        return false;
    for (QAction* a : menu->actions()) {
        // The whole text must match, including the "&" of the shortcut and a leading space as in "
        // 日积月累(&T)". An unknown text returns false.
        if (a->text() != text)
            continue;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return true;
    }
    return false;
}

// Compares each channel separately and ignores alpha. With the default tolerance a channel of 240
// accepts 234 to 246, which allows for gradient pixels sampled a little way in from the edge.
bool Near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

// init() gives each test a fresh folder, but the host window is built by makeHost() inside the
// test, because settings, files or probe addresses often have to be in place first. The manual
// clock belongs to the class and is not set back between tests, so they only advance it by amounts
// and do not rely on its absolute time.
class NotificationsUiTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noticeSlidesStaysAndLeavesOnAClick_data();
    void noticeSlidesStaysAndLeavesOnAClick();
    void noticeGrowsForLongTextAndRunsItsLink();
    void stripTakesItsStoredPlace_data();
    void stripTakesItsStoredPlace();
    void stripIsDraggedRecolouredAndHiddenFromItsMenu();
    void stripShowsARefusedSave();
    void stripMirrorsTheProgressPanelsAndBringsBackTheWindow();
    void tipsShowTheFirstLineAfterTheLast();
    void tipsWithoutAFileStayEmpty();
    void indicatorGoesOfflineAtTheThirdFailedProbe();
    void probeGoesThroughTheProgramsProxy();
    void mainWindowCarriesTheIndicatorTheStripAndTheTips();

private:
    AppContext& app() { return folder_->app(); }
    // Two different markers keep a missing row apart from a failed read, so a test expecting "no
    // row" cannot pass on an error.
    QString stored(const char* name) {
        const Result<QString> v = ReadXTCS(app().store().settings(), QString::fromLatin1(name), U("<none>"));
        return v ? *v : U("<failed>");
    }
    void store(const char* name, const QString& value) {
        // A failing QVERIFY returns from this helper only: the test is marked as failed, but its
        // body runs on. The same goes for makeHost() and setProbeUrls().
        QVERIFY(WriteXTCS(app().store().settings(), QString::fromLatin1(name), value).ok());
    }
    // A main window stand-in: a view menu, a status bar with four panels, and the controller
    // hooked to them as the main window hooks it.
    void makeHost(Prober* prober) {
        host_ = std::make_unique<QMainWindow>();
        view_ = host_->menuBar()->addMenu(U("查看(&V)"));
        // The loop variable is a reference to the pointer, so the new labels land in panels_. The
        // status bar takes ownership of them, and the pointers are good only while host_ lives.
        for (auto*& panel : panels_) {
            panel = new QLabel;
            host_->statusBar()->addWidget(panel);
        }
        // Takes the app of the folder as it is open now, so setProbeUrls() and changes to the
        // settings belong before this. A null prober selects the program's own network probe.
        notices_ = new NotificationsController(app(), host_.get(), &clock_, prober);
        notices_->addViewActions(view_);
        notices_->attachStatusBar(host_->statusBar(), panels_);
        // Both lambdas read the members when called, so a test can set inTray_ after the host is
        // built.
        notices_->setTray([this] { return inTray_; }, [this] { ++restores_; });
        host_->show();
        QVERIFY(QTest::qWaitForWindowExposed(host_.get()));
    }
    // Points the probe of the folder's deployment at the addresses and opens the folder again.
    void setProbeUrls(const QStringList& urls) {
        // The folder is closed first because an open one has already read its deployment. The
        // block below ends the life of the QSettings object, which writes the file out before
        // open() reads it again.
        folder_->close();
        {
            QSettings ini(folder_->file(DeploymentFileName()), QSettings::IniFormat);
            ini.setValue(QStringLiteral("deployment/ProbeUrls"), urls);
        }
        QVERIFY(folder_->open());
    }
    ProgressStrip& strip() { return notices_->strip(); }
    QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }

    // The folder is declared before the host, so even without cleanup() the host would be
    // destroyed first.
    std::unique_ptr<testing::TestFolder> folder_;
    testing::ManualClock clock_;
    SilentProber silent_;
    std::unique_ptr<QMainWindow> host_;
    QMenu* view_ = nullptr;
    QLabel* panels_[4] = {};
    NotificationsController* notices_ = nullptr;
    bool inTray_ = false;
    int restores_ = 0;
    QList<Message> messages_;
};

void NotificationsUiTest::init() {
    folder_ = std::make_unique<testing::TestFolder>();
    QVERIFY(folder_->installed());
    QVERIFY2(folder_->open(), qPrintable(folder_->lastStartup().message));
    messages_.clear();
    inTray_ = false;
    restores_ = 0;
    // Messages go into a list, so a test can check the text shown or, with an empty list, that
    // nothing was reported.
    SetMessageBoxHook([this](MessageKind kind, const QString& text) {
        messages_.append({kind, text});
        return true;
    });
}

void NotificationsUiTest::cleanup() {
    // The hook captures this object, so it is taken out first. The host goes before the folder
    // because its controller refers to the folder's app. Notices are top-level windows that may
    // outlast a failed test, so the visible ones are deleted by hand.
    SetMessageBoxHook({});
    host_.reset();
    notices_ = nullptr;
    for (TfrmNotice* n : Notices())
        delete n;
    folder_.reset();
}

void NotificationsUiTest::noticeSlidesStaysAndLeavesOnAClick_data() {
    // Values in each row must follow the order of these columns. The number is the kind passed to
    // ShowNotice(), the colour the one expected at the right end of the gradient.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("right");
    QTest::newRow("error") << 0 << U("错误") << QColor(0xF0, 0x80, 0x80);
    QTest::newRow("hint") << 1 << U("提示") << QColor(0x80, 0xE0, 0xF0);
    QTest::newRow("warning") << 2 << U("警告") << QColor(0xE0, 0xF0, 0x80);
}

void NotificationsUiTest::noticeSlidesStaysAndLeavesOnAClick() {
    QFETCH(int, kind);
    QFETCH(QString, label);
    QFETCH(QColor, right);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Built from y and height because QRect::bottom() is one less: for an area 600 high starting
    // at 0 it gives 599, while this is 600.
    const int workBottom = work.y() + work.height();
    // The notice deletes itself after sliding out; the QPointer then turns null, which the last
    // check waits for.
    QPointer<TfrmNotice> notice = ShowNotice(U("您的网络连接已经断开"), kind, 5, {}, &clock_);
    QVERIFY(QTest::qWaitForWindowExposed(notice.data()));
    QCOMPARE(notice->kindLabel()->text(), label);
    QCOMPARE(notice->width(), 231);
    // It starts just below the work area, right-aligned, without taking the focus.
    QCOMPARE(notice->geometry().topLeft(), QPoint(work.x() + work.width() - 231, workBottom - 1));
    QVERIFY(QApplication::activeWindow() != notice);

    // One 15 ms step lifts the notice by one pixel, from 599 to 598 in that example. The 400 ms
    // that follow bring the total to 415 ms, enough to finish the slide.
    clock_.advance(15);
    QCOMPARE(notice->y(), workBottom - 2);
    clock_.advance(400);
    QVERIFY(notice->y() + notice->height() <= workBottom);
    // The steps need not end exactly on the edge: with a work area ending at 600, the notice may
    // end anywhere from 591 to 600.
    QVERIFY(notice->y() + notice->height() > workBottom - 10);
    const QPoint in = notice->pos();
    // 4000 ms is shorter than the five-second stay, so any movement here would be wrong.
    clock_.advance(4000);
    QCOMPARE(notice->pos(), in);  // it stays

    // The gradient from white at the left to the kind's colour at the right, in a grey frame.
    const QImage image = notice->grab().toImage();
    // Column 0 is the frame. Columns 2 and width − 3 lie equally far in from both sides: 2 and 228
    // for a width of 231.
    const int y = image.height() - 4;
    QCOMPARE(QColor(image.pixel(0, y)), QColor(77, 77, 77));
    QCOMPARE(QColor(image.pixel(image.width() / 2, 0)), QColor(77, 77, 77));
    QVERIFY(Near(image.pixel(2, y), Qt::white));
    QVERIFY2(Near(image.pixel(image.width() - 3, y), right),
             qPrintable(QColor(image.pixel(image.width() - 3, y)).name()));

    // A click on the text ends the stay: it slides down and is gone.
    QTest::mouseClick(notice->textLabel(), Qt::LeftButton);
    clock_.advance(15);
    QVERIFY(notice->y() > in.y());
    clock_.advance(2000);
    // QTRY_VERIFY runs the event loop, which a deferred deletion needs; advancing the manual clock
    // alone does not do that.
    QTRY_VERIFY(notice.isNull());
}

void NotificationsUiTest::noticeGrowsForLongTextAndRunsItsLink() {
    // Serves as the height to compare with, and shows that without a callback there is no link
    // label.
    QPointer<TfrmNotice> shortOne = ShowNotice(U("该数据还未收藏!"), 1, 5, {}, &clock_);
    QString longText;
    for (int i = 0; i < 12; ++i)
        longText += U("新版本增加了搜索提示栏和网络状态检测。");
    int opened = 0;
    QPointer<TfrmNotice> longOne = ShowNotice(
        longText, 1, 15, [&] { ++opened; }, &clock_);
    QVERIFY(QTest::qWaitForWindowExposed(longOne.data()));
    QVERIFY(longOne->height() > shortOne->height() + 40);
    // Word wrap makes the height depend on the width; a label lower than its heightForWidth()
    // would cut off the last lines.
    QVERIFY(longOne->textLabel()->height() >= longOne->textLabel()->heightForWidth(200));
    QVERIFY(!shortOne->linkLabel());
    QLabel* link = longOne->linkLabel();
    QVERIFY(link);
    QVERIFY(link->text().contains(U("点击查看新功能提示")));
    QCOMPARE(link->y(), longOne->textLabel()->geometry().bottom() + 1);

    // 1500 ms is enough for both to slide in, yet well inside the short notice's five seconds.
    clock_.advance(1500);
    QCOMPARE(longOne->motion().phase(), NoticeMotion::Phase::Staying);
    QVERIFY(longOne->geometry().bottom() <
            QGuiApplication::primaryScreen()->availableGeometry().bottom() + 1);
    // The link opens what it stands for and ends the stay.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(10, link->height() / 2));
    QCOMPARE(opened, 1);
    QCOMPARE(longOne->motion().phase(), NoticeMotion::Phase::SlidingOut);
    // The short one keeps its own time.
    QCOMPARE(shortOne->motion().phase(), NoticeMotion::Phase::Staying);
    // By now 6500 ms have passed. That covers the short notice's whole run, but not the long one's
    // 15 seconds, so its going shows that the click on the link ended the stay.
    clock_.advance(5000);
    QTRY_VERIFY(longOne.isNull() && shortOne.isNull());
}

void NotificationsUiTest::stripTakesItsStoredPlace_data() {
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("colour");  // empty: no row
    QTest::addColumn<QPoint>("expected");
    QTest::addColumn<QColor>("expectedColour");
    const QRect s = screen();
    // Places are worked out from the real screen. With a width of 800 the default is x = 800 − 212
    // − 20 = 568, y = 10.
    const QPoint byDefault(s.width() - 212 - 20, 10);
    const QString tooHigh = QString::number(s.height() + 3920);  // 5000 on a 1080-pixel screen
    QTest::newRow("all stored") << U("100") << U("200") << U("#ff0000") << QPoint(100, 200)
                                << QColor(Qt::red);
    QTest::newRow("colour by name") << U("100") << U("200") << U("blue") << QPoint(100, 200)
                                    << QColor(Qt::blue);
    // A top off the screen is dropped for the initial 10 and not pulled back to the edge, while
    // the stored left still counts.
    QTest::newRow("top beyond the screen keeps the initial top")
        << U("100") << tooHigh << U("#ff0000") << QPoint(100, 10) << QColor(Qt::red);
    // The colour decides whether the stored place is used: without a valid one, the left of 100
    // and top of 200 are ignored too.
    QTest::newRow("first time: no colour, defaults")
        << U("100") << U("200") << QString() << byDefault << QColor(Qt::white);
    QTest::newRow("not a colour: defaults")
        << U("100") << U("200") << U("no-such-colour") << byDefault << QColor(Qt::white);
    // A left too far over is pulled back: on a screen 800 wide, 795 becomes 800 − 212 = 588.
    QTest::newRow("near the right edge: fully on screen")
        << QString::number(s.width() - 5) << U("30") << U("white") << QPoint(s.width() - 212, 30)
        << QColor(Qt::white);
}

void NotificationsUiTest::stripTakesItsStoredPlace() {
    QFETCH(QString, left);
    QFETCH(QString, top);
    QFETCH(QString, colour);
    QFETCH(QPoint, expected);
    QFETCH(QColor, expectedColour);
    store("tipleft", left);
    store("tipTop", top);
    // An empty value means that no row is written at all, which is the state of a first start, not
    // a row with empty text.
    if (!colour.isEmpty())
        store("fontcolor", colour);
    makeHost(&silent_);
    QVERIFY(!strip().isVisible());
    QVERIFY(ClickMenuItem(view_, U("显示搜索提示栏")));
    QVERIFY(QTest::qWaitForWindowExposed(&strip()));
    QCOMPARE(strip().size(), QSize(212, 21));
    QCOMPARE(strip().pos(), expected);
    QCOMPARE(strip().captionLabel()->palette().color(QPalette::WindowText), expectedColour);
    QCOMPARE(strip().caption(), U("已搜索:0  搜索用时:0:0:0"));
    QVERIFY(notices_->stripAction()->isChecked());
    QVERIFY(strip().windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(messages_.isEmpty());
}

void NotificationsUiTest::stripIsDraggedRecolouredAndHiddenFromItsMenu() {
    makeHost(&silent_);
    QVERIFY(ClickMenuItem(view_, U("显示搜索提示栏")));
    QVERIFY(QTest::qWaitForWindowExposed(&strip()));
    const QPoint start = strip().pos();

    // Dragging the caption moves the strip.
    QWidget* s = &strip();
    const QPoint grip(120, 10);
    QTest::mousePress(s, Qt::LeftButton, {}, grip);
    QTest::mouseMove(s, grip + QPoint(-60, 40));
    // The release gives the same local point although the strip has moved under it, so on screen
    // it lies at twice the offset, (−120, 80) from the grip. The check that follows shows that the
    // release adds no second move.
    QTest::mouseRelease(s, Qt::LeftButton, {}, grip + QPoint(-60, 40));
    QCOMPARE(strip().pos(), start + QPoint(-60, 40));

    // The icon's menu: "设置(&S)" → "字体颜色(&F)...", answered by the colour chooser.
    strip().setColourChooser([](const QColor& current, QWidget*) {
        return current == QColor(Qt::white) ? QColor(0, 0, 255) : QColor();
    });
    QTest::mouseClick(strip().iconArea(), Qt::LeftButton);
    QMenu* menu = strip().menu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // The menu opens with its corner at the lower left corner of the icon.
    QCOMPARE(menu->pos(), strip().iconArea()->mapToGlobal(QPoint(0, strip().iconArea()->height())));
    QMenu* settings = menu->actions().at(0)->menu();
    QVERIFY(settings);
    QCOMPARE(menu->actions().at(0)->text(), U("设置(&S)"));
    QVERIFY(ClickMenuItem(menu, U("设置(&S)")));
    QVERIFY(ClickMenuItem(settings, U("字体颜色(&F)..."), menu->pos()));
    QCOMPARE(strip().captionLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // "隐藏该窗口(&H)" stores the place and the colour and clears the view menu's check.
    QTest::mouseClick(strip().iconArea(), Qt::LeftButton);
    QVERIFY(ClickMenuItem(menu, U("隐藏该窗口(&H)")));
    QTRY_VERIFY(!strip().isVisible());
    QVERIFY(!notices_->stripAction()->isChecked());
    // The dragged place is stored as decimal text: from a start at (568, 10) the rows hold "508"
    // and "50".
    QCOMPARE(stored("tipleft"), QString::number(start.x() - 60));
    QCOMPARE(stored("tipTop"), QString::number(start.y() + 40));
    QCOMPARE(stored("fontcolor"), U("#0000ff"));

    // Shown again, it comes back there in that colour.
    QVERIFY(ClickMenuItem(view_, U("显示搜索提示栏")));
    QVERIFY(QTest::qWaitForWindowExposed(&strip()));
    QCOMPARE(strip().pos(), start + QPoint(-60, 40));
    QCOMPARE(strip().captionLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // Hidden through the view menu it stores the same way.
    QVERIFY(ClickMenuItem(view_, U("显示搜索提示栏")));
    QVERIFY(!strip().isVisible());
    QVERIFY(messages_.isEmpty());
}

void NotificationsUiTest::stripShowsARefusedSave() {
    makeHost(&silent_);
    QVERIFY(ClickMenuItem(view_, U("显示搜索提示栏")));
    QVERIFY(QTest::qWaitForWindowExposed(&strip()));
    // A save may insert a new row or update an existing one, so both are refused. The triggers
    // come after the strip is shown, so that only the save on hiding meets them.
    QVERIFY(
        folder_->execCominfo(QStringLiteral("CREATE TRIGGER refuse_insert BEFORE INSERT ON XTCS BEGIN SELECT "
                                            "RAISE(ABORT, 'settings refused'); END")));
    QVERIFY(
        folder_->execCominfo(QStringLiteral("CREATE TRIGGER refuse_update BEFORE UPDATE ON XTCS BEGIN SELECT "
                                            "RAISE(ABORT, 'settings refused'); END")));
    QVERIFY(ClickMenuItem(view_, U("显示搜索提示栏")));
    // Place and colour are several values, but a refused save must produce one message, not one
    // for each.
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].kind, MessageKind::Warning);
    QVERIFY2(messages_[0].text.contains(U("settings refused")), qPrintable(messages_[0].text));
    QVERIFY(messages_[0].text.contains(U("cominfo.jdb")));
    // The strip hides all the same; nothing was stored.
    QVERIFY(!strip().isVisible());
    QCOMPARE(stored("tipleft"), U("<none>"));
}

void NotificationsUiTest::stripMirrorsTheProgressPanelsAndBringsBackTheWindow() {
    makeHost(&silent_);
    // While the strip is hidden only the panels change.
    notices_->SetStatusText(U("已搜索：3"), 2);
    QCOMPARE(panels_[2]->text(), U("已搜索：3"));
    QCOMPARE(strip().caption(), U("已搜索:0  搜索用时:0:0:0"));

    QVERIFY(ClickMenuItem(view_, U("显示搜索提示栏")));
    QVERIFY(QTest::qWaitForWindowExposed(&strip()));
    notices_->SetStatusText(U("已搜索：4"), 2);
    notices_->SetStatusText(U("搜索用时：0:0:9"), 3);
    // The caption is the text of panel 2, two spaces, then the text of panel 3; other panels leave
    // it alone.
    QCOMPARE(strip().caption(), U("已搜索：4  搜索用时：0:0:9"));
    notices_->SetStatusText(U("正在保存搜索结果"), 0);
    QCOMPARE(panels_[0]->text(), U("正在保存搜索结果"));
    QCOMPARE(strip().caption(), U("已搜索：4  搜索用时：0:0:9"));
    // Panel 1 is the progress bar's place, and there is no panel 4: neither takes a text.
    notices_->SetStatusText(U("x"), 1);
    notices_->SetStatusText(U("y"), 4);
    QVERIFY(panels_[1]->text().isEmpty());
    QCOMPARE(strip().caption(), U("已搜索：4  搜索用时：0:0:9"));
    // A long search still shows its whole caption.
    notices_->SetStatusText(U("已搜索：1234567"), 2);
    notices_->SetStatusText(U("搜索用时：123:45:07"), 3);
    QLabel* label = strip().captionLabel();
    QCOMPARE(label->text(), U("已搜索：1234567  搜索用时：123:45:07"));
    // Checks the drawn width, since the label's text would compare equal even if its end were cut
    // off on screen.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());

    // A double click on the caption brings the main window back only from the notification area.
    const QPoint caption = strip().captionLabel()->geometry().center();
    QTest::mouseDClick(&strip(), Qt::LeftButton, {}, caption);
    QCOMPARE(restores_, 0);
    // The same double click is repeated with just the flag changed, so the restore can be put down
    // to the flag alone.
    inTray_ = true;
    QTest::mouseDClick(&strip(), Qt::LeftButton, {}, caption);
    QCOMPARE(restores_, 1);
}

void NotificationsUiTest::tipsShowTheFirstLineAfterTheLast() {
    QFile file(folder_->file(U("hint.txt")));
    // Truncating replaces the installed tips with three known lines, so the wrap from last to
    // first can be followed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(U("第一条提示\n第二条提示\n第三条提示\n").toUtf8());
    file.close();
    // The stored index counts from 0 and names the tip shown last: 2 is the third line, so the
    // window opens with (2 + 1) mod 3 = 0, the first.
    store("HitIndex", U("2"));
    makeHost(&silent_);

    QVERIFY(ClickMenuItem(view_, U(" 日积月累(&T)")));
    QPointer<TfrmTips> tips = host_->findChild<TfrmTips*>();
    QVERIFY(tips);
    QVERIFY(QTest::qWaitForWindowExposed(tips.data()));
    QCOMPARE(tips->windowTitle(), U("小提示"));
    QVERIFY(tips->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!tips->isModal());
    QCOMPARE(tips->tipLabel()->text(), U("第一条提示"));
    QVERIFY(tips->showAtStartBox()->isChecked());
    QCOMPARE(tips->showAtStartBox()->text(), U("软件启动时显示本窗口"));

    // Four clicks go through the indices 1, 2, 0, 1, passing the end once. The last, 1, is what
    // must be stored on closing.
    for (const char* expected : {"第二条提示", "第三条提示", "第一条提示", "第二条提示"}) {
        QTest::mouseClick(tips->nextButton(), Qt::LeftButton);
        QCOMPARE(tips->tipLabel()->text(), U(expected));
    }
    // The box is unticked before OK because both values are checked in the store once the window
    // has gone.
    QTest::mouseClick(tips->showAtStartBox(), Qt::LeftButton);
    QTest::mouseClick(tips->okButton(), Qt::LeftButton);
    QTRY_VERIFY(tips.isNull());
    QCOMPARE(stored("HitIndex"), U("1"));
    QCOMPARE(stored("ShowHint"), U("0"));
    // The box left unticked: not opened at start.
    notices_->openTipsIfWanted();
    QVERIFY(!host_->findChild<TfrmTips*>());
    QVERIFY(messages_.isEmpty());
}

void NotificationsUiTest::tipsWithoutAFileStayEmpty() {
    QVERIFY(QFile::remove(folder_->file(U("hint.txt"))));
    makeHost(&silent_);
    // Never stored: the box is ticked and the window opens at start.
    notices_->openTipsIfWanted();
    QPointer<TfrmTips> tips = host_->findChild<TfrmTips*>();
    QVERIFY(tips);
    QVERIFY(QTest::qWaitForWindowExposed(tips.data()));
    QVERIFY(tips->tipLabel()->text().isEmpty());
    QVERIFY(!tips->nextButton()->isEnabled());
    // Escape must close the window and store its state as OK does; with no tips the index stored
    // is 0.
    QTest::keyClick(tips.data(), Qt::Key_Escape);
    QTRY_VERIFY(tips.isNull());
    QCOMPARE(stored("HitIndex"), U("0"));
    QCOMPARE(stored("ShowHint"), U("1"));
    QVERIFY(messages_.isEmpty());
}

void NotificationsUiTest::indicatorGoesOfflineAtTheThirdFailedProbe() {
    ProbeServer primary;
    primary.answering = false;
    // The addresses must be set before makeHost(), as the folder is closed and opened again here.
    // Both fail, the first by a dropped connection, the second by a refused one.
    setProbeUrls({primary.url(), RefusedUrl()});
    makeHost(nullptr);  // the program's own probe, on Qt Network
    ConnectivityIndicator* indicator = notices_->indicator();
    QVERIFY(indicator);
    QCOMPARE(indicator->parentWidget(), host_->statusBar());
    QCOMPARE(indicator->text(), U("网络已连接"));
    QVERIFY(indicator->animating());
    ConnectivityMonitor& monitor = notices_->connectivity();

    // Primary and secondary both fail: two failures, still connected.
    clock_.advance(6000);
    QTRY_COMPARE(monitor.failures(), 2);
    QVERIFY(!monitor.probing());
    QCOMPARE(indicator->text(), U("网络已连接"));
    QVERIFY(Notices().isEmpty());

    // The third: offline, with the notice.
    clock_.advance(6000);
    // The third failure comes from the primary, and the secondary may already have added a fourth
    // by the time the count is read, hence "at least".
    QTRY_VERIFY(monitor.failures() >= 3);
    QCOMPARE(indicator->text(), U("网络已断开"));
    QVERIFY(!indicator->animating());
    QVERIFY(indicator->toolTip().contains(primary.url()));
    const QList<TfrmNotice*> notices = Notices();
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices[0]->textLabel()->text(), U("您的网络连接已经断开"));
    QCOMPARE(notices[0]->kind(), 1);
    // The round must be over before the clock moves on, so that the next one starts from a settled
    // state.
    QTRY_VERIFY(!monitor.probing());
    // The notice leaves after its five seconds (it slid in for 375 ms and slides out for 480).
    clock_.advance(375 + 5000 + 479);
    QCOMPARE(Notices().size(), 1);
    clock_.advance(1);
    QTRY_VERIFY(Notices().isEmpty());

    // The primary answers again: connected, the count back to 0.
    primary.answering = true;
    // 5855 ms of the six-second period are used up, so the remaining 145 ms bring the next probe.
    clock_.advance(6000 - 5855);
    QTRY_COMPARE(indicator->text(), U("网络已连接"));
    QCOMPARE(monitor.failures(), 0);
    // Dropped connections left no entry, so the single head belongs to this successful probe.
    QCOMPARE(primary.heads.size(), 1);
    // A fresh request past every cache.
    QVERIFY2(primary.heads[0].contains(U("Cache-Control: no-cache"), Qt::CaseInsensitive),
             qPrintable(primary.heads[0]));
}

void NotificationsUiTest::probeGoesThroughTheProgramsProxy() {
    ProbeServer proxy;
    // Names under ".invalid" are reserved and do not resolve, so an answer can only have come
    // through the proxy.
    setProbeUrls({U("http://probe.invalid/")});
    // The proxy is set after setProbeUrls(), which opens the folder anew, and before makeHost()
    // builds the controller.
    app().settings().pory = true;
    app().settings().poryAddress = U("127.0.0.1");
    app().settings().poryPort = QString::number(proxy.port());
    makeHost(nullptr);
    clock_.advance(6000);
    QTRY_COMPARE(proxy.heads.size(), 1);
    // The full address in the request line is the form used towards an HTTP proxy; a direct
    // request would carry just the path.
    QVERIFY2(proxy.heads[0].startsWith(U("HEAD http://probe.invalid/ HTTP/1.1")), qPrintable(proxy.heads[0]));
    QTRY_VERIFY(!notices_->connectivity().probing());
    QCOMPARE(notices_->connectivity().failures(), 0);

    // A proxy port that is no port: every probe fails with the reason, no request goes around it.
    host_.reset();
    app().settings().poryPort = U("http");
    makeHost(nullptr);
    // With a single address each period adds one failure, so three periods are needed to reach the
    // limit of three.
    for (int i = 0; i < 3; ++i) {
        clock_.advance(6000);
        QTRY_COMPARE(notices_->connectivity().failures(), i + 1);
    }
    QCOMPARE(notices_->indicator()->text(), U("网络已断开"));
    QVERIFY(notices_->indicator()->toolTip().contains(U("代理服务器端口不正确")));
    // Still the one request from the first half: the failed probes reached neither the earlier
    // proxy port nor any other way through this server.
    QCOMPARE(proxy.heads.size(), 1);
}

void NotificationsUiTest::mainWindowCarriesTheIndicatorTheStripAndTheTips() {
    TfrmMain window(app());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QMenu* view = nullptr;
    for (QAction* a : window.menuBar()->actions())
        if (a->text() == U("查看(&V)"))
            view = a->menu();
    QVERIFY(view);
    QVERIFY(window.statusBar()->findChild<ConnectivityIndicator*>());

    QVERIFY(ClickMenuItem(view, U("显示搜索提示栏")));
    ProgressStrip& strip = window.notices().strip();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    window.SetStatusText(U("已搜索：7"), 2);
    QCOMPARE(window.statusPanel(2)->text(), U("已搜索：7"));
    // Only the start is compared, up to the two spaces that separate the parts, because panel 3
    // has not been given a text here.
    QVERIFY(strip.caption().startsWith(U("已搜索：7  ")));
    QVERIFY(ClickMenuItem(view, U(" 日积月累(&T)")));
    QPointer<TfrmTips> tips = window.findChild<TfrmTips*>();
    QVERIFY(tips);
    // The shipped tips.
    QVERIFY(tips->tips().size() >= 20);
    QVERIFY(!tips->tipLabel()->text().isEmpty());
    QTest::mouseClick(tips->okButton(), Qt::LeftButton);
    QTRY_VERIFY(tips.isNull());
    // The same menu item shows and hides the strip, so this second click must switch it off, and
    // without a message about the save.
    QVERIFY(ClickMenuItem(view, U("显示搜索提示栏")));
    QVERIFY(!strip.isVisible());
    QVERIFY(messages_.isEmpty());
}

}  // namespace torvane

QTEST_MAIN(torvane::NotificationsUiTest)
#include "notifications_ui_test.moc"
