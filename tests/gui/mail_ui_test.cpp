// The mail windows driven as a user drives them, against the SMTP server of support/smtp_server.h:
// the template dialog "邮件模板", the account dialog "邮件发送设置" with "测试连接", and the send window
// "发送邮件" (its checks, the wait with the window responsive, the attachment, the messages, the
// offline question), opened as the detail panel's "发送邮件" opens it.
#include <QApplication>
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

QString U(const char* s) {
    return QString::fromUtf8(s);
}

template <typename T>
T* Child(QObject* parent, const char* name) {
    T* w = parent->findChild<T*>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// The tool button of a window's toolbar action.
QWidget* ToolButton(QWidget* window, const char* action) {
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
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
        if (c == u'\n') {
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (c.unicode() < 0x80) {
            QTest::keyClicks(edit, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(edit, &commit);
        }
    }
}

// A template store whose writes fail.
class RefusingMailStore : public MailStore {
public:
    Result<MailTemplateRow> readTemplate() override { return MailTemplateRow{}; }
    Status writeTemplate(const MailTemplateRow&) override {
        ++writes;
        return Status::Error(QStringLiteral("cominfo.jdb"), QStringLiteral("database is locked"));
    }
    int writes = 0;
};

}  // namespace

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
    void sendWindowChecksBeforeSending_data();
    void sendWindowChecksBeforeSending();
    void sendWindowWaitsRespondingThenSendsToTwoRecipients();
    void sendWindowShowsTheFailureReason();
    void sendWindowAsksWhenOffline();
    void detailPanelCommandMergesTheTemplate();

private:
    AppContext& app() { return folder_->app(); }
    // The own account on the test server, stored as "确定(&Y)" stores it.
    void storeOwnAccount(const SmtpTestServer& server, const std::string& user = testing::kUser);
    QStringList texts() const {
        QStringList out;
        for (const auto& m : messages_)
            out << m.second;
        return out;
    }

    std::unique_ptr<testing::TestFolder> folder_;
    QList<std::pair<MessageKind, QString>> messages_;
    bool answer_ = true;
};

void MailUiTest::initTestCase() {
    // Never the user's keyring: passwords go to the key file of the test folder.
    qputenv("TORVANE_KEYRING", "off");
}

void MailUiTest::init() {
    messages_.clear();
    answer_ = true;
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
    text.replace("\nMailHost=\n", "\nMailHost=127.0.0.1:1\n")
        .replace("\nMailUser=\n", QByteArray("\nMailUser=") + testing::kPresetUser + "\n")
        .replace("\nMailPass=\n", QByteArray("\nMailPass=") + testing::kPresetPassword + "\n")
        .replace("OwnMailHost=\n", "OwnMailHost=own.example.com:587\n")
        .replace("OwnMailUser=\n", "OwnMailUser=own@example.com\n")
        .replace("OwnMailPass=\n", "OwnMailPass=Own-Preset#13\n");
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(ini.write(text), text.size());
    ini.close();
    QVERIFY(folder_->open());
    QVERIFY(ProtectPasswordsAtStart(app(), {}, nullptr).ok);
}

void MailUiTest::cleanup() {
    SetMessageBoxHook({});
    folder_.reset();
}

void MailUiTest::storeOwnAccount(const SmtpTestServer& server, const std::string& user) {
    MailContext mail(app(), nullptr);
    AccountForm form;
    form.choice = AccountChoice::Own;
    form.host = server.host();
    form.user = user;
    form.password = testing::kPassword;
    QVERIFY(SaveAccountForm(mail.settings(), mail.vault(), form).ok);
}

void MailUiTest::templateDialogStoresOnOkAndKeepsOnCancel() {
    MailStore& store = app().store().mail();
    {
        TfrmMailTemplate dialog(store, *store.readTemplate());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(Child<QLineEdit>(&dialog, "edtSubject")->text(), QString());
        TypeInto(Child<QLineEdit>(&dialog, "edtSubject"), U("致COMPANY_NAME"));
        TypeInto(Child<QPlainTextEdit>(&dialog, "mmoBody"), U("LINKNAME您好：\n附上产品目录。"));
        QTest::mouseClick(Child<QPushButton>(&dialog, "btnOK"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    const MailTemplateRow stored{U("致COMPANY_NAME"), U("LINKNAME您好：\n附上产品目录。")};
    QVERIFY(*store.readTemplate() == stored);
    {
        TfrmMailTemplate dialog(store, *store.readTemplate());
        dialog.show();
        QCOMPARE(Child<QLineEdit>(&dialog, "edtSubject")->text(), stored.title);
        QCOMPARE(Child<QPlainTextEdit>(&dialog, "mmoBody")->toPlainText(), stored.body);
        TypeInto(Child<QLineEdit>(&dialog, "edtSubject"), U("另一个主题"));
        QTest::mouseClick(Child<QPushButton>(&dialog, "btnCancel"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
    QVERIFY(*store.readTemplate() == stored);
    // Still one row.
    QCOMPARE(folder_->scalarCominfo(QStringLiteral("SELECT COUNT(*) FROM mailmb")).toInt(), 1);
}

void MailUiTest::templateDialogStaysOpenWhenTheStoreRefuses() {
    RefusingMailStore store;
    TfrmMailTemplate dialog(store, MailTemplateRow{});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    TypeInto(Child<QLineEdit>(&dialog, "edtSubject"), U("主题"));
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnOK"), Qt::LeftButton);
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
    QVERIFY(Child<QRadioButton>(&dialog, "rbDefault")->isChecked());
    QCOMPARE(Child<QLineEdit>(&dialog, "edtHost")->text(), U("own.example.com:587"));
    QCOMPARE(Child<QLineEdit>(&dialog, "edtUser")->text(), U("own@example.com"));
    QCOMPARE(Child<QLineEdit>(&dialog, "edtPass")->text(), U("Own-Preset#13"));
    QCOMPARE(Child<QLineEdit>(&dialog, "edtPass")->echoMode(), QLineEdit::Password);
    QVERIFY(messages_.isEmpty());
}

void MailUiTest::accountDialogTestsAndStoresTheOwnAccount() {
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

    auto* test = Child<QPushButton>(&dialog, "btnTest");
    QTest::mouseClick(test, Qt::LeftButton);
    QVERIFY(!test->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(texts(), QStringList{U("连接邮件服务器成功!")}, 10000);
    QVERIFY(test->isEnabled());
    // Logged in (in plain text on the second attempt: this server offers no STARTTLS), nothing sent.
    const std::vector<testing::Session> sessions = server.sessions();
    QVERIFY(!sessions.empty());
    QCOMPARE(QString::fromStdString(sessions.back().mechanism), QStringLiteral("PLAIN"));
    QVERIFY(server.delivered().empty());

    QTest::mouseClick(Child<QPushButton>(&dialog, "btnOK"), Qt::LeftButton);
    QCOMPARE(texts().last(), U("设置完成!"));
    QVERIFY(dialog.isVisible());  // "确定(&Y)" keeps the dialog open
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
    QVERIFY2(messages_[0].second.contains(QStringLiteral("535")), qPrintable(messages_[0].second));
    QVERIFY(Child<QPushButton>(&dialog, "btnTest")->isEnabled());
}

void MailUiTest::accountDialogTrustsTheNamedCertificate() {
    QTemporaryDir dir;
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
    for (const testing::Session& s : server.sessions())
        QVERIFY(s.mechanism.empty() && !s.authBeforeTls);

    TypeInto(Child<QLineEdit>(&dialog, "edtCert"), QString::fromStdString(identity.pemFile()));
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnTest"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 2, 10000);
    QCOMPARE(messages_[1].second, U("连接邮件服务器成功!"));
    QVERIFY(server.sessions().back().tls);

    // A certificate file that does not exist is not stored.
    TypeInto(Child<QLineEdit>(&dialog, "edtCert"), dir.filePath(QStringLiteral("missing.pem")));
    QTest::mouseClick(Child<QPushButton>(&dialog, "btnOK"), Qt::LeftButton);
    QCOMPARE(messages_.size(), 3);
    QVERIFY(messages_[2].first == MessageKind::Warning);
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

void MailUiTest::sendWindowChecksBeforeSending_data() {
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("attachment");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    const QString missing = U("/nonexistent/产品目录.pdf");
    QTest::newRow("dot before the at-sign") << U(testing::kUser) << U("zhang.san@example.com") << QString()
                                            << U("收件人地址格式不正确！") << U("收件人地址格式不正确");
    QTest::newRow("no dot") << U(testing::kUser) << U("info@localhost") << QString()
                            << U("收件人地址格式不正确！") << U("收件人地址格式不正确");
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
    storeOwnAccount(server, sender.toStdString());
    TfrmSendMail window(app(), MailDraft{to, U("张三"), U("致某某公司"), U("您好")});
    window.setFileChooser([&](QWidget*) { return attachment; });
    window.setSendDelay(std::chrono::milliseconds(0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (!attachment.isEmpty())
        QTest::mouseClick(Child<QPushButton>(&window, "btnAttach"), Qt::LeftButton);
    QTest::mouseClick(ToolButton(&window, "actSend"), Qt::LeftButton);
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
    TfrmSendMail window(app(), MailDraft{U("  buyer@example.com  "), U("张三"), U("致某某公司"), U("您好")});
    window.setFileChooser([&](QWidget*) { return attachment; });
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
    QVERIFY(delivered[0].to == (std::vector<std::string>{"buyer@example.com", "sales@example.org"}));
    const testing::ReceivedMail mail = testing::ParseMail(delivered[0].data);
    QCOMPARE(QString::fromStdString(testing::DecodeWords(mail.headers.at("subject"))), U("致某某公司"));
    QCOMPARE(mail.parts.size(), size_t(2));
    QCOMPARE(QString::fromStdString(mail.parts[1].body), QStringLiteral("catalogue\n"));
    QCOMPARE(
        QString::fromStdString(testing::DispositionFileName(mail.parts[1].headers.at("content-disposition"))),
        U("产品目录.txt"));

    QTest::mouseClick(ToolButton(&window, "actQuit"), Qt::LeftButton);
    QVERIFY(!window.isVisible());
}

void MailUiTest::sendWindowShowsTheFailureReason() {
    Behaviour refusing;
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
    QCOMPARE(Child<QLabel>(&window, "lblProgress")->text(), U("发送完成"));
    QVERIFY(server.delivered().empty());
}

void MailUiTest::sendWindowAsksWhenOffline() {
    SmtpTestServer server(Behaviour{}, nullptr);
    storeOwnAccount(server);
    TfrmSendMail window(app(), MailDraft{U("buyer@example.com"), {}, U("主题"), U("正文")},
                        [] { return false; });
    window.setSendDelay(std::chrono::milliseconds(0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    answer_ = false;
    QTest::mouseClick(ToolButton(&window, "actSend"), Qt::LeftButton);
    QCOMPARE(texts(), QStringList{U("网络未能正常连接，您确定要发送邮件吗？")});
    QVERIFY(messages_[0].first == MessageKind::Question);
    QVERIFY(!window.isSending());
    QCOMPARE(Child<QLabel>(&window, "lblProgress")->text(), QString());

    answer_ = true;
    QTest::mouseClick(ToolButton(&window, "actSend"), Qt::LeftButton);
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
    QTimer::singleShot(0, this, [&] {
        QWidget* window = QApplication::activeModalWidget();
        QVERIFY(window);
        shown = {Child<QLineEdit>(window, "edtTo")->text(), Child<QLineEdit>(window, "edtToName")->text(),
                 Child<QLineEdit>(window, "edtSubject")->text(),
                 Child<QPlainTextEdit>(window, "mmoBody")->toPlainText()};
        account = Child<QLabel>(window, "lblAccount")->text();
        QTest::mouseClick(ToolButton(window, "actQuit"), Qt::LeftButton);
    });
    TfrmSendMail::Open(app(), U("某某公司"), U("张三"), U(" info@example.com "), {}, nullptr);
    QCOMPARE(shown.to, U("info@example.com"));
    QCOMPARE(shown.toName, U("张三"));
    QCOMPARE(shown.subject, U("致某某公司"));
    QCOMPARE(shown.body, U("张三您好"));
    QCOMPARE(account, U("使用系统附带邮箱发送"));
}

}  // namespace torvane

QTEST_MAIN(torvane::MailUiTest)
#include "mail_ui_test.moc"
