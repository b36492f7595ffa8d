#include "mail/ui/mailaccountdialog.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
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

QLineEdit* NamedEdit(const char* name, const std::string& text, QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

}  // namespace

TfrmMailSet::TfrmMailSet(MailContext& mail, QWidget* parent)
    : QDialog(parent), mail_(mail), transfer_(new MailTransfer(this)) {
    setWindowTitle(QStringLiteral("邮件发送设置"));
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
    rbDefault_ = new QRadioButton(QStringLiteral("系统自带的邮箱账号"), how);
    rbDefault_->setObjectName(QStringLiteral("rbDefault"));
    rbOwn_ = new QRadioButton(QStringLiteral("使用自己设置的邮箱账号（如下设置）"), how);
    rbOwn_->setObjectName(QStringLiteral("rbOwn"));
    // An installation without a default account offers only the own one.
    rbDefault_->setEnabled(loaded_.defaultAvailable);
    (loaded_.choice == AccountChoice::Default ? rbDefault_ : rbOwn_)->setChecked(true);
    howLayout->addWidget(rbDefault_);
    howLayout->addWidget(rbOwn_);
    pageLayout->addWidget(how);

    auto* server = new QGroupBox(QStringLiteral("邮箱服务器"), page);
    auto* serverLayout = new QFormLayout(server);
    edtHost_ = NamedEdit("edtHost", loaded_.host, server);
    edtHost_->setPlaceholderText(QStringLiteral("smtp.example.com:587"));
    edtUser_ = NamedEdit("edtUser", loaded_.user, server);
    edtPass_ = NamedEdit("edtPass", loaded_.password, server);
    edtPass_->setEchoMode(QLineEdit::Password);
    serverLayout->addRow(QStringLiteral("邮箱服务器："), edtHost_);
    serverLayout->addRow(QStringLiteral("邮箱登录名："), edtUser_);
    serverLayout->addRow(QStringLiteral("邮箱登录密码："), edtPass_);
    edtCert_ = NamedEdit("edtCert", loaded_.certificateFile, server);
    edtCert_->setPlaceholderText(QStringLiteral("仅用于自签名证书的本地服务器，一般不填"));
    serverLayout->addRow(QStringLiteral("服务器证书文件："), edtCert_);
    btnTest_ = new QPushButton(QStringLiteral("测试连接"), server);
    btnTest_->setObjectName(QStringLiteral("btnTest"));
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
    loadError_.clear();
    QTimer::singleShot(0, this, [this, message] { ShowWarning(this, message); });
}

AccountForm TfrmMailSet::form() const {
    AccountForm form = loaded_;
    form.choice = rbDefault_->isChecked() ? AccountChoice::Default : AccountChoice::Own;
    form.host = edtHost_->text().trimmed().toStdString();
    form.user = edtUser_->text().trimmed().toStdString();
    form.password = edtPass_->text().toStdString();
    form.certificateFile = edtCert_->text().trimmed().toStdString();
    return form;
}

void TfrmMailSet::save() {
    const AccountForm values = form();
    std::string error;
    if (values.choice == AccountChoice::Own && !ParseSmtpServer(values.host, &error)) {
        ShowWarning(this, QStringLiteral("邮箱服务器：%1").arg(QString::fromStdString(error)));
        edtHost_->setFocus();
        return;
    }
    const QString certificate = QString::fromStdString(values.certificateFile);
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
    loaded_ = values;
    QString message = QStringLiteral("设置完成!");
    if (!saved.note.empty())
        message += QLatin1Char('\n') + QString::fromStdString(saved.note);
    ShowInfo(this, message);
}

void TfrmMailSet::testConnection() {
    const AccountForm values = form();
    const MailAccount account{values.host, values.user, values.password, values.certificateFile};
    if (!transfer_->startTest(account))
        return;
    btnTest_->setEnabled(false);
}

void TfrmMailSet::testFinished(const SmtpResult& result) {
    if (result.ok)
        ShowInfo(this, QStringLiteral("连接邮件服务器成功!"));
    else if (!result.cancelled)
        ShowWarning(this,
                    QStringLiteral("连接失败，错误信息：%1").arg(QString::fromStdString(result.reason)));
    btnTest_->setEnabled(true);
}

}  // namespace torvane
