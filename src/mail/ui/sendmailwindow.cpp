/*
 * Composes one mail and sends it in steps that the event loop drives. send() copies the fields
 * into pending_, checks them and starts the timer wait_; on its time-out sendNow() resolves the
 * account and hands both to transfer_, whose finished signal reaches sendFinished(). Early
 * failures and a cancel during the wait call sendFinished() directly, so each started attempt ends
 * there and busy_ is cleared in one place. While busy_ is set, sending again, changing the account
 * and closing the window are blocked.
 */
#include "mail/ui/sendmailwindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "mail/mailcontext.h"
#include "mail/mailtext.h"
#include "mail/ui/mailaccountdialog.h"
#include "store/store.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Goes through UTF-8 and back, since ReplaceMergeTags works on std::string.
QString Merged(const QString& text, const QString& companyName, const QString& contact) {
    return Text(ReplaceMergeTags(text.toStdString(), companyName.toStdString(), contact.toStdString()));
}

QLineEdit* NamedEdit(const char* name, const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

const QString kSending = QStringLiteral("邮件正在发送，请稍侯。。。 。。。");
const QString kSendDone = QStringLiteral("发送完成");
const QString kSendCancelled = QStringLiteral("发送已取消");

}  // namespace

TfrmSendMail::TfrmSendMail(AppContext& context, const MailDraft& draft, std::function<bool()> online,
                           QWidget* parent)
    : QDialog(parent),
      mail_(std::make_unique<MailContext>(context)),
      online_(std::move(online)),
      transfer_(new MailTransfer(this)) {
    setWindowTitle(QStringLiteral("发送邮件"));
    // The file dialog sits behind chooser_, so chooseAttachment() relies only on the contract that
    // an empty path means nothing was chosen.
    chooser_ = [](QWidget* owner) { return QFileDialog::getOpenFileName(owner, QStringLiteral("附件")); };

    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    actSend_ = toolbar->addAction(QStringLiteral("发送邮件(&S)"), this, &TfrmSendMail::send);
    actSend_->setObjectName(QStringLiteral("actSend"));
    actAccount_ = toolbar->addAction(QStringLiteral("邮箱设置(&S)"), this, &TfrmSendMail::openAccountDialog);
    actAccount_->setObjectName(QStringLiteral("actAccount"));
    // QDialog::reject is virtual, so this connection runs the override below and does nothing
    // while a mail is being sent.
    actQuit_ = toolbar->addAction(QStringLiteral("退出(&Q)"), this, &QDialog::reject);
    actQuit_->setObjectName(QStringLiteral("actQuit"));
    actCancel_ = toolbar->addAction(QStringLiteral("取消发送(&C)"), this, &TfrmSendMail::cancelSend);
    actCancel_->setObjectName(QStringLiteral("actCancel"));
    // Hidden until setBusy(true) shows it for the time of a sending attempt.
    actCancel_->setVisible(false);

    edtFrom_ = NamedEdit("edtFrom", {}, this);
    // Read-only for the user: showAccount() fills it with the login name of the account that will
    // send.
    edtFrom_->setEnabled(false);
    edtTo_ = NamedEdit("edtTo", draft.to.trimmed(), this);
    edtToName_ = NamedEdit("edtToName", draft.toName, this);
    edtSubject_ = NamedEdit("edtSubject", draft.subject, this);
    mmoBody_ = new QPlainTextEdit(draft.body, this);
    mmoBody_->setObjectName(QStringLiteral("mmoBody"));
    edtAttach_ = NamedEdit("edtAttach", {}, this);
    btnAttach_ = new QPushButton(QStringLiteral("附件"), this);
    btnAttach_->setObjectName(QStringLiteral("btnAttach"));
    btnAttach_->setAutoDefault(false);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("发 件 人："), edtFrom_);
    fields->addRow(QStringLiteral("收 件 人："), edtTo_);
    fields->addRow(QStringLiteral("收件人昵称："), edtToName_);
    fields->addRow(QStringLiteral("邮件标题："), edtSubject_);
    auto* attachRow = new QHBoxLayout;
    attachRow->addWidget(edtAttach_, 1);
    attachRow->addWidget(btnAttach_);
    fields->addRow(QStringLiteral("附    件："), attachRow);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    lblAccount_ = new QLabel(status);
    lblAccount_->setObjectName(QStringLiteral("lblAccount"));
    lblProgress_ = new QLabel(status);
    lblProgress_->setObjectName(QStringLiteral("lblProgress"));
    status->addWidget(lblAccount_);
    status->addWidget(lblProgress_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolbar);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 4, 8, 4);
    body->addLayout(fields);
    body->addWidget(mmoBody_, 1);
    layout->addLayout(body, 1);
    layout->addWidget(status);
    resize(560, 460);

    // Without single shot the timer would fire again and again, calling sendNow() each time for
    // the same mail.
    wait_.setSingleShot(true);
    connect(&wait_, &QTimer::timeout, this, &TfrmSendMail::sendNow);
    connect(btnAttach_, &QPushButton::clicked, this, &TfrmSendMail::chooseAttachment);
    connect(transfer_, &MailTransfer::finished, this, &TfrmSendMail::sendFinished);

    // Must come after lblAccount_ and edtFrom_ are created, as it writes to both.
    showAccount();
    edtTo_->setFocus();
}

// The transfer (a child) cancels a running exchange and waits for its thread when it is destroyed.
TfrmSendMail::~TfrmSendMail() = default;

// Address and template are checked before the window exists, so either failure shows just a
// message over the parent. An address made of blanks counts as missing.
void TfrmSendMail::Open(AppContext& context, const QString& companyName, const QString& contact,
                        const QString& email, std::function<bool()> online, QWidget* parent) {
    if (email.trimmed().isEmpty()) {
        ShowInfo(parent, QStringLiteral("当前公司没有电子邮件信息"));
        return;
    }
    const Result<MailTemplateRow> stored = context.store().mail().readTemplate();
    if (!stored) {
        ShowWarning(parent, stored.status().message());
        return;
    }
    // Merge tags are replaced once, here; the window receives finished text, and tags typed into
    // it later are sent as they stand.
    const MailDraft draft{email.trimmed(), contact, Merged(stored->title, companyName, contact),
                          Merged(stored->body, companyName, contact)};
    TfrmSendMail window(context, draft, std::move(online), parent);
    window.exec();
}

// Resolves the account anew on each call and refreshes the label and sender field with it. A
// failed resolve stays in account_ and is acted upon only in sendNow().
void TfrmSendMail::showAccount() {
    account_ = ResolveSendingAccount(mail_->settings(), mail_->presets(), mail_->vault());
    lblAccount_->setText(account_.choice == AccountChoice::Own ? QStringLiteral("使用自己设置的邮箱发送")
                                                               : QStringLiteral("使用系统附带邮箱发送"));
    edtFrom_->setText(Text(account_.account.user));
}

void TfrmSendMail::chooseAttachment() {
    const QString path = chooser_(this);
    // Cancelling the file dialog yields an empty path, which must not wipe an attachment already
    // entered.
    if (!path.isEmpty())
        edtAttach_->setText(path);
}

// The inner block destroys the dialog, and with it a test still running, before the account is
// read again. The result of exec() is not consulted, because the dialog can save and still close
// through reject().
void TfrmSendMail::openAccountDialog() {
    {
        TfrmMailSet dialog(*mail_, this);
        dialog.exec();
    }
    showAccount();
}

void TfrmSendMail::send() {
    if (busy_)
        return;
    // An empty online_ skips the check. Being offline only asks the question; a yes goes on with
    // sending.
    if (online_ && !online_() && !AskYesNo(this, QStringLiteral("网络未能正常连接，您确定要发送邮件吗？")))
        return;
    lblProgress_->setText(kSending);
    // A snapshot: setBusy() leaves the text fields editable, so what is typed after this point
    // does not change the mail on its way. The values are positional: sender, recipient, subject,
    // body, attachment.
    pending_ = {edtFrom_->text().toStdString(), edtTo_->text().trimmed().toStdString(),
                edtSubject_->text().toStdString(), mmoBody_->toPlainText().toStdString(),
                edtAttach_->text().trimmed().toStdString()};
    // The problem carries two texts, one for the message box and one for the status line. The
    // check comes before setBusy(true), so returning here has no state to undo.
    if (const MailProblem problem = CheckOutgoingMail(pending_)) {
        ShowWarning(this, Text(problem.message));
        lblProgress_->setText(Text(problem.status));
        return;
    }
    setBusy(true);
    // For delay_ the mail is only waiting, and cancelSend() can drop it before transfer_ is
    // involved.
    wait_.start(delay_);
}

void TfrmSendMail::sendNow() {
    // The account as it is now: the password is read only for the exchange.
    showAccount();
    if (!account_.ok) {
        // Nothing was started, so no signal will come. A result made by hand takes the same way
        // through sendFinished(), which shows the reason and ends the busy state; the Prepare
        // stage keeps it from being worded as a connection failure.
        SmtpResult failed;
        failed.stage = SmtpResult::Stage::Prepare;
        failed.reason = account_.error;
        sendFinished(failed);
        return;
    }
    // A false return likewise means no finished signal for this mail, so the window would stay
    // busy without the call below.
    if (!transfer_->startSend(account_.account, pending_)) {
        SmtpResult failed;
        failed.stage = SmtpResult::Stage::Prepare;
        failed.reason = "another exchange is still running";
        sendFinished(failed);
    }
}

void TfrmSendMail::cancelSend() {
    if (!busy_)
        return;
    // Still in the delay: the timer is stopped and the end is reported here, since transfer_ has
    // nothing to report for this mail.
    if (wait_.isActive()) {
        wait_.stop();
        SmtpResult cancelled;
        cancelled.cancelled = true;
        sendFinished(cancelled);
        return;
    }
    // The exchange stops at its next step and reports back as cancelled.
    transfer_->cancel();
    // Prevents a second click while the exchange winds down; setBusy(true) enables the action
    // again for the next mail.
    actCancel_->setEnabled(false);
}

// The message comes first and busy_ is cleared after it, so the window cannot be closed or send
// again while the message is still up. Cancelling shows no message, just the status text.
void TfrmSendMail::sendFinished(const SmtpResult& result) {
    if (result.ok)
        ShowInfo(this, QStringLiteral("发送完成！"));
    else if (result.stage == SmtpResult::Stage::Connect && !result.cancelled)
        ShowWarning(this, ConnectFailureText(result));
    else if (!result.cancelled)
        ShowWarning(this, QStringLiteral("发送失败！\n失败原因：%1").arg(Text(result.reason)));
    setBusy(false);
    lblProgress_->setText(result.cancelled ? kSendCancelled : kSendDone);
}

// Keeps busy_ and the four actions in step; change the flag through this method only. Locking the
// account action keeps the settings dialog from opening during an attempt.
void TfrmSendMail::setBusy(bool busy) {
    busy_ = busy;
    actSend_->setEnabled(!busy);
    actAccount_->setEnabled(!busy);
    actQuit_->setEnabled(!busy);
    actCancel_->setEnabled(busy);
    actCancel_->setVisible(busy);
}

// While a mail is on its way the window stays open: closing it would cancel the exchange midway.
void TfrmSendMail::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape arrives here without passing through closeEvent(), so the busy check is needed in both.
void TfrmSendMail::reject() {
    if (!busy_)
        QDialog::reject();
}

}  // namespace torvane
