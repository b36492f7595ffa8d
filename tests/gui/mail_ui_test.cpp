// The mail windows driven as a user drives them, against the SMTP server of support/smtp_server.h:
// the template dialog "邮件模板", the account dialog "邮件发送设置" with "测试连接", and the send window
// "发送邮件" (its checks, the wait with the window responsive, the attachment, the messages, the
// offline question), opened as the detail panel's "发送邮件" opens it.
#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

#include "mail/mailcontext.h"
#include "mail/ui/mailaccountdialog.h"
#include "mail/ui/mailtemplatedialog.h"
#include "mail/ui/sendmailwindow.h"
#include "store/store.h"
#include "support/smtp_server.h"
#include "support/test_context.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

using testing::Behaviour;
using testing::SmtpTestServer;

// Decodes the literal as UTF-8, so the Chinese texts below compare equal to what the widgets
// return.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// Searches all descendants for a widget or action by type and object name. A wrong name or a wrong
// type ends the whole run in qFatal, so callers use the pointer unchecked and a renamed widget
// shows up by its name.
template <typename T>
T* Child(QObject* parent, const char* name) {
    T* w = parent->findChild<T*>(QLatin1String(name));
    // qFatal and not QVERIFY: QVERIFY leaves the function with a bare return, which a function
    // returning a pointer cannot have.
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// The tool button of a window's toolbar action.
QWidget* ToolButton(QWidget* window, const char* action) {
    // QTest clicks widgets, and a QAction is none, so the click needs the button which the tool
    // bar made for the action. The search takes the first tool bar found in the window; an action
    // that is not on it gives null and ends the run.
    auto* bar = window->findChild<QToolBar*>();
    QWidget* button = bar ? bar->widgetForAction(Child<QAction>(window, action)) : nullptr;
    if (!button)
        qFatal("no tool button for %s", action);
    return button;
}

// Replaces the text of an edit as a user does: Ctrl+A, Delete, then the text, ASCII as key strokes
// and other characters committed by the input method (as Chinese text is typed).
void TypeInto(QWidget* edit, const QString& text) {
    edit->setFocus();
    // Select all and delete first, so whatever the field held on opening does not mix with the new
    // text.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
        // Return starts a new paragraph in a QPlainTextEdit, and toPlainText() gives it back as
        // '\n', so a typed two-line body compares equal to its source string.
        if (c == u'\n') {
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (c.unicode() < 0x80) {
            QTest::keyClicks(edit, QString(c));
        } else {
            // sendEvent delivers the commit before it returns, so committed characters and key
            // strokes stay in the order of the text: "致COMPANY_NAME" is one commit followed by
            // twelve key strokes.
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(edit, &commit);
        }
    }
}

// Clicks a check box on its box, as a user does (the widget may be wider than box and text).
void ClickCheckBox(QCheckBox* box) {
    // The point is counted from the left edge, at half height: with an icon size of 16 pixels it
    // is x = 16 / 2 + 2 = 10. A click without a position would go to the middle of the widget,
    // which may lie beside the box and its text.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->iconSize().width() / 2 + 2, box->height() / 2));
}

// A template store whose writes fail.
class RefusingMailStore : public MailStore {
public:
    // Reading succeeds with an empty row, so the write is what fails.
    Result<MailTemplateRow> readTemplate() override { return MailTemplateRow{}; }
    // Counts the attempt before refusing it, so a test can tell a refused write from one that was
    // not tried. The two strings, place and reason, come back in the message the dialog shows.
    Status writeTemplate(const MailTemplateRow&) override {
        ++writes;
        return Status::Error(QStringLiteral("cominfo.jdb"), QStringLiteral("database is locked"));
    }
    int writes = 0;
};

}  // namespace

// Qt Test runs the private slots as test functions, with initTestCase once and init and cleanup
// around each function and each data row. Every test gets a fresh test folder, and message boxes
// are caught by a hook that records them and answers for the user. The tests then work real
// windows with clicks and keys and compare three things: the recorded messages, what the store
// holds, and what the SMTP test server saw.
class MailUiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void templateDialogStoresOnOkAndKeepsOnCancel();
    void templateDialogStaysOpenWhenTheStoreRefuses();
    void accountDialogOpensWithTheDefaultAccountAndTheSecondPreset();
    void accountDialogTestsAndStoresTheOwnAccount();
    void accountDialogShowsWhyTheTestFailed();
    void accountDialogTrustsTheNamedCertificate();
    void accountDialogKeepsThePasswordFromAServerWithoutTls();
    // Qt Test pairs this with the test of the same name by the "_data" suffix; renaming one
    // without the other leaves the test without its rows.
    void sendWindowChecksBeforeSending_data();
    void sendWindowChecksBeforeSending();
    void sendWindowWaitsRespondingThenSendsToTwoRecipients();
    void sendWindowShowsTheFailureReason();
    void sendWindowShowsOneMessageWhenTheConnectionFails();
    void sendWindowCancelsWhileWaitingForAServer();
    void sendWindowAsksWhenOffline();
    void detailPanelCommandMergesTheTemplate();

private:
    // Valid between init and cleanup, while folder_ exists.
    AppContext& app() { return folder_->app(); }
    // The own account on the test server, stored as "确定(&Y)" stores it. The test servers here
    // speak no TLS, so the account lets its password go without by default.
    void storeOwnAccount(const SmtpTestServer& server, const std::string& user = testing::kUser,
                         bool allowPlain = true);
    void storeOwnAccount(const std::string& host, const std::string& user, bool allowPlain);
    // The recorded texts in the order shown, without their kinds, so that a test can compare the
    // whole list at once: an extra message fails it just as a wrong one does.
    QStringList texts() const {
        QStringList out;
        for (const auto& m : messages_)
            out << m.second;
        return out;
    }

    // Owns the installation and the AppContext of the running test; replaced in init and released
    // in cleanup.
    std::unique_ptr<testing::TestFolder> folder_;
    // Kind and text of each message box since init, oldest first. It grows during a test, so later
    // checks count on from earlier ones.
    QList<std::pair<MessageKind, QString>> messages_;
    // What the hook returns for a message box. It is read when the box is due, so a test may
    // change it between two clicks.
    bool answer_ = true;
};

// Runs before the first init, so the variable is set before any test folder is opened.
void MailUiTest::initTestCase() {
    // Never the user's keyring: passwords go to the key file of the test folder.
    qputenv("TORVANE_KEYRING", "off");
}

void MailUiTest::init() {
    // One MailUiTest object serves all tests, so messages and answer must be reset here or they
    // would leak into the next test.
    messages_.clear();
    answer_ = true;
    // Takes the place of the real message box, which would wait for a user and block the test. The
    // hook captures this, which is why cleanup removes it again.
    SetMessageBoxHook([this](MessageKind kind, const QString& text) {
        messages_.append({kind, text});
        return answer_;
    });
    folder_ = std::make_unique<testing::TestFolder>();
    QVERIFY(folder_->installed());
    // The installation's two presets, their passwords in the clear as an installer writes them.
    QFile ini(folder_->file(QStringLiteral("deployment.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    // The leading "\n" ties a key to the start of its line: without it "MailHost=\n" would also
    // match inside "OwnMailHost=\n" and give both presets the same host. Each replacement puts
    // both line ends back, so the next key, on the following line, still finds its own leading
    // "\n".
    text.replace("\nMailHost=\n", "\nMailHost=127.0.0.1:1\n")
        .replace("\nMailUser=\n", QByteArray("\nMailUser=") + testing::kPresetUser + "\n")
        .replace("\nMailPass=\n", QByteArray("\nMailPass=") + testing::kPresetPassword + "\n")
        .replace("OwnMailHost=\n", "OwnMailHost=own.example.com:587\n")
        .replace("OwnMailUser=\n", "OwnMailUser=own@example.com\n")
        .replace("OwnMailPass=\n", "OwnMailPass=Own-Preset#13\n");
    // The presets must be on disk before folder_->open() below. Truncate drops the old content,
    // and the size check catches a short write.
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(ini.write(text), text.size());
    ini.close();
    QVERIFY(folder_->open());
    // Run after open() and before each test. The scan of the data folder in
    // accountDialogTestsAndStoresTheOwnAccount expects neither preset password in clear text,
    // although both were written that way just above.
    QVERIFY(ProtectPasswordsAtStart(app(), {}, nullptr).ok);
}

void MailUiTest::cleanup() {
    // The hook goes before the folder, and by now the test function has returned, so its windows
    // and contexts on the stack are already gone when the AppContext is released.
    SetMessageBoxHook({});
    folder_.reset();
}

void MailUiTest::storeOwnAccount(const SmtpTestServer& server, const std::string& user, bool allowPlain) {
    storeOwnAccount(server.host(), user, allowPlain);
}

// Saves through a MailContext of its own, so the windows opened afterwards find the account in the
// store and not in shared objects. A QVERIFY that fails here returns from this helper and marks
// the test failed, but the calling test goes on.
void MailUiTest::storeOwnAccount(const std::string& host, const std::string& user, bool allowPlain) {
    MailContext mail(app(), nullptr);
    AccountForm form;
    form.choice = AccountChoice::Own;
    form.host = host;
    form.user = user;
    // The password is the one constant for every user name; tests that need a wrong one type it
    // into the dialog.
    form.password = testing::kPassword;
    form.allowPlainPassword = allowPlain;
    QVERIFY(SaveAccountForm(mail.settings(), mail.vault(), form).ok);
}

void MailUiTest::templateDialogStoresOnOkAndKeepsOnCancel() {
    MailStore& store = app().store().mail();
    {
        // The dialog starts from the row passed in and writes to the store on OK. Each dialog has
        // its own block, so the next one is built from a new read of the store.
        TfrmMailTemplate dialog(store, *store.readTemplate());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(Child<QLineEdit>(&dialog, "edtSubject")->text(), QString());
        TypeInto(Child<QLineEdit>(&dialog, "edtSubject"), U("致COMPANY_NAME"));
        TypeInto(Child<QPlainTextEdit>(&dialog, "mmoBody"), U("LINKNAME您好：\n附上产品目录。"));
        QTest::mouseClick(Child<QPushButton>(&dialog, "btnOK"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // The line break in the body was typed as Return and must come back from the store as "\n".
    const MailTemplateRow stored{U("致COMPANY_NAME"), U("LINKNAME您好：\n附上产品目录。")};
    QVERIFY(*store.readTemplate() == stored);
    {
        TfrmMailTemplate dialog(store, *store.readTemplate());
        dialog.show();
        QCOMPARE(Child<QLineEdit>(&dialog, "edtSubject")->text(), stored.title);
        QCOMPARE(Child<QPlainTextEdit>(&dialog, "mmoBody")->toPlainText(), stored.body);
        // Typed and then cancelled: the dialog is rejected, and the row read afterwards must still
        // equal the one stored by the first dialog.
        TypeInto(Child<QLineEdit>(&dialog, "edtSubject"), U("另一个主题"));
        QTest::mouseClick(Child<QPushButton>(&dialog, "btnCancel"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    QVERIFY(*store.readTemplate() == stored);
    // Still one row.
    QCOMPARE(folder_->scalarCominfo(QStringLiteral("SELECT COUNT(*) FROM mailmb")).toInt(), 1);
}

void MailUiTest::templateDialogStaysOpenWhenTheStoreRefuses() {
    // Declared before the dialog, which keeps using it, so that it is destroyed after it.
    RefusingMailStore store;
    TfrmMailTemplate dialog(store, MailTemplateRow{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    TypeInto(Child<QLineEdit>(&dialog, "edtSubject"), U("主题"));
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnOK"), Qt::LeftButton);
    // One click, one attempt: the dialog neither skips the write nor repeats it. It stays visible,
    // so the typed text is not lost.
    QCOMPARE(store.writes, 1);
    QVERIFY(dialog.isVisible());
    // The store's reason in Chinese, its own words in brackets.
    QCOMPARE(texts(), QStringList{U("cominfo.jdb: 数据库正被另一个程序写入（database is locked）")});
}

void MailUiTest::accountDialogOpensWithTheDefaultAccountAndTheSecondPreset() {
    MailContext mail(app(), nullptr);
    TfrmMailSet dialog(mail);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Nothing has been stored yet, so the default account is selected, while the fields of the own
    // account are already filled from the OwnMail lines that init wrote.
    QVERIFY(Child<QRadioButton>(&dialog, "rbDefault")->isChecked());
    QCOMPARE(Child<QLineEdit>(&dialog, "edtHost")->text(), U("own.example.com:587"));
    QCOMPARE(Child<QLineEdit>(&dialog, "edtUser")->text(), U("own@example.com"));
    QCOMPARE(Child<QLineEdit>(&dialog, "edtPass")->text(), U("Own-Preset#13"));
    QCOMPARE(Child<QLineEdit>(&dialog, "edtPass")->echoMode(), QLineEdit::Password);
    QVERIFY(messages_.isEmpty());
    // Wide enough for its fields' hints and its texts, as it opens.
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
        if (edit->placeholderText().isEmpty())
            continue;
        // contentsRect is the room inside the frame, and horizontalAdvance the width of the hint
        // in the edit's font; a smaller width would cut the hint off. Edits without a hint are
        // skipped, and on failure the hint itself is printed.
        QVERIFY2(
            edit->contentsRect().width() >= edit->fontMetrics().horizontalAdvance(edit->placeholderText()),
            qPrintable(edit->placeholderText()));
    }
    // A label narrower than its size hint would show its text cut off.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
}

void MailUiTest::accountDialogTestsAndStoresTheOwnAccount() {
    // Default behaviour and no TLS context: a server that answers in plain SMTP.
    SmtpTestServer server(Behaviour{}, nullptr);
    QVERIFY(server.listening());
    MailContext mail(app(), nullptr);
    TfrmMailSet dialog(mail);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(Child<QRadioButton>(&dialog, "rbOwn"), Qt::LeftButton);
    TypeInto(Child<QLineEdit>(&dialog, "edtHost"), QString::fromStdString(server.host()));
    TypeInto(Child<QLineEdit>(&dialog, "edtUser"), U(testing::kUser));
    TypeInto(Child<QLineEdit>(&dialog, "edtPass"), U(testing::kPassword));

    // This server offers no STARTTLS: the password may go in plain text once the box is ticked.
    auto* allowPlain = Child<QCheckBox>(&dialog, "chkAllowPlain");
    QVERIFY(!allowPlain->isChecked());
    ClickCheckBox(allowPlain);
    QVERIFY(allowPlain->isChecked());
    auto* test = Child<QPushButton>(&dialog, "btnTest");
    QTest::mouseClick(test, Qt::LeftButton);
    // Checked right after the click, with no wait: the handler has returned while the test of the
    // connection still runs, and the disabled button prevents a second one meanwhile.
    QVERIFY(!test->isEnabled());
    // Runs the event loop until the list holds exactly this one message, for at most ten seconds;
    // the result cannot arrive without the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(texts(), QStringList{U("连接邮件服务器成功!")}, 10000);
    QVERIFY(test->isEnabled());
    // Logged in with LOGIN (the server announces LOGIN and PLAIN) on the second attempt, nothing sent.
    const std::vector<testing::Session> sessions = server.sessions();
    QVERIFY(!sessions.empty());
    QCOMPARE(QString::fromStdString(sessions.back().mechanism), QStringLiteral("LOGIN"));
    QVERIFY(server.delivered().empty());

    QTest::mouseClick(Child<QPushButton>(&dialog, "btnOK"), Qt::LeftButton);
    QCOMPARE(texts().last(), U("设置完成!"));
    // Settings are rows of XTCS, name in CSMC and value in ZFCS; the ticked box is the text "1".
    QCOMPARE(folder_->scalarCominfo(QStringLiteral("SELECT ZFCS FROM XTCS WHERE CSMC = 'yhSMailAllowPlain'"))
                 .toString(),
             U("1"));
    QVERIFY(dialog.isVisible());  // "确定(&Y)" keeps the dialog open
    // Resolved from settings, presets and vault, not read from the dialog's fields, so it shows
    // what was really stored.
    const SendingAccount account = ResolveSendingAccount(mail.settings(), mail.presets(), mail.vault());
    QVERIFY(account.ok);
    QVERIFY(account.choice == AccountChoice::Own);
    QCOMPARE(QString::fromStdString(account.account.host), QString::fromStdString(server.host()));
    QCOMPARE(QString::fromStdString(account.account.password), U(testing::kPassword));
    QCOMPARE(
        folder_->scalarCominfo(QStringLiteral("SELECT ZFCS FROM XTCS WHERE CSMC = 'yhSMailType'")).toString(),
        U("1"));

    // No file of the data folder holds a password in the clear.
    folder_.get()->close();
    // Goes through subfolders too, so the database, the ini file and the key file are all
    // searched, byte by byte, for the typed password and both preset passwords. The store is
    // closed before the scan.
    for (QDirIterator it(folder_->path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains(testing::kPassword), qPrintable(file.fileName()));
        QVERIFY2(!bytes.contains(testing::kPresetPassword), qPrintable(file.fileName()));
        QVERIFY2(!bytes.contains("Own-Preset#13"), qPrintable(file.fileName()));
    }
}

void MailUiTest::accountDialogShowsWhyTheTestFailed() {
    SmtpTestServer server(Behaviour{}, nullptr);
    // Stored before the dialog is built, so it opens with the own account selected and the host
    // filled in; just the password has to be changed.
    storeOwnAccount(server);
    MailContext mail(app(), nullptr);
    TfrmMailSet dialog(mail);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(Child<QRadioButton>(&dialog, "rbOwn")->isChecked());
    TypeInto(Child<QLineEdit>(&dialog, "edtPass"), U("wrong-password"));
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnTest"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, 10000);
    QVERIFY(messages_[0].first == MessageKind::Warning);
    QVERIFY2(messages_[0].second.startsWith(U("连接失败，错误信息：")), qPrintable(messages_[0].second));
    // 535 is the SMTP reply for a failed login: the server's own answer must reach the user, not
    // merely the fact of a failure.
    QVERIFY2(messages_[0].second.contains(QStringLiteral("535")), qPrintable(messages_[0].second));
    QVERIFY(Child<QPushButton>(&dialog, "btnTest")->isEnabled());
}

void MailUiTest::accountDialogTrustsTheNamedCertificate() {
    QTemporaryDir dir;
    // The server presents the certificate of this identity, and the same PEM file is what the
    // dialog is given below. The temporary folder is declared first, so the file outlives the
    // server and the dialog.
    testing::TestIdentity identity(dir.filePath(QStringLiteral("server.pem")));
    QVERIFY(identity.ok());
    Behaviour startTls;
    startTls.startTls = true;
    SmtpTestServer server(startTls, identity.context());
    storeOwnAccount(server);
    MailContext mail(app(), nullptr);
    TfrmMailSet dialog(mail);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Self-signed: refused until the dialog names the certificate, and the password never sent.
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnTest"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, 10000);
    QVERIFY2(messages_[0].second.startsWith(U("连接失败，错误信息：")), qPrintable(messages_[0].second));
    // Goes over all sessions, however many connections the test made: none may have reached a
    // login, before or after TLS.
    for (const testing::Session& s : server.sessions())
        QVERIFY(s.mechanism.empty() && !s.authBeforeTls);

    // Nothing is saved between the two tests, so the second one passes because "btnTest" works
    // with what the fields hold now.
    TypeInto(Child<QLineEdit>(&dialog, "edtCert"), QString::fromStdString(identity.pemFile()));
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnTest"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 2, 10000);
    QCOMPARE(messages_[1].second, U("连接邮件服务器成功!"));
    QVERIFY(server.sessions().back().tls);

    // A certificate file that does not exist is not stored.
    TypeInto(Child<QLineEdit>(&dialog, "edtCert"), dir.filePath(QStringLiteral("missing.pem")));
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnOK"), Qt::LeftButton);
    // No wait is needed: "btnOK" checks and reports within the click, unlike "btnTest".
    QCOMPARE(messages_.size(), 3);
    QVERIFY(messages_[2].first == MessageKind::Warning);
    // The stored certificate is still empty, as storeOwnAccount left it; the successful test above
    // stored nothing either.
    QVERIFY(
        ResolveSendingAccount(mail.settings(), mail.presets(), mail.vault()).account.certificateFile.empty());

    TypeInto(Child<QLineEdit>(&dialog, "edtCert"), QString::fromStdString(identity.pemFile()));
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnOK"), Qt::LeftButton);
    QCOMPARE(texts().last(), U("设置完成!"));
    QCOMPARE(
        QString::fromStdString(
            ResolveSendingAccount(mail.settings(), mail.presets(), mail.vault()).account.certificateFile),
        QString::fromStdString(identity.pemFile()));
}

// Against a server without STARTTLS (or whose offer was stripped on the way) the box is off by
// default: the test fails saying why and how to allow it, and no login reaches the server; the box
// is stored by "确定(&Y)" and shown again.
void MailUiTest::accountDialogKeepsThePasswordFromAServerWithoutTls() {
    SmtpTestServer server(Behaviour{}, nullptr);
    // The last argument overrides the helper's default, so the account is stored with the box off.
    storeOwnAccount(server, testing::kUser, false);
    MailContext mail(app(), nullptr);
    {
        TfrmMailSet dialog(mail);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* allowPlain = Child<QCheckBox>(&dialog, "chkAllowPlain");
        QVERIFY(!allowPlain->isChecked());
        QTest::mouseClick(Child<QPushButton>(&dialog, "btnTest"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, 10000);
        QVERIFY(messages_[0].first == MessageKind::Warning);
        const QString& message = messages_[0].second;
        QVERIFY2(message.startsWith(U("连接失败，错误信息：")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("STARTTLS")), qPrintable(message));
        QVERIFY2(message.contains(U("勾选“允许不加密发送密码”")), qPrintable(message));
        for (const testing::Session& s : server.sessions())
            QVERIFY(s.mechanism.empty() && !s.authBeforeTls);

        // Ticked with the keyboard this time, then stored.
        allowPlain->setFocus();
        QTest::keyClick(allowPlain, Qt::Key_Space);
        QVERIFY(allowPlain->isChecked());
        QTest::mouseClick(Child<QPushButton>(&dialog, "btnOK"), Qt::LeftButton);
        QCOMPARE(texts().last(), U("设置完成!"));
    }
    // The first dialog is gone here; the account is resolved from the store, which must now hold
    // the permission.
    const SendingAccount account = ResolveSendingAccount(mail.settings(), mail.presets(), mail.vault());
    QVERIFY(account.ok);
    QVERIFY(account.account.allowPlainPassword);
    // A second dialog on the same context must take the state of the box from the settings.
    TfrmMailSet again(mail);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QVERIFY(Child<QCheckBox>(&again, "chkAllowPlain")->isChecked());
    // Unticked and stored: off again.
    ClickCheckBox(Child<QCheckBox>(&again, "chkAllowPlain"));
    QVERIFY(!Child<QCheckBox>(&again, "chkAllowPlain")->isChecked());
    QTest::mouseClick(Child<QPushButton>(&again, "btnOK"), Qt::LeftButton);
    // Unticking writes "0" over the "1" from before.
    QCOMPARE(folder_->scalarCominfo(QStringLiteral("SELECT ZFCS FROM XTCS WHERE CSMC = 'yhSMailAllowPlain'"))
                 .toString(),
             U("0"));
}

// One row per refusal: sender and recipient, the file to attach (empty for none), then the message
// box and the text of the progress label. For addresses the label is the message without its
// closing "！"; for the attachment both are the same.
void MailUiTest::sendWindowChecksBeforeSending_data() {
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("attachment");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    const QString missing = U("/nonexistent/产品目录.pdf");
    QTest::newRow("dot before the at-sign") << U(testing::kUser) << U("zhang.san@example.com") << QString()
                                            << U("收件人地址格式不正确！") << U("收件人地址格式不正确");
    // An at-sign alone does not make an address: a domain without a dot is refused.
    QTest::newRow("no dot") << U(testing::kUser) << U("info@localhost") << QString()
                            << U("收件人地址格式不正确！") << U("收件人地址格式不正确");
    // Each entry is one address: the record's text, as the detail panel hands it over.
    QTest::newRow("address outside the angle brackets")
        << U(testing::kUser) << U("sales@realco.com <harvest@evil.com>") << QString()
        << U("收件人“sales@realco.com <harvest@evil.com>”不是一个邮件地址，多个地址请用逗号分隔！")
        << U("收件人“sales@realco.com <harvest@evil.com>”不是一个邮件地址，多个地址请用逗号分隔");
    // The message shows the line break as the visible characters \r\n, so the entry stays on one
    // line. In the source the backslashes are doubled, and the two adjacent literals join into one
    // text.
    QTest::newRow("line break in an entry")
        << U(testing::kUser) << U("target@example.com\r\nRCPT TO:<evil@evil.com>") << QString()
        << U("收件人“target@example.com\\r\\nRCPT "
             "TO:<evil@evil.com>”不是一个邮件地址，多个地址请用逗号分隔！")
        << U("收件人“target@example.com\\r\\nRCPT TO:<evil@evil.com>”不是一个邮件地址，多个地址请用逗号分隔");
    // The sender is the user name of the stored account, so this row fails because of the account
    // and not because of a field the user typed.
    QTest::newRow("sender without at-sign") << U("sender") << U("info@example.com") << QString()
                                            << U("发件人地址格式不正确！") << U("发件人地址格式不正确");
    const QString attachmentMessage = U("附件") + missing + U("不存在，请确认选择正确的邮件附件！");
    QTest::newRow("missing attachment")
        << U(testing::kUser) << U("info@example.com") << missing << attachmentMessage << attachmentMessage;
}

void MailUiTest::sendWindowChecksBeforeSending() {
    QFETCH(QString, sender);
    QFETCH(QString, to);
    QFETCH(QString, attachment);
    QFETCH(QString, message);
    QFETCH(QString, status);
    SmtpTestServer server(Behaviour{}, nullptr);
    // The row's sender becomes the account's user name, which the window uses as its From address.
    storeOwnAccount(server, sender.toStdString());
    TfrmSendMail window(app(), MailDraft{to, U("张三"), U("致某某公司"), U("您好")});
    // Stands in for the file dialog, which would block the test. It captures the path by
    // reference, so the path must outlive the window.
    window.setFileChooser([&](QWidget*) { return attachment; });
    // No delay before sending: a mail that wrongly passed the checks would connect within the 100
    // ms waited below and be seen by the server.
    window.setSendDelay(std::chrono::milliseconds(0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (!attachment.isEmpty())
        QTest::mouseClick(Child<QPushButton>(&window, "btnAttach"), Qt::LeftButton);
    QTest::mouseClick(ToolButton(&window, "actSend"), Qt::LeftButton);
    // The checks run inside the click, so the message is there at once, and it is the single one.
    QCOMPARE(texts(), QStringList{message});
    QCOMPARE(Child<QLabel>(&window, "lblProgress")->text(), status);
    QVERIFY(!window.isSending());
    QTest::qWait(100);
    QVERIFY(server.sessions().empty());  // nothing left for the server, not even a connection
}

void MailUiTest::sendWindowWaitsRespondingThenSendsToTwoRecipients() {
    SmtpTestServer server(Behaviour{}, nullptr);
    storeOwnAccount(server);
    const QString attachment = folder_->file(U("产品目录.txt"));
    {
        QFile file(attachment);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("catalogue\n") == 10);
    }
    // The blanks around the address are deliberate: the field must show it trimmed.
    TfrmSendMail window(app(), MailDraft{U("  buyer@example.com  "), U("张三"), U("致某某公司"), U("您好")});
    window.setFileChooser([&](QWidget*) { return attachment; });
    // All checks of the waiting state, down to the empty list of sessions, have to run within
    // these 500 ms; a shorter delay could let the mail leave while they are still going on.
    window.setSendDelay(std::chrono::milliseconds(500));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(Child<QLabel>(&window, "lblAccount")->text(), U("使用自己设置的邮箱发送"));
    QCOMPARE(Child<QLineEdit>(&window, "edtFrom")->text(), U(testing::kUser));
    QVERIFY(!Child<QLineEdit>(&window, "edtFrom")->isEnabled());
    auto* to = Child<QLineEdit>(&window, "edtTo");
    QCOMPARE(to->text(), U("buyer@example.com"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(to));

    QTest::keyClick(to, Qt::Key_End);
    QTest::keyClicks(to, QStringLiteral(",sales@example.org"));
    QTest::mouseClick(Child<QPushButton>(&window, "btnAttach"), Qt::LeftButton);
    QCOMPARE(Child<QLineEdit>(&window, "edtAttach")->text(), attachment);
    QTest::mouseClick(ToolButton(&window, "actSend"), Qt::LeftButton);

    // The wait: buttons disabled, nothing sent yet, the window takes keys and does not close.
    QVERIFY(window.isSending());
    QCOMPARE(Child<QLabel>(&window, "lblProgress")->text(), U("邮件正在发送，请稍侯。。。 。。。"));
    for (const char* action : {"actSend", "actAccount", "actQuit"})
        QVERIFY(!Child<QAction>(&window, action)->isEnabled());
    auto* body = Child<QPlainTextEdit>(&window, "mmoBody");
    body->setFocus();
    QTest::keyClick(body, Qt::Key_End);
    QTest::keyClicks(body, QStringLiteral("!"));
    QCOMPARE(body->toPlainText(), U("您好!"));
    // Escape normally closes a dialog; during the wait it must not, because the mail is still to
    // be sent.
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(window.isVisible());
    QVERIFY(server.sessions().empty());

    QTRY_COMPARE_WITH_TIMEOUT(texts(), QStringList{U("发送完成！")}, 15000);
    QVERIFY(!window.isSending());
    QCOMPARE(Child<QLabel>(&window, "lblProgress")->text(), U("发送完成"));
    for (const char* action : {"actSend", "actAccount", "actQuit"})
        QVERIFY(Child<QAction>(&window, action)->isEnabled());
    const std::vector<testing::Session> delivered = server.delivered();
    QCOMPARE(delivered.size(), size_t(1));
    // One session with both recipients in the order typed, not one mail for each.
    QVERIFY(delivered[0].to == (std::vector<std::string>{"buyer@example.com", "sales@example.org"}));
    const testing::ReceivedMail mail = testing::ParseMail(delivered[0].data);
    QCOMPARE(QString::fromStdString(testing::DecodeWords(mail.headers.at("subject"))), U("致某某公司"));
    // The first part is the text and the second the attachment. Its body is compared after
    // parsing, so the content must survive the encoding for transport.
    QCOMPARE(mail.parts.size(), size_t(2));
    QCOMPARE(QString::fromStdString(mail.parts[1].body), QStringLiteral("catalogue\n"));
    // The Chinese file name must come back whole from the header.
    QCOMPARE(
        QString::fromStdString(testing::DispositionFileName(mail.parts[1].headers.at("content-disposition"))),
        U("产品目录.txt"));

    QTest::mouseClick(ToolButton(&window, "actQuit"), Qt::LeftButton);
    QVERIFY(!window.isVisible());
}

void MailUiTest::sendWindowShowsTheFailureReason() {
    Behaviour refusing;
    // The server turns this recipient down; its 550 reply must appear in the message, and no mail
    // may count as delivered.
    refusing.refuse = "nobody@example.com";
    SmtpTestServer server(refusing, nullptr);
    storeOwnAccount(server);
    TfrmSendMail window(app(), MailDraft{U("nobody@example.com"), {}, U("主题"), U("正文")});
    window.setSendDelay(std::chrono::milliseconds(0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(ToolButton(&window, "actSend"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, 15000);
    QVERIFY(messages_[0].first == MessageKind::Warning);
    QVERIFY2(messages_[0].second.startsWith(U("发送失败！\n失败原因：")), qPrintable(messages_[0].second));
    QVERIFY2(messages_[0].second.contains(QStringLiteral("550")), qPrintable(messages_[0].second));
    // The label tells that the attempt is over, with the same text as after a success; the message
    // box tells the outcome.
    QCOMPARE(Child<QLabel>(&window, "lblProgress")->text(), U("发送完成"));
    QVERIFY(server.delivered().empty());
}

void MailUiTest::sendWindowShowsOneMessageWhenTheConnectionFails() {
    // The host is given as text through the second overload, since there is no server object to
    // ask.
    storeOwnAccount("127.0.0.1:1", testing::kUser, false);  // nobody listens there
    TfrmSendMail window(app(), MailDraft{U("buyer@example.com"), {}, U("主题"), U("正文")});
    window.setSendDelay(std::chrono::milliseconds(0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(ToolButton(&window, "actSend"), Qt::LeftButton);
    // Waits for the end of sending, not for the first message, and then 50 ms more, so that a
    // second message arriving late would still be counted.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isSending(), 15000);
    QTest::qWait(50);
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_[0].first == MessageKind::Warning);
    const QString prefix = U("连接失败，错误信息：");
    QVERIFY2(messages_[0].second.startsWith(prefix), qPrintable(messages_[0].second));
    // More than five characters must follow the prefix, so an empty or nearly empty reason fails.
    QVERIFY2(messages_[0].second.size() > prefix.size() + 5, qPrintable(messages_[0].second));
    QCOMPARE(Child<QLabel>(&window, "lblProgress")->text(), U("发送完成"));
}

// "取消发送(&C)" shows only while a mail is on its way; it ends the three-second wait, and the
// exchange with a server that accepts the connection and never answers.
void MailUiTest::sendWindowCancelsWhileWaitingForAServer() {
    Behaviour silent;
    silent.silent = true;
    SmtpTestServer server(silent, nullptr);
    QVERIFY(server.listening());
    storeOwnAccount(server);
    TfrmSendMail window(app(), MailDraft{U("buyer@example.com"), {}, U("主题"), U("正文")});
    // Far longer than the test takes, so the first cancel surely falls into the wait and not into
    // the exchange.
    window.setSendDelay(std::chrono::seconds(60));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!Child<QAction>(&window, "actCancel")->isVisible());

    QTest::mouseClick(ToolButton(&window, "actSend"), Qt::LeftButton);
    QVERIFY(window.isSending());
    // Retried, because the button of an action that has just become visible appears when the tool
    // bar has handled its events.
    QTRY_VERIFY(ToolButton(&window, "actCancel")->isVisible());
    QTest::mouseClick(ToolButton(&window, "actCancel"), Qt::LeftButton);
    // Cancelling during the wait takes effect within the click, as there is no exchange to end.
    // The server must then have accepted no connection.
    QVERIFY(!window.isSending());
    QCOMPARE(Child<QLabel>(&window, "lblProgress")->text(), U("发送已取消"));
    QVERIFY(!Child<QAction>(&window, "actCancel")->isVisible());
    QTest::qWait(100);
    QCOMPARE(server.accepted(), 0);

    // The same window sends again after a cancel, now without delay, to get into the exchange.
    window.setSendDelay(std::chrono::milliseconds(0));
    QTest::mouseClick(ToolButton(&window, "actSend"), Qt::LeftButton);
    // An accepted connection proves that the exchange has begun; cancelling earlier would test the
    // wait a second time.
    QTRY_COMPARE_WITH_TIMEOUT(server.accepted(), 1, 10000);
    QTRY_VERIFY(ToolButton(&window, "actCancel")->isVisible());
    QVERIFY(window.isSending());
    QTest::mouseClick(ToolButton(&window, "actCancel"), Qt::LeftButton);
    // Well before any time-out of the exchange.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isSending(), 5000);
    QCOMPARE(Child<QLabel>(&window, "lblProgress")->text(), U("发送已取消"));
    // The user asked for the cancel, so neither of the two brings up a message box; the label
    // alone reports it.
    QVERIFY(messages_.isEmpty());
    for (const char* action : {"actSend", "actAccount", "actQuit"})
        QVERIFY(Child<QAction>(&window, action)->isEnabled());
    QTest::mouseClick(ToolButton(&window, "actQuit"), Qt::LeftButton);
    QVERIFY(!window.isVisible());
}

void MailUiTest::sendWindowAsksWhenOffline() {
    SmtpTestServer server(Behaviour{}, nullptr);
    storeOwnAccount(server);
    // The last argument is the window's test for a network connection; returning false makes it
    // offline whatever the machine's real state is.
    TfrmSendMail window(app(), MailDraft{U("buyer@example.com"), {}, U("主题"), U("正文")},
                        [] { return false; });
    window.setSendDelay(std::chrono::milliseconds(0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The user answers no: the question is asked, nothing is sent, and the progress label stays
    // empty.
    answer_ = false;
    QTest::mouseClick(ToolButton(&window, "actSend"), Qt::LeftButton);
    QCOMPARE(texts(), QStringList{U("网络未能正常连接，您确定要发送邮件吗？")});
    QVERIFY(messages_[0].first == MessageKind::Question);
    QVERIFY(!window.isSending());
    QCOMPARE(Child<QLabel>(&window, "lblProgress")->text(), QString());

    answer_ = true;
    QTest::mouseClick(ToolButton(&window, "actSend"), Qt::LeftButton);
    // Compares the last text and not the whole list, because the question has been recorded twice
    // by now. One delivered mail shows that the refused attempt sent nothing.
    QTRY_COMPARE_WITH_TIMEOUT(texts().last(), U("发送完成！"), 15000);
    QCOMPARE(server.delivered().size(), size_t(1));
}

void MailUiTest::detailPanelCommandMergesTheTemplate() {
    QVERIFY(app().store().mail().writeTemplate({U("致COMPANY_NAME"), U("LINKNAME您好")}).ok());
    // A company without an e-mail address: the message, no window.
    TfrmSendMail::Open(app(), U("某某公司"), U("张三"), U("   "), {}, nullptr);
    QCOMPARE(texts(), QStringList{U("当前公司没有电子邮件信息")});

    MailDraft shown;
    QString account;
    // Open runs a modal window and returns when it closes, so the timer must be set beforehand; it
    // fires inside the window's own event loop. The click on "actQuit" is what lets Open return.
    QTimer::singleShot(0, this, [&] {
        QWidget* window = QApplication::activeModalWidget();
        QVERIFY(window);
        // The texts are copied out before the window is closed, so they can be compared after Open
        // has returned.
        shown = {Child<QLineEdit>(window, "edtTo")->text(), Child<QLineEdit>(window, "edtToName")->text(),
                 Child<QLineEdit>(window, "edtSubject")->text(),
                 Child<QPlainTextEdit>(window, "mmoBody")->toPlainText()};
        account = Child<QLabel>(window, "lblAccount")->text();
        QTest::mouseClick(ToolButton(window, "actQuit"), Qt::LeftButton);
    });
    TfrmSendMail::Open(app(), U("某某公司"), U("张三"), U(" info@example.com "), {}, nullptr);
    QCOMPARE(shown.to, U("info@example.com"));
    QCOMPARE(shown.toName, U("张三"));
    // The two place holders are filled from the arguments of Open: COMPANY_NAME becomes 某某公司 here,
    // and LINKNAME becomes 张三 in the body.
    QCOMPARE(shown.subject, U("致某某公司"));
    QCOMPARE(shown.body, U("张三您好"));
    // This test stores no account, so the window falls back to the default one.
    QCOMPARE(account, U("使用系统附带邮箱发送"));
}

}  // namespace torvane

// Creates the QApplication the widgets need and runs the slots of the class. The moc output is
// included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(torvane::MailUiTest)
#include "mail_ui_test.moc"
