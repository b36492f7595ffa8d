/*
 * Edits the one stored mail template: Open() reads it, the constructor copies subject and body
 * into the two edits, and save() writes both back together. A failed read ends before a dialog
 * exists, and a failed write leaves it open with the typed text intact. The dialog keeps a
 * reference to the store, which must stay valid until it closes.
 */
#include "mail/ui/mailtemplatedialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "store/store.h"
#include "widgets/messagebox.h"

namespace torvane {

TfrmMailTemplate::TfrmMailTemplate(MailStore& store, const MailTemplateRow& shown, QWidget* parent)
    : QDialog(parent), store_(store), edtSubject_(new QLineEdit(this)), mmoBody_(new QPlainTextEdit(this)) {
    setWindowTitle(QStringLiteral("邮件模板"));
    edtSubject_->setObjectName(QStringLiteral("edtSubject"));
    mmoBody_->setObjectName(QStringLiteral("mmoBody"));
    mmoBody_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* layout = new QVBoxLayout(this);
    auto* subjectRow = new QHBoxLayout;
    auto* subjectLabel = new QLabel(QStringLiteral("邮件主题："), this);
    subjectLabel->setBuddy(edtSubject_);
    subjectRow->addWidget(subjectLabel);
    subjectRow->addWidget(edtSubject_);
    layout->addLayout(subjectRow);
    auto* bodyLabel = new QLabel(QStringLiteral("邮件内容："), this);
    bodyLabel->setBuddy(mmoBody_);
    layout->addWidget(bodyLabel);
    layout->addWidget(mmoBody_, 1);
    layout->addWidget(new QLabel(QStringLiteral("您可以在这里插入常用变量。"), this));
    layout->addWidget(new QLabel(QStringLiteral("COMPANY_NAME代表公司名称，LINKNAME代表联系人。"), this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    // Keeps Enter in the subject field from clicking a button, which a QDialog would otherwise do.
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TfrmMailTemplate::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(480, 360);
    // The texts are copied into the edits here, so shown need not outlive the constructor.
    edtSubject_->setText(shown.title);
    mmoBody_->setPlainText(shown.body);
}

void TfrmMailTemplate::Open(MailStore& store, QWidget* parent) {
    const Result<MailTemplateRow> stored = store.readTemplate();
    if (!stored) {
        ShowWarning(parent, stored.status().message());
        return;
    }
    // Lives on the stack, which is enough because exec() returns only after the dialog has closed.
    TfrmMailTemplate dialog(store, *stored, parent);
    dialog.exec();
}

void TfrmMailTemplate::save() {
    // Subject and body go by position into the row, taken as typed without trimming or an
    // emptiness check.
    const Status written = store_.writeTemplate({edtSubject_->text(), mmoBody_->toPlainText()});
    if (!written.ok()) {
        ShowWarning(this, written.message());
        return;
    }
    // Closes the dialog only after the store has reported success.
    accept();
}

}  // namespace torvane
