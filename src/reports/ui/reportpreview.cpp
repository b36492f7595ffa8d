/*
 * Shows a finished layout in a preview window and sends the same layout to a printer or a PDF
 * file. The layout is never recomputed here: the preview widget asks for its pages through
 * paintRequested, and paintPages, printOnPrinter and exportPdf all lead to PaintReport with
 * layout_. The preview paints on printer_, which has to outlive the widget, while real printing
 * uses a separate printer. Errors are logged and shown in a warning, and the window stays open.
 */
#include "reports/ui/reportpreview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "reports/ui/reportpainter.h"
#include "util/log.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"

namespace torvane::reports {

ReportPreviewDialog::ReportPreviewDialog(ReportLayout layout, const QString& title, QWidget* parent)
    : QDialog(parent), layout_(std::move(layout)) {
    setWindowTitle(QStringLiteral("打印预览 - %1").arg(title));
    resize(900, 700);

    auto* previous = new QPushButton(QStringLiteral("上一页"), this);
    auto* next = new QPushButton(QStringLiteral("下一页"), this);
    pageLabel_ = new QLabel(this);
    auto* zoomIn = new QPushButton(QStringLiteral("放大"), this);
    auto* zoomOut = new QPushButton(QStringLiteral("缩小"), this);
    auto* fit = new QPushButton(QStringLiteral("整页"), this);
    auto* print = new QPushButton(QStringLiteral("打印(&P)..."), this);
    auto* pdf = new QPushButton(QStringLiteral("导出PDF(&E)..."), this);
    auto* close = new QPushButton(QStringLiteral("关闭(&C)"), this);
    pdf->setObjectName(QStringLiteral("exportPdfButton"));
    print->setObjectName(QStringLiteral("printButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    for (QPushButton* b : {previous, next, zoomIn, zoomOut, fit, print, pdf, close})
        b->setAutoDefault(false);

    // The preview widget paints on a printer of its own; its page is the report's.
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Item positions count from the corner of the paper, so painting has to cover the full page
    // and not just the printable area.
    printer_->setFullPage(true);
    SetReportPage(printer_.get(), layout_);
    // The widget keeps a plain pointer to the printer and does not own it, which is why the
    // destructor deletes the widget itself.
    preview_ = new QPrintPreviewWidget(printer_.get(), this);
    preview_->setObjectName(QStringLiteral("reportPages"));
    connect(preview_, &QPrintPreviewWidget::paintRequested, this, &ReportPreviewDialog::paintPages);
    connect(preview_, &QPrintPreviewWidget::previewChanged, this, &ReportPreviewDialog::showPageNumber);

    connect(previous, &QPushButton::clicked, this,
            [this] { preview_->setCurrentPage(preview_->currentPage() - 1); });
    connect(next, &QPushButton::clicked, this,
            [this] { preview_->setCurrentPage(preview_->currentPage() + 1); });
    connect(zoomIn, &QPushButton::clicked, preview_, [this] { preview_->zoomIn(); });
    connect(zoomOut, &QPushButton::clicked, preview_, [this] { preview_->zoomOut(); });
    connect(fit, &QPushButton::clicked, preview_, &QPrintPreviewWidget::fitInView);
    connect(print, &QPushButton::clicked, this, &ReportPreviewDialog::printOnPrinter);
    connect(pdf, &QPushButton::clicked, this, &ReportPreviewDialog::exportPdf);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{previous, next, pageLabel_, zoomIn, zoomOut, fit})
        buttons->addWidget(w);
    buttons->addStretch();
    for (QWidget* w : {print, pdf, close})
        buttons->addWidget(w);
    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->addLayout(buttons);
    layoutBox->addWidget(preview_, 1);
    // This makes the widget emit paintRequested and then previewChanged, so both connections and
    // pageLabel_ must exist by now.
    preview_->updatePreview();
}

// Members are destroyed before QWidget deletes its children, so without this delete printer_ would
// go first and leave the widget with a dangling pointer.
ReportPreviewDialog::~ReportPreviewDialog() {
    delete preview_;  // before its printer
}

// Counts the pages of the layout, whereas the page label shows the count the preview widget
// reports after painting.
int ReportPreviewDialog::pageCount() const {
    return static_cast<int>(layout_.pages.size());
}

void ReportPreviewDialog::paintPages(QPrinter* printer) {
    if (const QString error = PaintReport(printer, layout_); !error.isEmpty()) {
        qCWarning(logRecords).noquote() << "print preview:" << error;
        ShowWarning(this, error);
    }
}

void ReportPreviewDialog::printOnPrinter() {
    // A fresh printer for each command keeps the choices made in the print dialog away from the
    // printer the preview paints on. Its page is set before the dialog opens, so the dialog starts
    // from the report's page size.
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    SetReportPage(&printer, layout_);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("打印"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (const QString error = PaintReport(&printer, layout_); !error.isEmpty()) {
        qCWarning(logRecords).noquote() << "printing:" << error;
        ShowWarning(this, QStringLiteral("打印失败：%1").arg(error));
    }
}

void ReportPreviewDialog::exportPdf() {
    const QString path = GetSaveFileName(this, {.caption = QStringLiteral("导出PDF文件"),
                                                .filters = {QStringLiteral("PDF文件(*.pdf)")},
                                                .defaultExtension = QStringLiteral("pdf")});
    // An empty path means no file was chosen, so the command ends without a message.
    if (path.isEmpty())
        return;
    if (const QString error = WriteReportPdf(path, layout_); !error.isEmpty()) {
        qCWarning(logRecords).noquote() << "PDF export:" << error;
        ShowWarning(this, QStringLiteral("导出PDF文件失败：%1").arg(error));
    }
}

void ReportPreviewDialog::showPageNumber() {
    pageLabel_->setText(
        QStringLiteral("第 %1/%2 页").arg(preview_->currentPage()).arg(preview_->pageCount()));
}

}  // namespace torvane::reports
