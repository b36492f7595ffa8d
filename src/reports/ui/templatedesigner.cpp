/*
 * Edits a report template in a form and keeps the edits in report_ until they are saved. The list
 * shows the cells of all bands, with cellRefs_ mapping each row to its band and cell; selecting a
 * row fills the editors through showCell, and a change in an editor goes back through cellEdited
 * or pageEdited. loading_ is raised while code fills the widgets, so their change signals are not
 * taken for user edits. Adding, removing or moving a cell rebuilds the list. Preview and save both
 * check the template first, and closing asks about unsaved changes.
 */
#include "reports/ui/templatedesigner.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "reports/reportlayout.h"
#include "reports/ui/reportpreview.h"
#include "util/log.h"
#include "widgets/messagebox.h"

namespace torvane::reports {
namespace {

constexpr double kMaxMillimetres = 2000;

// Editor for a length with one decimal, up to kMaxMillimetres. Callers that must rule out zero
// pass a minimum such as 0.1, the smallest positive value one decimal can hold.
QDoubleSpinBox* Millimetres(QWidget* parent, const char* name, double minimum = 0) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(minimum, kMaxMillimetres);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" 毫米"));
    // Without tracking, valueChanged comes when the entry is finished: typing 35 reports 35 once,
    // not 3 and then 35.
    box->setKeyboardTracking(false);
    return box;
}

// One record whose values are the captions in brackets, for a preview without records.
ReportData WithPlaceholders(ReportData data) {
    if (!data.records.empty())
        return data;
    // data is the function's own copy, so the placeholders never get into the designer's sample_.
    // A column captioned 姓名 gets the value "[姓名]".
    ReportRecord record;
    for (const ReportColumn& c : data.columns)
        record.push_back("[" + c.caption + "]");
    data.records.push_back(std::move(record));
    data.currentRecord = 0;
    return data;
}

}  // namespace

TemplateDesignerDialog::TemplateDesignerDialog(TemplateKind kind, QString path, ReportTemplate report,
                                               ReportData sample, QWidget* parent)
    : QDialog(parent),
      kind_(kind),
      path_(std::move(path)),
      report_(std::move(report)),
      sample_(std::move(sample)) {
    setWindowTitle(kind == TemplateKind::Labels ? QStringLiteral("报表自定义")
                                                : QStringLiteral("信封自定义"));
    resize(820, 560);
    // The order matters: buildPageEditors creates the dialog's main layout, and buildCellEditors
    // and the button row below add themselves to it through layout().
    buildPageEditors();
    buildCellEditors();

    auto* previewButton = new QPushButton(QStringLiteral("预览(&V)"), this);
    auto* saveButton = new QPushButton(QStringLiteral("保存(&S)"), this);
    auto* closeButton = new QPushButton(QStringLiteral("关闭(&C)"), this);
    // Enter has to finish an entry in a spin box without also pressing one of these buttons.
    for (QPushButton* b : {previewButton, saveButton, closeButton})
        b->setAutoDefault(false);
    state_ = new QLabel(this);
    connect(previewButton, &QPushButton::clicked, this, &TemplateDesignerDialog::preview);
    connect(saveButton, &QPushButton::clicked, this, &TemplateDesignerDialog::save);
    // close() runs closeEvent, which asks about unsaved changes.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(state_, 1);
    for (QPushButton* b : {previewButton, saveButton, closeButton})
        buttons->addWidget(b);
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);

    // An empty reference asks for no particular cell, so the first one is selected; with no cells
    // at all this disables the cell editors.
    fillCellList({});
}

void TemplateDesignerDialog::buildPageEditors() {
    auto* page = new QGroupBox(QStringLiteral("页面"), this);
    pageWidth_ = Millimetres(page, "pageWidth", 10);
    pageHeight_ = Millimetres(page, "pageHeight", 10);
    // Index 0 to 3 stands for left, top, right and bottom; the values loaded below, the form rows
    // and pageEdited rely on the same order.
    const char* marginNames[4] = {"marginLeft", "marginTop", "marginRight", "marginBottom"};
    for (int i = 0; i < 4; ++i)
        margins_[i] = Millimetres(page, marginNames[i]);
    bandHeight_ = Millimetres(page, "bandHeight", 0.1);
    bandWidth_ = Millimetres(page, "bandWidth");
    // Qt shows this text in place of the number at the box's minimum, here 0, so a band width of 0
    // reads as the space between the margins.
    bandWidth_->setSpecialValueText(QStringLiteral("页边距之间"));
    across_ = new QSpinBox(page);
    across_->setObjectName(QStringLiteral("across"));
    across_->setRange(1, 50);
    across_->setKeyboardTracking(false);
    gapX_ = Millimetres(page, "gapX");
    gapY_ = Millimetres(page, "gapY");

    loading_ = true;
    const ReportBand* data = report_.band(BandKind::Data);
    pageWidth_->setValue(report_.pageWidth);
    pageHeight_->setValue(report_.pageHeight);
    const double margins[4] = {report_.marginLeft, report_.marginTop, report_.marginRight,
                               report_.marginBottom};
    for (int i = 0; i < 4; ++i)
        margins_[i]->setValue(margins[i]);
    bandHeight_->setValue(data ? data->height : 10);
    bandWidth_->setValue(data ? data->width : 0);
    across_->setValue(data ? data->across : 1);
    gapX_->setValue(data ? data->gapX : 0);
    gapY_->setValue(data ? data->gapY : 0);
    loading_ = false;

    auto* form = new QGridLayout(page);
    // Each logical column takes two grid columns, the label and then its editor: column 3 fills
    // grid columns 6 and 7.
    auto add = [form](int row, int column, const QString& label, QWidget* editor) {
        form->addWidget(new QLabel(label), row, column * 2);
        form->addWidget(editor, row, column * 2 + 1);
    };
    add(0, 0, QStringLiteral("纸宽"), pageWidth_);
    add(0, 1, QStringLiteral("纸高"), pageHeight_);
    add(1, 0, QStringLiteral("左边距"), margins_[0]);
    add(1, 1, QStringLiteral("上边距"), margins_[1]);
    add(1, 2, QStringLiteral("右边距"), margins_[2]);
    add(1, 3, QStringLiteral("下边距"), margins_[3]);
    add(2, 0, QStringLiteral("记录区高"), bandHeight_);
    add(2, 1, QStringLiteral("记录区宽"), bandWidth_);
    add(2, 2, QStringLiteral("每行个数"), across_);
    add(3, 0, QStringLiteral("横向间距"), gapX_);
    add(3, 1, QStringLiteral("纵向间距"), gapY_);
    // The connections come after the values are set, so showing the loaded template does not mark
    // it as modified.
    for (QDoubleSpinBox* box : {pageWidth_, pageHeight_, margins_[0], margins_[1], margins_[2], margins_[3],
                                bandHeight_, bandWidth_, gapX_, gapY_})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TemplateDesignerDialog::pageEdited);
    connect(across_, &QSpinBox::valueChanged, this, &TemplateDesignerDialog::pageEdited);

    auto* main = new QVBoxLayout(this);
    main->addWidget(page);
}

void TemplateDesignerDialog::buildCellEditors() {
    auto* list = new QGroupBox(QStringLiteral("单元格"), this);
    cells_ = new QListWidget(list);
    cells_->setObjectName(QStringLiteral("cellList"));
    auto* addText = new QPushButton(QStringLiteral("添加文字(&T)"), list);
    auto* addBoxes = new QPushButton(QStringLiteral("添加方格(&B)"), list);
    remove_ = new QPushButton(QStringLiteral("删除(&D)"), list);
    for (QPushButton* b : {addText, addBoxes, remove_})
        b->setAutoDefault(false);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(addText);
    listButtons->addWidget(addBoxes);
    listButtons->addWidget(remove_);
    auto* listBox = new QVBoxLayout(list);
    listBox->addWidget(cells_, 1);
    listBox->addLayout(listButtons);
    // The selection signal leads to showCell, which ignores it while fillCellList is rebuilding
    // the rows.
    connect(cells_, &QListWidget::currentRowChanged, this, &TemplateDesignerDialog::showCell);
    connect(addText, &QPushButton::clicked, this, [this] { addCell(CellKind::Text); });
    connect(addBoxes, &QPushButton::clicked, this, [this] { addCell(CellKind::Box); });
    connect(remove_, &QPushButton::clicked, this, &TemplateDesignerDialog::removeCell);

    auto* editor = new QGroupBox(QStringLiteral("所选单元格"), this);
    // showCell looks this group up by its object name to enable or disable it, so the two strings
    // must stay the same.
    editor->setObjectName(QStringLiteral("cellEditor"));
    band_ = new QComboBox(editor);
    band_->setObjectName(QStringLiteral("cellBand"));
    // Only the bands this template has are offered. The item data holds the band kind, by which
    // showCell finds the entry and cellEdited reads the choice back.
    for (const ReportBand& b : report_.bands)
        band_->addItem(BandCaption(b.kind), static_cast<int>(b.kind));
    x_ = Millimetres(editor, "cellX");
    y_ = Millimetres(editor, "cellY");
    width_ = Millimetres(editor, "cellWidth", 0.1);
    height_ = Millimetres(editor, "cellHeight", 0.1);
    content_ = new QComboBox(editor);
    content_->setObjectName(QStringLiteral("cellContent"));
    // Index 0 is fixed text and index 1 a field; showCell and cellEdited test these positions.
    content_->addItems({QStringLiteral("固定文字"), QStringLiteral("字段")});
    text_ = new QPlainTextEdit(editor);
    text_->setObjectName(QStringLiteral("cellText"));
    text_->setTabChangesFocus(true);
    text_->setMaximumHeight(70);
    field_ = new QComboBox(editor);
    field_->setObjectName(QStringLiteral("cellField"));
    // The user sees the caption, while the item data carries the column name that is stored in the
    // cell.
    for (const ReportColumn& c : sample_.columns)
        field_->addItem(QString::fromStdString(c.caption), QString::fromStdString(c.column));
    fontSize_ = new QDoubleSpinBox(editor);
    fontSize_->setObjectName(QStringLiteral("cellFontSize"));
    fontSize_->setRange(1, 200);
    fontSize_->setDecimals(1);
    fontSize_->setKeyboardTracking(false);
    bold_ = new QCheckBox(QStringLiteral("粗体"), editor);
    align_ = new QComboBox(editor);
    align_->setObjectName(QStringLiteral("cellAlign"));
    // The entries must follow the numeric order of CellAlign, because showCell and cellEdited cast
    // between the index and the enum.
    align_->addItems({QStringLiteral("左对齐"), QStringLiteral("居中"), QStringLiteral("右对齐")});
    frame_ = new QCheckBox(QStringLiteral("边框"), editor);
    count_ = new QSpinBox(editor);
    count_->setObjectName(QStringLiteral("cellCount"));
    count_->setRange(1, 40);
    count_->setKeyboardTracking(false);
    gap_ = Millimetres(editor, "cellGap");

    auto* form = new QFormLayout(editor);
    form->addRow(QStringLiteral("区域"), band_);
    form->addRow(QStringLiteral("左"), x_);
    form->addRow(QStringLiteral("上"), y_);
    form->addRow(QStringLiteral("宽"), width_);
    form->addRow(QStringLiteral("高"), height_);
    form->addRow(QStringLiteral("内容"), content_);
    form->addRow(QStringLiteral("文字"), text_);
    form->addRow(QStringLiteral("字段"), field_);
    form->addRow(QStringLiteral("字号"), fontSize_);
    form->addRow(QStringLiteral("对齐"), align_);
    form->addRow(bold_, frame_);
    form->addRow(QStringLiteral("方格数"), count_);
    form->addRow(QStringLiteral("方格间距"), gap_);

    // All editors share one slot that copies the whole form into the cell. They are connected only
    // now, after the combo boxes are filled, because adding the first entry already changes a
    // combo box's index.
    for (QDoubleSpinBox* box : {x_, y_, width_, height_, fontSize_, gap_})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TemplateDesignerDialog::cellEdited);
    connect(count_, &QSpinBox::valueChanged, this, &TemplateDesignerDialog::cellEdited);
    for (QComboBox* box : {band_, content_, field_, align_})
        connect(box, &QComboBox::currentIndexChanged, this, &TemplateDesignerDialog::cellEdited);
    for (QCheckBox* box : {bold_, frame_})
        connect(box, &QCheckBox::toggled, this, &TemplateDesignerDialog::cellEdited);
    connect(text_, &QPlainTextEdit::textChanged, this, &TemplateDesignerDialog::cellEdited);

    auto* row = new QHBoxLayout;
    row->addWidget(list, 1);
    row->addWidget(editor, 1);
    static_cast<QVBoxLayout*>(layout())->addLayout(row, 1);
}

// Compares without regard to case, so "Postcode" finds the column "postcode". A column the records
// lack is shown by its own name.
QString TemplateDesignerDialog::captionOf(const std::string& column) const {
    for (const ReportColumn& c : sample_.columns)
        if (QString::fromStdString(c.column).compare(QString::fromStdString(column), Qt::CaseInsensitive) ==
            0)
            return QString::fromStdString(c.caption);
    return QString::fromStdString(column);
}

// Quotes mark fixed text and brackets a field, by its caption. Line breaks in the text become
// blanks to keep each cell on one line of the list.
QString TemplateDesignerDialog::describe(const ReportBand& band, const ReportCell& cell) const {
    QString content = cell.field.empty()
                          ? QStringLiteral("“%1”").arg(QString::fromStdString(cell.text).replace(
                                QLatin1Char('\n'), QLatin1Char(' ')))
                          : QStringLiteral("[%1]").arg(captionOf(cell.field));
    return QStringLiteral("%1 %2 %3 (%4, %5)")
        .arg(BandCaption(band.kind),
             cell.kind == CellKind::Text ? QStringLiteral("文字") : QStringLiteral("方格"), content)
        .arg(cell.x)
        .arg(cell.y);
}

// Rebuilds rows and cellRefs_ together, band by band, so that row n and cellRefs_[n] always mean
// the same cell. With 2 cells in the first band and 3 in the second, row 3 is cell 1 of the second
// band. A reference that matches no cell selects the first row.
void TemplateDesignerDialog::fillCellList(CellRef select) {
    loading_ = true;
    cells_->clear();
    cellRefs_.clear();
    int selectRow = -1;
    for (size_t b = 0; b < report_.bands.size(); ++b) {
        for (size_t c = 0; c < report_.bands[b].cells.size(); ++c) {
            const CellRef ref{static_cast<int>(b), static_cast<int>(c)};
            if (ref.band == select.band && ref.cell == select.cell)
                selectRow = static_cast<int>(cellRefs_.size());
            cellRefs_.push_back(ref);
            cells_->addItem(describe(report_.bands[b], report_.bands[b].cells[c]));
        }
    }
    // The flag has to drop before the row is set, because showCell returns at once while it is up.
    loading_ = false;
    cells_->setCurrentRow(selectRow >= 0 ? selectRow : (cellRefs_.empty() ? -1 : 0));
    // Setting the row emits no signal when it does not change, as with an empty list staying at
    // -1, so the editors are refreshed explicitly.
    showCell();
}

// Gives an empty reference, whose band is negative, when no row is selected; callers test for that
// before indexing.
TemplateDesignerDialog::CellRef TemplateDesignerDialog::selected() const {
    const int row = cells_->currentRow();
    return row >= 0 && row < static_cast<int>(cellRefs_.size()) ? cellRefs_[static_cast<size_t>(row)]
                                                                : CellRef{};
}

// The pointer leads into the band's cell vector, so it holds only until a cell is added to or
// erased from that band.
ReportCell* TemplateDesignerDialog::selectedCell() {
    const CellRef ref = selected();
    if (ref.band < 0)
        return nullptr;
    return &report_.bands[static_cast<size_t>(ref.band)].cells[static_cast<size_t>(ref.cell)];
}

void TemplateDesignerDialog::showCell() {
    if (loading_)
        return;
    const ReportCell* cell = selectedCell();
    findChild<QGroupBox*>(QStringLiteral("cellEditor"))->setEnabled(cell != nullptr);
    remove_->setEnabled(cell != nullptr);
    if (!cell)
        return;
    // Each setter below can emit a change signal; without the flag cellEdited would run midway and
    // write the previous cell's remaining editor values into this one.
    loading_ = true;
    const ReportBand& band = report_.bands[static_cast<size_t>(selected().band)];
    band_->setCurrentIndex(band_->findData(static_cast<int>(band.kind)));
    x_->setValue(cell->x);
    y_->setValue(cell->y);
    width_->setValue(cell->width);
    height_->setValue(cell->height);
    content_->setCurrentIndex(cell->field.empty() ? 0 : 1);
    text_->setPlainText(QString::fromStdString(cell->text));
    const QString field = QString::fromStdString(cell->field);
    int fieldIndex = -1;
    // For a fixed text the loop does not run and the index stays -1, which leaves the field box
    // without a selection.
    for (int i = 0; i < field_->count() && !field.isEmpty(); ++i)
        if (field_->itemData(i).toString().compare(field, Qt::CaseInsensitive) == 0)
            fieldIndex = i;
    if (fieldIndex < 0 && !field.isEmpty()) {
        // A column the records do not have keeps its name.
        field_->addItem(field, field);
        // The new entry is the last one: with 5 columns in the box it gets index 5. It stays in
        // the box and can then be chosen for other cells too.
        fieldIndex = field_->count() - 1;
    }
    field_->setCurrentIndex(fieldIndex);
    fontSize_->setValue(cell->fontSize);
    bold_->setChecked(cell->bold);
    align_->setCurrentIndex(static_cast<int>(cell->align));
    frame_->setChecked(cell->frame);
    count_->setValue(cell->count);
    gap_->setValue(cell->gap);
    enableEditors(*cell);
    loading_ = false;
}

// Only the editors that apply to the cell stay usable: count and gap for boxes, the frame for
// texts, and either the text or the field. This goes by the stored cell, so it must run after the
// cell has been updated.
void TemplateDesignerDialog::enableEditors(const ReportCell& cell) {
    const bool boxes = cell.kind == CellKind::Box;
    frame_->setEnabled(!boxes);
    count_->setEnabled(boxes);
    gap_->setEnabled(boxes);
    text_->setEnabled(cell.field.empty());
    field_->setEnabled(!cell.field.empty());
}

// Copies the whole form into the selected cell whichever editor changed. Then it either moves the
// cell to another band and rebuilds the list, or just renames its row.
void TemplateDesignerDialog::cellEdited() {
    ReportCell* cell = selectedCell();
    if (loading_ || !cell)
        return;
    CellRef ref = selected();
    cell->x = x_->value();
    cell->y = y_->value();
    cell->width = width_->value();
    cell->height = height_->value();
    // A cell holds either text or a field, so the other one is cleared. The text box itself is
    // left alone, so switching to a field and back restores the typed words while the cell stays
    // selected.
    if (content_->currentIndex() == 0) {
        cell->field.clear();
        cell->text = text_->toPlainText().toStdString();
    } else {
        // Turning a fixed text into a field starts with nothing selected, so the first column is
        // taken. The flag stops the index change from calling this slot again.
        if (field_->currentIndex() < 0 && field_->count() > 0) {
            loading_ = true;
            field_->setCurrentIndex(0);
            loading_ = false;
        }
        cell->field = field_->currentData().toString().toStdString();
        cell->text.clear();
    }
    cell->fontSize = fontSize_->value();
    cell->bold = bold_->isChecked();
    // With no entry selected the index is -1, which max turns into 0, the first alignment.
    cell->align = static_cast<CellAlign>(std::max(0, align_->currentIndex()));
    cell->frame = cell->kind == CellKind::Text && frame_->isChecked();
    cell->count = count_->value();
    cell->gap = gap_->value();
    // A cell moved to another band goes to the end of that band's cells.
    const auto kind = static_cast<BandKind>(band_->currentData().toInt());
    if (kind != report_.bands[static_cast<size_t>(ref.band)].kind) {
        // The copy is needed because cell points into the vector that the next lines erase from.
        ReportCell moved = *cell;
        auto& from = report_.bands[static_cast<size_t>(ref.band)].cells;
        from.erase(from.begin() + ref.cell);
        for (size_t b = 0; b < report_.bands.size(); ++b) {
            if (report_.bands[b].kind == kind) {
                report_.bands[b].cells.push_back(std::move(moved));
                // The cell is now the last of its new band: pushed into a band that had 2 cells,
                // it gets index 2.
                ref = {static_cast<int>(b), static_cast<int>(report_.bands[b].cells.size()) - 1};
            }
        }
        setModified();
        fillCellList(ref);
        // After the erase, cell no longer points at the edited cell, so the code below must not
        // run.
        return;
    }
    loading_ = true;
    // Neither the cell's position nor the row order has changed, so renaming the row is enough,
    // and the selection stays where it is.
    cells_->currentItem()->setText(describe(report_.bands[static_cast<size_t>(ref.band)], *cell));
    loading_ = false;
    setModified();
    enableEditors(*cell);  // the text or the field, whichever the content now is
}

// Writes all page values back at once, and those of the data band if there is one; margins_ is
// read in the order left, top, right, bottom.
void TemplateDesignerDialog::pageEdited() {
    if (loading_)
        return;
    report_.pageWidth = pageWidth_->value();
    report_.pageHeight = pageHeight_->value();
    report_.marginLeft = margins_[0]->value();
    report_.marginTop = margins_[1]->value();
    report_.marginRight = margins_[2]->value();
    report_.marginBottom = margins_[3]->value();
    if (ReportBand* data = report_.band(BandKind::Data)) {
        data->height = bandHeight_->value();
        data->width = bandWidth_->value();
        data->across = across_->value();
        data->gapX = gapX_->value();
        data->gapY = gapY_->value();
    }
    setModified();
}

void TemplateDesignerDialog::addCell(CellKind kind) {
    // New cells go to the band chosen for the selected cell, else to the data band.
    CellRef ref = selected();
    size_t b = 0;
    if (ref.band >= 0) {
        b = static_cast<size_t>(ref.band);
    } else {
        // Without a data band the index stays 0 and the cell goes to the first band.
        for (size_t i = 0; i < report_.bands.size(); ++i)
            if (report_.bands[i].kind == BandKind::Data)
                b = i;
    }
    ReportBand& band = report_.bands[b];
    ReportCell cell;
    cell.kind = kind;
    // The starting size is capped by the band: in a band 30 mm wide and 5 mm high, a new text gets
    // 30 × 5 instead of 40 × 6.
    cell.width = std::min(kind == CellKind::Box ? 48.0 : 40.0, report_.bandWidth(band));
    cell.height = std::min(kind == CellKind::Box ? 8.0 : 6.0, band.height);
    if (kind == CellKind::Box) {
        cell.count = 6;
        cell.gap = 1;
        cell.fontSize = 14;
        // A new row of boxes starts on the postcode column if the records have one. With no
        // columns known the name is set anyway; with columns but no postcode among them, the cell
        // starts with neither field nor text.
        cell.field = sample_.columns.empty() ? std::string("postcode") : std::string();
        for (const ReportColumn& c : sample_.columns)
            if (c.column == "postcode")
                cell.field = c.column;
    }
    if (cell.field.empty())
        cell.text = kind == CellKind::Text ? "文字" : "";
    band.cells.push_back(cell);
    setModified();
    // The new cell was appended, so its index is the size minus one, and it is selected for
    // editing straight away.
    fillCellList({static_cast<int>(b), static_cast<int>(band.cells.size()) - 1});
}

void TemplateDesignerDialog::removeCell() {
    const CellRef ref = selected();
    if (ref.band < 0)
        return;
    auto& cells = report_.bands[static_cast<size_t>(ref.band)].cells;
    cells.erase(cells.begin() + ref.cell);
    setModified();
    // The cell that moves up into the gap is selected, or the new last one: of three cells,
    // removing index 1 selects index 1 again, and removing index 2 gives min(2, 1) = 1. If the
    // band is now empty the index is -1, which matches no cell, so the first row of the list is
    // taken.
    fillCellList({ref.band, std::min(ref.cell, static_cast<int>(cells.size()) - 1)});
}

void TemplateDesignerDialog::preview() {
    // The check runs on the edited template, saved or not. When the error names a cell, that cell
    // is selected so the user lands on it; a negative cell index means the error belongs to no
    // single cell.
    if (const auto error = CheckReportTemplate(report_)) {
        ShowWarning(this, error->text());
        if (error->cell >= 0)
            fillCellList({error->band, error->cell});
        return;
    }
    // The layout is computed once here, so later edits show only in a new preview. The designer is
    // its parent, so closing the designer closes it too.
    auto* dialog = new ReportPreviewDialog(LayoutReport(report_, WithPlaceholders(sample_), RecordRange::All),
                                           windowTitle(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

// Returns true only once the file is written; closeEvent uses the result to decide whether the
// window may close.
bool TemplateDesignerDialog::save() {
    if (const auto error = CheckReportTemplate(report_)) {
        ShowWarning(this, QStringLiteral("模板未保存：%1").arg(error->text()));
        if (error->cell >= 0)
            fillCellList({error->band, error->cell});
        return false;
    }
    if (const QString error = SaveTemplateFile(path_, report_); !error.isEmpty()) {
        qCWarning(logRecords).noquote() << "report template not saved:" << error;
        ShowWarning(this, QStringLiteral("模板未保存：%1").arg(error));
        return false;
    }
    qCInfo(logRecords).noquote() << "report template saved:" << path_;
    // Cleared only after a successful write, so after a failure closing still asks.
    modified_ = false;
    state_->setText(QStringLiteral("已保存"));
    return true;
}

// Called after each change to report_; the flag drives the question in closeEvent, and the label
// tells the user.
void TemplateDesignerDialog::setModified() {
    modified_ = true;
    state_->setText(QStringLiteral("已修改"));
}

void TemplateDesignerDialog::closeEvent(QCloseEvent* event) {
    // The tests run from left to right: an unmodified template closes without a question,
    // answering no closes and drops the edits, and answering yes saves. Only a failed save keeps
    // the window open, so the edits are not lost.
    if (modified_ && AskYesNo(this, QStringLiteral("模板已修改，是否保存？")) && !save()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace torvane::reports
