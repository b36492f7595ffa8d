/*
 * Builds a read-only form from the captions RecordDetail gives for an empty company, then fills it
 * by matching those captions. The last caption becomes a link label, the others line edits kept in
 * edits_. showFields and clear set address_, which fieldText and openSource read.
 */
#include "records/ui/detailpanel.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "records/recordview.h"
#include "records/ui/recordtable.h"

namespace torvane {

RecordDetailPanel::RecordDetailPanel(QWidget* parent)
    : QWidget(parent),
      source_(new QLabel(this)),
      sendMail_(new QPushButton(QStringLiteral("发送邮件"), this)) {
    auto* form = new QFormLayout(this);
    const std::vector<DetailField> captions = RecordDetail(Company{});
    for (const DetailField& f : captions) {
        // The last field, the source address, gets the link label below, so the list must not be
        // empty.
        if (&f == &captions.back())
            break;
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        form->addRow(f.caption, edit);
        edits_.emplace_back(f.caption, edit);
    }
    source_->setObjectName(QStringLiteral("lblSource"));
    source_->setTextFormat(Qt::RichText);
    source_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // QLabel emits linkActivated, which openSource needs, only while it does not open links
    // itself.
    source_->setOpenExternalLinks(false);
    form->addRow(captions.back().caption, source_);
    connect(source_, &QLabel::linkActivated, this, &RecordDetailPanel::openSource);
    sendMail_->setObjectName(QStringLiteral("btnSendMail"));
    form->addRow(QString(), sendMail_);
    connect(sendMail_, &QPushButton::clicked, this, &RecordDetailPanel::sendMailRequested);
}

void RecordDetailPanel::showRow(const RecordView& view, int row) {
    const std::vector<DetailField> fields = view.detail(row);
    // With an empty list showFields would blank only the link and leave the old line edit texts.
    if (fields.empty())
        clear();
    else
        showFields(fields);
}

void RecordDetailPanel::showFields(const std::vector<DetailField>& fields) {
    for (const DetailField& f : fields) {
        for (auto& [caption, edit] : edits_) {
            if (caption == f.caption) {
                edit->setText(f.text);
                edit->setCursorPosition(0);
            }
        }
    }
    address_ = fields.empty() ? QString() : fields.back().text;
    // The href is a mere placeholder, as openSource uses address_; escaping keeps & or < in the
    // address from being read as markup.
    source_->setText(address_.isEmpty()
                         ? QString()
                         : QStringLiteral("<a href=\"#\">%1</a>").arg(address_.toHtmlEscaped()));
}

void RecordDetailPanel::clear() {
    for (auto& entry : edits_)
        entry.second->clear();
    address_.clear();
    source_->clear();
}

QString RecordDetailPanel::fieldText(const QString& caption) const {
    for (const auto& [c, edit] : edits_) {
        if (c == caption)
            return edit->text();
    }
    // The address is not in edits_; an unknown caption gives an empty string.
    return caption == QStringLiteral("信息来源：") ? address_ : QString();
}

void RecordDetailPanel::openSource() {
    if (address_.isEmpty())
        return;
    if (!OpenAddress(address_))
        emit openFailed(address_);
}

}  // namespace torvane
