// The account dialog "邮件发送设置": the choice between the installation's default account and an
// own account, the own account's server ("host" or "host:port"), login name and password, whether
// the password may go to a server without TLS ("允许不加密发送密码"), and the button "测试连接". The rules
// (what is read, stored and protected) are in mail/mailaccount.h; this window moves values between them and
// its controls. The connection test runs off the window's thread, so the window stays responsive.
#pragma once

#include <QDialog>

#include "mail/mailaccount.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace torvane {

class MailContext;
class MailTransfer;
struct SmtpResult;

// "连接失败，错误信息：" and why a connection or login failed; where the password was kept back from
// a server without TLS, how to allow sending it.
QString ConnectFailureText(const SmtpResult& result);

class TfrmMailSet : public QDialog {
    Q_OBJECT
public:
    // mail outlives the dialog. A stored password that cannot be read is said (with the reason)
    // when the dialog opens; its field then starts empty.
    explicit TfrmMailSet(MailContext& mail, QWidget* parent = nullptr);
    ~TfrmMailSet() override;

    // The values of the controls.
    AccountForm form() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void save();
    void testConnection();
    void testFinished(const SmtpResult& result);

    MailContext& mail_;
    AccountForm loaded_;
    std::string loadError_;
    QRadioButton* rbDefault_;
    QRadioButton* rbOwn_;
    QLineEdit* edtHost_;
    QLineEdit* edtUser_;
    QLineEdit* edtPass_;
    QLineEdit* edtCert_;
    QCheckBox* chkAllowPlain_;
    QLineEdit* edtName_;
    QPushButton* btnTest_;
    MailTransfer* transfer_;
};

}  // namespace torvane
