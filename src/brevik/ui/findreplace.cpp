#include "brevik/ui/findreplace.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "util/log.h"
#include "widgets/busycursor.h"
#include "widgets/buttons.h"
#include "widgets/messagebox.h"

namespace torvane {

FindReplaceDialog::FindReplaceDialog(CompanyStore& store, QTableView* grid, RecordPageModel* model,
                                     QWidget* parent)
    : QDialog(parent),
      finder_(store),
      grid_(grid),
      model_(model),
      find_(new QLineEdit),
      replace_(new QLineEdit),
      field_(new QComboBox) {
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("查找替换"));
    find_->setObjectName(QStringLiteral("edtFind"));
    replace_->setObjectName(QStringLiteral("edtReplace"));
    field_->setObjectName(QStringLiteral("cmbField"));
    field_->addItems(FindFieldCaptions());
    field_->setCurrentIndex(-1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("查找文字："), find_);
    form->addRow(QStringLiteral("替换文字："), replace_);
    form->addRow(QStringLiteral("查找字段："), field_);

    auto* buttons = new QHBoxLayout;
    auto add = [&](const char* caption, const char* name, auto run) {
        QPushButton* b = CommandButton(QString::fromUtf8(caption), name);
        connect(b, &QPushButton::clicked, this, run);
        buttons->addWidget(b);
    };
    add("查找(&F)", "btnFind", [this] { findNext(); });
    add("替换(&R)", "btnReplace", [this] { replaceNext(); });
    add("替换全部", "btnReplaceAll", [this] { replaceAll(); });
    add("关闭", "btnClose", [this] { accept(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

std::optional<CompanyField> FindReplaceDialog::chosenField() const {
    const std::string column = ToolColumnOfCaption(field_->currentText());
    return column.empty() ? std::nullopt : FieldOfColumn(column);
}

std::optional<CompanyListColumn> FindReplaceDialog::gridSortColumn() const {
    const int column = model_->sortColumn();
    if (column < 0 || column >= static_cast<int>(model_->columns().size()))
        return std::nullopt;
    return model_->columns()[static_cast<size_t>(column)].column;
}

void FindReplaceDialog::notFound(RecordFinder::Step step) {
    if (step == RecordFinder::Step::Failed) {
        const QString text = QStringLiteral("查找失败：") + finder_.error().message();
        qCWarning(logApp).noquote() << text;
        ShowWarning(this, text);
        return;
    }
    ShowInfo(this, QStringLiteral("找不到记录"));
}

void FindReplaceDialog::findNext() {
    const std::optional<CompanyField> field = chosenField();
    if (find_->text().isEmpty() || !field)
        return;
    RecordFinder::Step step;
    {
        BusyCursor busy;
        step = finder_.findNext(find_->text(), *field, gridSortColumn(), model_->sortOrder());
    }
    if (step != RecordFinder::Step::Found) {
        notFound(step);
        return;
    }
    // A match outside the page leaves the grid where it is.
    if (const int row = model_->rowOfRecord(finder_.currentId()); row >= 0) {
        grid_->setCurrentIndex(model_->index(row, std::max(0, grid_->currentIndex().column())));
        grid_->selectRow(row);
    }
}

bool FindReplaceDialog::replaceIn(long long id, CompanyField field) {
    const int row = model_->rowOfRecord(id);
    if (row < 0)
        return false;
    grid_->setCurrentIndex(model_->index(row, std::max(0, grid_->currentIndex().column())));
    const QString value = QString::fromStdString(model_->row(row).company[field]);
    return model_->editRow(row,
                           {{field, ReplacedText(value, find_->text(), replace_->text()).toStdString()}});
}

void FindReplaceDialog::replaceNext() {
    const std::optional<CompanyField> field = chosenField();
    if (find_->text().isEmpty() || !field)
        return;
    BusyCursor busy;
    const RecordFinder::Step step =
        finder_.findNext(find_->text(), *field, gridSortColumn(), model_->sortOrder());
    if (step != RecordFinder::Step::Found) {
        notFound(step);
        return;
    }
    replaceIn(finder_.currentId(), *field);
}

void FindReplaceDialog::replaceAll() {
    const std::optional<CompanyField> field = chosenField();
    if (find_->text().isEmpty() || !field)
        return;
    BusyCursor busy;
    const RecordFinder::Step step =
        finder_.findAll(find_->text(), *field, gridSortColumn(), model_->sortOrder());
    if (step != RecordFinder::Step::Found) {
        notFound(step);
        return;
    }
    for (const long long id : finder_.matches()) {
        // A record the store refuses to write stops the run: the window said why.
        if (model_->rowOfRecord(id) >= 0 && !replaceIn(id, *field))
            return;
    }
}

}  // namespace torvane
