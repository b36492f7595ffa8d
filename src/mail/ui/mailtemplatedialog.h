// The template dialog "邮件模板": subject and text of the default mail template, with the merge
// tags explained. "确定(&O)" stores both through the mail store and closes; a store that refuses
// keeps the dialog open with the file and the reason shown.
#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

namespace torvane {

class MailStore;
struct MailTemplateRow;

class TfrmMailTemplate : public QDialog {
    Q_OBJECT
public:
    // Shows the template shown (as read from store); store outlives the dialog.
    TfrmMailTemplate(MailStore& store, const MailTemplateRow& shown, QWidget* parent = nullptr);

    // Opens the dialog modally with the stored template; a template that cannot be read is shown
    // as a failure and the dialog stays closed, so that "确定(&O)" never overwrites what it did
    // not show.
    static void Open(MailStore& store, QWidget* parent);

private:
    void save();

    MailStore& store_;
    QLineEdit* edtSubject_;
    QPlainTextEdit* mmoBody_;
};

}  // namespace torvane
