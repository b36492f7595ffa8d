// The operation log "系统日志": the lines logged on the days from the start date through the end
// date whose type contains the text of "操作：" (every line when it is empty), with their time.
#pragma once

#include <QDialog>

class QDateEdit;
class QLineEdit;
class QTableWidget;

namespace torvane {

class LogStore;

class OperationLogDialog : public QDialog {
    Q_OBJECT
public:
    explicit OperationLogDialog(LogStore& log, QWidget* parent = nullptr);

    QDateEdit* fromEdit() const { return from_; }
    QDateEdit* toEdit() const { return to_; }
    QLineEdit* typeEdit() const { return type_; }
    QTableWidget* table() const { return table_; }

    // "查询".
    void query();

private:
    LogStore& log_;
    QDateEdit* from_;
    QDateEdit* to_;
    QLineEdit* type_;
    QTableWidget* table_;
};

}  // namespace torvane
