// The send window "发送邮件": one mail to a company, with the merged template as subject and text,
// one optional attachment, and the account chosen in "邮件发送设置". "发送(&S)" checks the addresses
// and the attachment, waits three seconds with its buttons disabled, then sends off the window's
// thread: the window keeps painting and taking input while it waits and while the exchange runs.
// Meanwhile "取消发送(&C)" (shown only then) stops the wait or the exchange; a server that accepts
// and never answers is given up on by the user rather than after the time-outs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QDialog>
#include <QString>
#include <QTimer>

#include "mail/smtp.h"

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace torvane {

class AppContext;
class MailContext;

// What the window opens with.
struct MailDraft {
    QString to;       // "收 件 人："
    QString toName;   // "收件人昵称：" (shown only)
    QString subject;  // "邮件标题："
    QString body;
};

class TfrmSendMail : public QDialog {
    Q_OBJECT
public:
    // online tells whether the network is reachable now (the main window's connectivity
    // indicator); when it says no, "发送邮件(&S)" asks before sending. Without it nothing is asked.
    // context outlives the window.
    TfrmSendMail(AppContext& context, const MailDraft& draft, std::function<bool()> online = {},
                 QWidget* parent = nullptr);
    ~TfrmSendMail() override;

    // The file chooser of "附件" (a file dialog by default); an empty answer keeps the field.
    void setFileChooser(std::function<QString(QWidget*)> chooser) { chooser_ = std::move(chooser); }
    // The wait between the checks and the exchange (three seconds by default).
    void setSendDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    bool isSending() const { return busy_; }

    // The send command of the detail panel "客户信息" for the company it shows: refuses a company
    // without an e-mail address ("当前公司没有电子邮件信息"), merges the default template with the
    // company name and contact person, and opens the window modally.
    static void Open(AppContext& context, const QString& companyName, const QString& contact,
                     const QString& email, std::function<bool()> online, QWidget* parent);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void showAccount();
    void chooseAttachment();
    void openAccountDialog();
    void send();
    void sendNow();
    void cancelSend();
    void sendFinished(const SmtpResult& result);
    void setBusy(bool busy);

    std::unique_ptr<MailContext> mail_;
    std::function<bool()> online_;
    std::function<QString(QWidget*)> chooser_;
    std::chrono::milliseconds delay_{3000};
    SendingAccount account_;
    bool busy_ = false;
    OutgoingMail pending_;

    QAction* actSend_;
    QAction* actAccount_;
    QAction* actQuit_;
    QAction* actCancel_;
    QLineEdit* edtFrom_;
    QLineEdit* edtTo_;
    QLineEdit* edtToName_;
    QLineEdit* edtSubject_;
    QPlainTextEdit* mmoBody_;
    QLineEdit* edtAttach_;
    QPushButton* btnAttach_;
    QLabel* lblAccount_;
    QLabel* lblProgress_;
    QTimer wait_;
    MailTransfer* transfer_;
};

}  // namespace torvane
