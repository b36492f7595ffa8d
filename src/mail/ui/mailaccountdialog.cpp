/*
 * Builds the account form in code, fills it from the loaded settings and carries the edited values
 * back to the store or into a connection test. The constructor keeps the loaded AccountForm in
 * loaded_ and copies it into the controls; form() lays the controls over that copy, and both
 * save() and testConnection() start from its result. Saving checks the input first and leaves the
 * dialog open, so it can be repeated. A test runs through transfer_, whose finished signal leads
 * to testFinished(), and btnTest_ stays disabled in between.
 */
#include "mail/ui/mailaccountdialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "mail/mailcontext.h"
#include "mail/smtp.h"
#include "widgets/messagebox.h"

namespace torvane {
namespace {

// The parent owns the edit, so nothing here deletes it; the object name makes it reachable through
// findChild.
QLineEdit* NamedEdit(const char* name, const std::string& text, QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// The hint shown in an empty field, whole: the field is at least as wide as the hint and its frame.
void SetHint(QLineEdit* edit, const QString& hint) {
    edit->setPlaceholderText(hint);
    constexpr int kFrameAndMargins = 24;
    // A hint 200 pixels wide gives a minimum width of 224. It is measured once with the font the
    // edit has now, so a font set later does not adjust it.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(hint) + kFrameAndMargins);
}

}  // namespace

// Shared with the send window, which uses it for failures in the Connect stage.
QString ConnectFailureText(const SmtpResult& result) {
    // When the login was held back for lack of TLS, fixed advice replaces result.reason. It quotes
    // this dialog's title and the caption of chkAllowPlain_, so the three texts have to change
    // together.
    const QString reason =
        result.refusedWithoutTls
            ? QStringLiteral(
                  "邮件服务器不支持加密连接（STARTTLS），为保护密码，登录信息没有发送。"
                  "如确需在不加密的连接上发送密码，请在“邮件发送设置”中勾选“允许不加密发送密码”。")
            : QString::fromStdString(result.reason);
    return QStringLiteral("连接失败，错误信息：%1").arg(reason);
}

TfrmMailSet::TfrmMailSet(MailContext& mail, QWidget* parent)
    : QDialog(parent), mail_(mail), transfer_(new MailTransfer(this)) {
    setWindowTitle(QStringLiteral("邮件发送设置"));
    // The form is taken over even when the load reports a failure, so the controls are filled
    // either way; the error waits in loadError_ for showEvent().
    AccountFormLoad load = LoadAccountForm(mail_.settings(), mail_.presets(), mail_.vault());
    loaded_ = load.form;
    if (!load.ok)
        loadError_ = load.error;

    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    tabs->addTab(page, QStringLiteral("邮箱客户端设置"));
    auto* pageLayout = new QVBoxLayout(page);

    auto* how = new QGroupBox(QStringLiteral("发送方式"), page);
    auto* howLayout = new QVBoxLayout(how);
    // Both radio buttons share the group box as parent, which makes them exclusive. That is why
    // form() can ask rbDefault_ alone and take "not checked" as the own account.
    rbDefault_ = new QRadioButton(QStringLiteral("系统自带的邮箱账号"), how);
    rbDefault_->setObjectName(QStringLiteral("rbDefault"));
    rbOwn_ = new QRadioButton(QStringLiteral("使用自己设置的邮箱账号（如下设置）"), how);
    rbOwn_->setObjectName(QStringLiteral("rbOwn"));
    // An installation without a default account offers only the own one.
    rbDefault_->setEnabled(loaded_.defaultAvailable);
    (loaded_.choice == AccountChoice::Default ? rbDefault_ : rbOwn_)->setChecked(true);
    howLayout->addWidget(rbDefault_);
    howLayout->addWidget(rbOwn_);
    // For whichever account sends: off, a server that offers no TLS never gets the password.
    chkAllowPlain_ = new QCheckBox(QStringLiteral("允许不加密发送密码"), how);
    chkAllowPlain_->setObjectName(QStringLiteral("chkAllowPlain"));
    chkAllowPlain_->setChecked(loaded_.allowPlainPassword);
    howLayout->addWidget(chkAllowPlain_);
    auto* plainHint =
        new QLabel(QStringLiteral("服务器不支持加密连接时，密码将以明文发送，可能被截获。"), how);
    plainHint->setObjectName(QStringLiteral("lblAllowPlainHint"));
    howLayout->addWidget(plainHint);
    pageLayout->addWidget(how);

    auto* server = new QGroupBox(QStringLiteral("邮箱服务器"), page);
    auto* serverLayout = new QFormLayout(server);
    edtHost_ = NamedEdit("edtHost", loaded_.host, server);
    SetHint(edtHost_, QStringLiteral("smtp.example.com:587"));
    edtUser_ = NamedEdit("edtUser", loaded_.user, server);
    edtPass_ = NamedEdit("edtPass", loaded_.password, server);
    // Masks the display only: text() still returns the real password, which form() reads.
    edtPass_->setEchoMode(QLineEdit::Password);
    serverLayout->addRow(QStringLiteral("邮箱服务器："), edtHost_);
    serverLayout->addRow(QStringLiteral("邮箱登录名："), edtUser_);
    serverLayout->addRow(QStringLiteral("邮箱登录密码："), edtPass_);
    edtCert_ = NamedEdit("edtCert", loaded_.certificateFile, server);
    SetHint(edtCert_, QStringLiteral("仅用于自签名证书的本地服务器，一般不填"));
    serverLayout->addRow(QStringLiteral("服务器证书文件："), edtCert_);
    btnTest_ = new QPushButton(QStringLiteral("测试连接"), server);
    btnTest_->setObjectName(QStringLiteral("btnTest"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
    // would then click one. Switched off here and on the two buttons below, so Enter while typing
    // neither tests, saves nor closes.
    btnTest_->setAutoDefault(false);
    serverLayout->addRow(QString(), btnTest_);
    pageLayout->addWidget(server);

    auto* sender = new QGroupBox(QStringLiteral("邮件发件人资料"), page);
    auto* senderLayout = new QFormLayout(sender);
    // Shown for the user's own reference; never stored nor put into a mail.
    edtName_ = NamedEdit("edtName", {}, sender);
    senderLayout->addRow(QStringLiteral("发件人称呼："), edtName_);
    pageLayout->addWidget(sender);
    pageLayout->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("确定(&Y)"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setAutoDefault(false);
    auto* quit = new QPushButton(QStringLiteral("退出(&Q)"), this);
    quit->setObjectName(QStringLiteral("btnQuit"));
    quit->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(quit);
    layout->addLayout(buttons);

    // OK leads to save(), which does not call accept(); the dialog is left through the quit button
    // or another way to reject().
    connect(ok, &QPushButton::clicked, this, &TfrmMailSet::save);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnTest_, &QPushButton::clicked, this, &TfrmMailSet::testConnection);
    connect(transfer_, &MailTransfer::finished, this, &TfrmMailSet::testFinished);
}

// The transfer (a child) cancels a running test and waits for its thread when it is destroyed.
TfrmMailSet::~TfrmMailSet() = default;

void TfrmMailSet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (loadError_.empty())
        return;
    // Said once the dialog shows, so that the message stands in front of it.
    const QString message =
        QStringLiteral("邮箱登录密码无法读取，请重新输入：%1").arg(QString::fromStdString(loadError_));
    // Cleared before the message appears, so hiding and showing the dialog again does not repeat
    // it; the text lives on in the lambda's copy.
    loadError_.clear();
    QTimer::singleShot(0, this, [this, message] { ShowWarning(this, message); });
}

// Starts from loaded_, so a value without a control here, such as defaultAvailable, keeps what was
// loaded.
AccountForm TfrmMailSet::form() const {
    AccountForm form = loaded_;
    form.choice = rbDefault_->isChecked() ? AccountChoice::Default : AccountChoice::Own;
    form.host = edtHost_->text().trimmed().toStdString();
    form.user = edtUser_->text().trimmed().toStdString();
    // Not trimmed, unlike host, login name and certificate path: " host:587 " becomes "host:587",
    // but a space at either end of a password may belong to it.
    form.password = edtPass_->text().toStdString();
    form.certificateFile = edtCert_->text().trimmed().toStdString();
    form.allowPlainPassword = chkAllowPlain_->isChecked();
    return form;
}

// Both checks run before anything is written, so rejected input leaves the stored account as it
// was and puts the focus on the field to correct.
void TfrmMailSet::save() {
    const AccountForm values = form();
    std::string error;
    // The server is checked only when the own account is chosen; with the default account an empty
    // or half-typed host does not block saving.
    if (values.choice == AccountChoice::Own && !ParseSmtpServer(values.host, &error)) {
        ShowWarning(this, QStringLiteral("邮箱服务器：%1").arg(QString::fromStdString(error)));
        edtHost_->setFocus();
        return;
    }
    const QString certificate = QString::fromStdString(values.certificateFile);
    // An empty path means no certificate file and passes. A given one must name an existing file,
    // whichever account is chosen; a directory fails isFile() too.
    if (!certificate.isEmpty() && !QFileInfo(certificate).isFile()) {
        ShowWarning(this, QStringLiteral("服务器证书文件%1不存在").arg(certificate));
        edtCert_->setFocus();
        return;
    }
    const AccountSave saved = SaveAccountForm(mail_.settings(), mail_.vault(), values);
    if (!saved.ok) {
        ShowWarning(this, QString::fromStdString(saved.error));
        return;
    }
    // Later calls of form() now build on what was saved. After a failed save this line is not
    // reached and loaded_ keeps its earlier values.
    loaded_ = values;
    QString message = QStringLiteral("设置完成!");
    if (!saved.note.empty())
        message += QLatin1Char('\n') + QString::fromStdString(saved.note);
    ShowInfo(this, message);
}

void TfrmMailSet::testConnection() {
    // The test uses what the controls show, saved or not, so an account can be tried before it is
    // stored.
    const AccountForm values = form();
    // Filled by position: host, login name, password, certificate file, permission for plain
    // passwords. The order has to follow the members of MailAccount.
    const MailAccount account{values.host, values.user, values.password, values.certificateFile,
                              values.allowPlainPassword};
    // When no test was started the button stays enabled, as no finished signal would come to
    // enable it again.
    if (!transfer_->startTest(account))
        return;
    btnTest_->setEnabled(false);
}

void TfrmMailSet::testFinished(const SmtpResult& result) {
    if (result.ok)
        ShowInfo(this, QStringLiteral("连接邮件服务器成功!"));
    else if (!result.cancelled)
        ShowWarning(this, ConnectFailureText(result));
    // Reached on success, failure and cancellation alike; an early return above would leave the
    // button disabled.
    btnTest_->setEnabled(true);
}

}  // namespace torvane
