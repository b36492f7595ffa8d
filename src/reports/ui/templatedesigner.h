// The template designers "报表自定义" (labels, rpt.rmf) and "信封自定义" (envelopes, cover.rmf): the
// page and the data band's size and repetition, the list of cells, and for the selected cell its band,
// position and size (millimetres), its fixed text or field, font size, bold, alignment, frame and, for
// box cells, the number of boxes. "预览(&V)" previews the template as edited over the records given;
// "保存(&S)" writes the template file (a template that cannot be laid out is refused, naming the cell,
// and the file stays as it was); closing with unsaved changes asks whether to save them.
#pragma once

#include <QDialog>
#include <QString>

#include "reports/reportdata.h"
#include "reports/reportfiles.h"
#include "reports/reporttemplate.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace torvane::reports {

class TemplateDesignerDialog : public QDialog {
    Q_OBJECT
public:
    TemplateDesignerDialog(TemplateKind kind, QString path, ReportTemplate report, ReportData sample,
                           QWidget* parent = nullptr);

    // The template as edited so far.
    const ReportTemplate& edited() const { return report_; }
    bool modified() const { return modified_; }

    // Writes the template file; false (after telling the user) when it cannot be.
    bool save();

    // Escape closes the designer as its close button does.
    void reject() override { close(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Where a cell of the list is in the template.
    struct CellRef {
        int band = -1;
        int cell = -1;
    };
    void buildPageEditors();
    void buildCellEditors();
    void fillCellList(CellRef select);
    void showCell();
    void enableEditors(const ReportCell& cell);
    void cellEdited();
    void pageEdited();
    void addCell(CellKind kind);
    void removeCell();
    void preview();
    CellRef selected() const;
    ReportCell* selectedCell();
    QString describe(const ReportBand& band, const ReportCell& cell) const;
    QString captionOf(const std::string& column) const;
    void setModified();

    TemplateKind kind_;
    QString path_;
    ReportTemplate report_;
    ReportData sample_;
    bool modified_ = false;
    bool loading_ = false;  // true while controls are being filled: their signals are no edits
    std::vector<CellRef> cellRefs_;

    // page and data band
    QDoubleSpinBox* pageWidth_ = nullptr;
    QDoubleSpinBox* pageHeight_ = nullptr;
    QDoubleSpinBox* margins_[4] = {};
    QDoubleSpinBox* bandHeight_ = nullptr;
    QDoubleSpinBox* bandWidth_ = nullptr;
    QSpinBox* across_ = nullptr;
    QDoubleSpinBox* gapX_ = nullptr;
    QDoubleSpinBox* gapY_ = nullptr;

    // cells
    QListWidget* cells_ = nullptr;
    QComboBox* band_ = nullptr;
    QDoubleSpinBox* x_ = nullptr;
    QDoubleSpinBox* y_ = nullptr;
    QDoubleSpinBox* width_ = nullptr;
    QDoubleSpinBox* height_ = nullptr;
    QComboBox* content_ = nullptr;  // fixed text or a field
    QPlainTextEdit* text_ = nullptr;
    QComboBox* field_ = nullptr;
    QDoubleSpinBox* fontSize_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QComboBox* align_ = nullptr;
    QCheckBox* frame_ = nullptr;
    QSpinBox* count_ = nullptr;
    QDoubleSpinBox* gap_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* state_ = nullptr;
};

}  // namespace torvane::reports
