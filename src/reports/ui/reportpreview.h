// The preview window "打印预览" of a report: its pages as they will print, page by page or zoomed,
// with printing on a printer ("打印(&P)...") and writing a PDF file ("导出PDF(&E)...").
#pragma once

#include <QDialog>
#include <QPrinter>
#include <QString>

#include <memory>

#include "reports/reportlayout.h"

class QLabel;
class QPrintPreviewWidget;

class QPushButton;

namespace torvane::reports {

class ReportPreviewDialog : public QDialog {
    Q_OBJECT
public:
    // title names the report in the caption ("打印预览 - 标签").
    ReportPreviewDialog(ReportLayout layout, const QString& title, QWidget* parent = nullptr);

    ~ReportPreviewDialog() override;

    const ReportLayout& layout() const { return layout_; }
    int pageCount() const;

private:
    void paintPages(QPrinter* printer);
    void printOnPrinter();
    void exportPdf();
    void showPageNumber();

    ReportLayout layout_;
    std::unique_ptr<QPrinter> printer_;
    QPrintPreviewWidget* preview_ = nullptr;
    QLabel* pageLabel_ = nullptr;
};

}  // namespace torvane::reports
