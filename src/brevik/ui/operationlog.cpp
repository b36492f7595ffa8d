#include "brevik/ui/operationlog.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "store/store.h"
#include "util/log.h"
#include "widgets/buttons.h"
#include "widgets/messagebox.h"

namespace torvane {

OperationLogDialog::OperationLogDialog(LogStore& log, QWidget* parent)
    : QDialog(parent),
      log_(log),
      from_(new QDateEdit(QDate::currentDate())),
      to_(new QDateEdit(QDate::currentDate())),
      type_(new QLineEdit),
      table_(new QTableWidget(0, 2)) {
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("系统日志"));
    from_->setObjectName(QStringLiteral("dteFrom"));
    to_->setObjectName(QStringLiteral("dteTo"));
    for (QDateEdit* d : {from_, to_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    type_->setObjectName(QStringLiteral("edtType"));
    table_->setObjectName(QStringLiteral("grdLog"));
    table_->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("操作")});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 150);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    QPushButton* run = CommandButton(QStringLiteral("查询"), "btnQuery");
    connect(run, &QPushButton::clicked, this, &OperationLogDialog::query);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("时间：")));
    bar->addWidget(from_);
    bar->addWidget(new QLabel(QStringLiteral("至")));
    bar->addWidget(to_);
    bar->addWidget(new QLabel(QStringLiteral("操作：")));
    bar->addWidget(type_, 1);
    bar->addWidget(run);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(table_);
    resize(640, 420);
}

void OperationLogDialog::query() {
    const Result<std::vector<LogEntry>> lines = log_.entries(from_->date(), to_->date(), type_->text());
    table_->setRowCount(0);
    if (!lines) {
        const QString text = QStringLiteral("系统日志读取失败：") + lines.status().message();
        qCWarning(logApp).noquote() << text;
        ShowWarning(this, text);
        return;
    }
    table_->setRowCount(static_cast<int>(lines->size()));
    for (int row = 0; row < static_cast<int>(lines->size()); ++row) {
        const LogEntry& e = (*lines)[static_cast<size_t>(row)];
        table_->setItem(row, 0, new QTableWidgetItem(e.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        table_->setItem(row, 1, new QTableWidgetItem(e.type));
    }
}

}  // namespace torvane
