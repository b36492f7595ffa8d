// The account dialog "邮件发送设置": the choice between the installation's default account and an
// own account, the own account's server ("host" or "host:port"), login name and password, and the
// button "测试连接". The rules (what is read, stored and protected) are in mail/mailaccount.h; this
// window moves values between them and its controls. The connection test runs off the window's
// thread, so the window stays responsive.
#pragma once

#include <QDialog>

#include "mail/mailaccount.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace torvane {

class MailContext;
class MailTransfer;
struct SmtpResult;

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
    QLineEdit* edtName_;
    QPushButton* btnTest_;
    MailTransfer* transfer_;
};

}  // namespace torvane
