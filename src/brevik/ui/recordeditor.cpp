/*
 * Shows one record of the page model in a fixed-size form and writes changes back through that
 * model. The grid's current index is the only record position kept: step moves it, then
 * showCurrent fills the fields from it. Typed text stays in the widgets until save hands it to the
 * model, so cancel only has to read the current row again. The flag adding_ decides whether save
 * appends a record or edits the current one.
 */
#include "brevik/ui/recordeditor.h"

#include <algorithm>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "records/recordview.h"
#include "widgets/buttons.h"
#include "widgets/messagebox.h"

namespace torvane {

RecordEditorDialog::RecordEditorDialog(QTableView* grid, RecordPageModel* model, QWidget* parent)
    : QDialog(parent), grid_(grid), model_(model), loadDate_(new QLineEdit) {
    setObjectName(QStringLiteral("frmQYXX"));
    setWindowTitle(QStringLiteral("企业信息"));
    using F = CompanyField;
    struct Row {
        const char* label;
        F field;
        bool multiLine;
        const char* name;
    };
    // The order here is the order on the form and the order in which save passes the values. The
    // other methods loop over editors_, so a further field needs only a row here.
    static const Row kRows[] = {
        {"单位名称", F::Name, false, "edtName"},
        {"地址", F::Address, false, "edtAddress"},
        {"邮政编码", F::Postcode, false, "edtPostcode"},
        {"联系人", F::Contact, false, "edtContact"},
        {"职务", F::Position, false, "edtPosition"},
        {"手机", F::Mobile, false, "edtMobile"},
        {"电话", F::Tel, false, "edtTel"},
        {"传真", F::Fax, false, "edtFax"},
        {"电子邮件", F::Email, false, "edtEmail"},
        {"网址", F::Url, false, "edtUrl"},
        {"数据来源", F::Source, false, "edtSource"},
        {"经营范围", F::Scope, true, "memScope"},
        {"简介", F::Profile, true, "memProfile"},
    };
    auto* form = new QFormLayout;
    for (const Row& r : kRows) {
        // Just one of line and text gets a widget and the other stays null; the methods below test
        // line to pick the right one.
        FieldEditor e{r.field};
        QWidget* w;
        if (r.multiLine) {
            e.text = new QPlainTextEdit;
            e.text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            e.text->setFixedHeight(70);
            w = e.text;
        } else {
            e.line = new QLineEdit;
            w = e.line;
        }
        w->setObjectName(QString::fromLatin1(r.name));
        form->addRow(QString::fromUtf8(r.label), w);
        editors_.push_back(e);
        if (r.field == F::Source) {
            // The load date is the store's: shown, never typed.
            loadDate_->setObjectName(QStringLiteral("edtLoadDate"));
            // This edit is not put into editors_, so setEditing does not switch it and save does
            // not pass its text on.
            loadDate_->setReadOnly(true);
            form->addRow(QStringLiteral("录入时期"), loadDate_);
        }
    }

    auto* buttons = new QHBoxLayout;
    // The flag editingGroup picks the list that setEditing enables during editing; buttons of the
    // other list work only while browsing.
    auto button = [&](const char* caption, const char* name, bool editingGroup, auto run) {
        QPushButton* b = CommandButton(QString::fromUtf8(caption), name);
        connect(b, &QPushButton::clicked, this, run);
        (editingGroup ? editingGroup_ : browsing_).push_back(b);
        buttons->addWidget(b);
    };
    button("第一条(&F)", "btnFirst", false, [this] { step(0); });
    button("上一条(&P)", "btnPrevious", false, [this] {
        const int row = grid_->currentIndex().row();
        if (row <= 0)
            ShowInfo(this, QStringLiteral("已经是第一条数据"));
        else
            step(row - 1);
    });
    // With 5 records, row 4 is the last: 4 >= 4 shows the message, while row 3 steps to 4. On an
    // empty page the row is -1 and the limit is also -1, so the message appears too.
    button("下一条(&N)", "btnNext", false, [this] {
        const int row = grid_->currentIndex().row();
        if (row >= model_->count() - 1)
            ShowInfo(this, QStringLiteral("已经是最后一条数据"));
        else
            step(row + 1);
    });
    // On an empty page this asks for row -1, which step refuses.
    button("末一条(&L)", "btnLast", false, [this] { step(model_->count() - 1); });
    button("修改&M)", "btnEdit", false, [this] {
        if (model_->count() > 0)
            setEditing(true);
    });
    // The grid's current row is left alone while a new record is typed, so cancel can return to
    // it.
    button("添加(&A)", "btnAdd", false, [this] {
        adding_ = true;
        for (FieldEditor& e : editors_)
            e.line ? e.line->clear() : e.text->clear();
        loadDate_->clear();
        setEditing(true);
    });
    button("保存(&S)", "btnSave", true, [this] { save(); });
    button("取消(&X)", "btnCancel", true, [this] { cancel(); });
    button("关闭(&C)", "btnClose", false, [this] { accept(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setFixedSize(sizeHint().expandedTo(QSize(720, 0)));
    // Both calls walk the editor and button lists, so they must follow the code that fills them.
    showCurrent();
    setEditing(false);
}

QWidget* RecordEditorDialog::editorOf(CompanyField field) const {
    for (const FieldEditor& e : editors_) {
        if (e.field == field)
            return e.line ? static_cast<QWidget*>(e.line) : e.text;
    }
    return nullptr;
}

QString RecordEditorDialog::textOf(CompanyField field) const {
    for (const FieldEditor& e : editors_) {
        if (e.field == field)
            return e.line ? e.line->text() : e.text->toPlainText();
    }
    return {};
}

void RecordEditorDialog::setEditing(bool editing) {
    editing_ = editing;
    for (const FieldEditor& e : editors_)
        (e.line ? static_cast<QWidget*>(e.line) : e.text)->setEnabled(editing);
    for (QPushButton* b : editingGroup_)
        b->setEnabled(editing);
    for (QPushButton* b : browsing_)
        b->setEnabled(!editing);
}

// Without a current row, or on an empty page, the fields are filled from an empty record, which
// clears what they showed before.
void RecordEditorDialog::showCurrent() {
    const int row = grid_->currentIndex().row();
    const bool valid = row >= 0 && row < model_->count();
    const Company empty;
    const Company& c = valid ? model_->row(row).company : empty;
    for (FieldEditor& e : editors_) {
        const QString text = QString::fromStdString(c[e.field]);
        e.line ? e.line->setText(text) : e.text->setPlainText(text);
    }
    loadDate_->setText(QString::fromStdString(c.loadDate));
}

void RecordEditorDialog::step(int row) {
    if (row < 0 || row >= model_->count())
        return;
    // The column is kept so that stepping changes only the row; without a current index it is -1,
    // and max turns that into column 0.
    const int column = std::max(0, grid_->currentIndex().column());
    grid_->setCurrentIndex(model_->index(row, column));
    grid_->selectRow(row);
    showCurrent();
}

void RecordEditorDialog::save() {
    std::vector<std::pair<CompanyField, std::string>> values;
    for (const FieldEditor& e : editors_)
        values.emplace_back(e.field, textOf(e.field).toStdString());
    if (adding_) {
        Company added;
        for (const auto& [field, text] : values)
            added[field] = text;
        // On failure adding_ stays true, so a second save tries to append again rather than
        // editing the current row.
        if (!model_->appendRecord(added))
            return;  // the window said why; the editor stays open with what was typed
        adding_ = false;
        // The new record is expected as the last row: if the count goes from 5 to 6, this steps to
        // row 5.
        step(model_->count() - 1);
    } else {
        if (!model_->editRow(grid_->currentIndex().row(), values))
            return;
        // Reading the row back shows what the model now holds instead of what was typed.
        showCurrent();
    }
    setEditing(false);
}

void RecordEditorDialog::cancel() {
    adding_ = false;
    showCurrent();
    setEditing(false);
}

}  // namespace torvane
