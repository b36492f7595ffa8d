// The read-only detail panel "客户信息": one record's fields, the link "信息来源：" that opens the page
// the record was cut from with the system's handler, and the button "发送邮件" for a mail to the
// company shown.
#pragma once

#include <vector>

#include <QWidget>

#include "records/recordpages.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace torvane {

class RecordView;

class RecordDetailPanel : public QWidget {
    Q_OBJECT
public:
    explicit RecordDetailPanel(QWidget* parent = nullptr);

    // Fills the fields from the row of the view's list (empties them for a row out of range).
    void showRow(const RecordView& view, int row);
    void showFields(const std::vector<DetailField>& fields);
    void clear();

    // Text of the field with the caption ("公司名称：", …, "信息来源：" the address).
    QString fieldText(const QString& caption) const;
    QLabel* sourceLink() const { return source_; }
    QPushButton* sendMailButton() const { return sendMail_; }

signals:
    // The system could not open the source address (the window may show it in its own browser).
    void openFailed(const QString& address);
    // "发送邮件" was pressed (the window sends to the company whose fields the panel shows).
    void sendMailRequested();

private:
    void openSource();

    std::vector<std::pair<QString, QLineEdit*>> edits_;
    QLabel* source_;
    QPushButton* sendMail_;
    QString address_;
};

}  // namespace torvane
