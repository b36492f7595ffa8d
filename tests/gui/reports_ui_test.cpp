// The query tool's print commands as a user meets them: the preview of labels, envelopes and the
// column report, the range that the label and envelope commands leave for the column report, a PDF
// written from the preview and read back with pdftotext, missing and broken templates, and the
// template designer driven by mouse and keys saving a changed cell.
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include "reports/reportfiles.h"
#include "reports/reportlayout.h"
#include "reports/ui/reportpreview.h"
#include "reports/ui/reportprinting.h"
#include "reports/ui/templatedesigner.h"
#include "store/install.h"
#include "support/widget_driver.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"

using namespace torvane;
using namespace torvane::reports;

namespace {

// Three records with a visible name and telephone and a hidden address.
ReportData Page() {
    ReportData data;
    data.columns = {{"name", "单位名称", 160, true},
                    {"tel", "电话", 110, true},
                    {"address", "地址", 200, false},
                    {"postcode", "邮政编码", 60, false},
                    {"lxr", "联系人", 60, false}};
    data.records = {{"甲乙贸易公司", "010-11111111", "北京市东城区一号", "100010", "张先生"},
                    {"丙丁机械厂", "021-22222222", "上海市黄浦区二号", "200001", "李女士"},
                    {"戊己电子公司", "020-33333333", "广州市越秀区三号", "510030", "王经理"}};
    data.currentRecord = 1;
    return data;
}

// The records a column report's layout shows: its items after the header's captions, by name.
int RowsShown(const ReportPreviewDialog* preview) {
    int rows = 0;
    for (const LaidOutPage& page : preview->layout().pages)
        for (const PlacedItem& item : page.items)
            rows +=
                item.text.find("公司") != std::string::npos || item.text.find("机械厂") != std::string::npos;
    return rows;
}

}  // namespace

class ReportsUiTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void columnReportOfTwoVisibleColumnsReadsBackFromPdf();
    void labelAndEnvelopeCommandsSetTheRangeAndLog();
    void missingTemplateDoesNothing();
    void brokenTemplateIsToldWithItsLine();
    void designerSavesACellChangedWithMouseAndKeys();
    void designerChangesHowManyLabelsASheetHolds();
    void designerRefusesACellOutsideItsBand();
    void designerAsksBeforeDroppingChanges();

private:
    QString file(const char* name) const { return dir_->filePath(QLatin1String(name)); }
    ReportTemplate loaded(TemplateKind kind) const {
        LoadedTemplate t = LoadTemplateFile(TemplateFilePath(dir_->path(), kind));
        return t.report.value_or(ReportTemplate{});
    }
    // The PDF's text as pdftotext lays it out.
    QString pdfText(const QString& pdf);
    // Selects the designer's cell in that row of its list with a mouse click.
    void clickCell(TemplateDesignerDialog* designer, int row);

    std::optional<QTemporaryDir> dir_;
    std::unique_ptr<ReportPrinting> printing_;
    QStringList logged_;
    QStringList messages_;
    bool answerYes_ = false;
};

void ReportsUiTest::init() {
    dir_.emplace();
    QVERIFY(dir_->isValid());
    const InstallResult installed = InstallShippedFiles(dir_->path());
    QVERIFY2(installed.ok, qPrintable(installed.error));
    QVERIFY(installed.installed.contains(QStringLiteral("rpt.rmf")));
    QVERIFY(installed.installed.contains(QStringLiteral("cover.rmf")));
    logged_.clear();
    messages_.clear();
    answerYes_ = false;
    printing_ =
        std::make_unique<ReportPrinting>(dir_->path(), [this](const QString& type) { logged_ << type; });
    SetMessageBoxHook([this](MessageKind, const QString& text) {
        messages_ << text;
        return answerYes_;
    });
}

void ReportsUiTest::cleanup() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(w))
            delete w;
    SetMessageBoxHook({});
    SetFileDialogHook({});
    printing_.reset();
    dir_.reset();
}

QString ReportsUiTest::pdfText(const QString& pdf) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) {
        QTest::qFail("pdftotext (poppler-utils) is not installed", __FILE__, __LINE__);
        return {};
    }
    QProcess p;
    p.start(tool, {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                   QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("pdftotext failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

void ReportsUiTest::clickCell(TemplateDesignerDialog* designer, int row) {
    auto* list = testing::Child<QListWidget>(designer, "cellList");
    QVERIFY(list && row < list->count());
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(list->currentRow(), row);
}

void ReportsUiTest::columnReportOfTwoVisibleColumnsReadsBackFromPdf() {
    ReportPreviewDialog* preview = printing_->printColumnReport(nullptr, Page());
    QVERIFY(preview && preview->isVisible());
    QCOMPARE(preview->pageCount(), 1);
    const QString pdf = file("report.pdf");
    QStringList asked;
    SetFileDialogHook([&](const FileDialogRequest& request) {
        asked << request.filters;
        return pdf;
    });
    auto* exportButton = testing::Child<QPushButton>(preview, "exportPdfButton");
    QVERIFY(exportButton);
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QCOMPARE(asked, QStringList{QStringLiteral("PDF文件(*.pdf)")});
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QLatin1Char('\n'))));
    QVERIFY(QFile::exists(pdf));

    const QString text = pdfText(pdf);
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    // The captions of the two visible columns, then one line a record with its name and telephone,
    // in the grid's order; the hidden address is not printed.
    QCOMPARE(lines, (QStringList{QStringLiteral("单位名称 电话"), QStringLiteral("甲乙贸易公司 010-11111111"),
                                 QStringLiteral("丙丁机械厂 021-22222222"),
                                 QStringLiteral("戊己电子公司 020-33333333")}));
    QVERIFY(!text.contains(QStringLiteral("北京市")));

    // A file that cannot be written is told, naming it.
    const QString nowhere = file("no/such/folder/report.pdf");
    SetFileDialogHook([&](const FileDialogRequest&) { return nowhere; });
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].contains(nowhere), qPrintable(messages_[0]));
}

void ReportsUiTest::labelAndEnvelopeCommandsSetTheRangeAndLog() {
    const ReportData page = Page();
    // At start the column report covers every record of the page.
    QCOMPARE(printing_->range(), RecordRange::All);
    QCOMPARE(RowsShown(printing_->printColumnReport(nullptr, page)), 3);

    ReportPreviewDialog* envelope = printing_->printEnvelopes(nullptr, page, RecordRange::Current);
    QVERIFY(envelope);
    QCOMPARE(envelope->pageCount(), 1);
    QCOMPARE(logged_, QStringList{QStringLiteral("打印信封")});
    QCOMPARE(RowsShown(printing_->printColumnReport(nullptr, page)), 1);  // the current record only
    // It is the current record that is printed.
    bool currentShown = false;
    for (const PlacedItem& item : envelope->layout().pages[0].items)
        currentShown = currentShown || item.text == "丙丁机械厂";
    QVERIFY(currentShown);

    ReportPreviewDialog* labels = printing_->printLabels(nullptr, page, RecordRange::All);
    QVERIFY(labels);
    QCOMPARE(labels->pageCount(), 1);  // three labels on one sheet
    QCOMPARE(RowsShown(printing_->printColumnReport(nullptr, page)), 3);

    QVERIFY(printing_->printLabels(nullptr, page, RecordRange::Current));
    QVERIFY(printing_->printEnvelopes(nullptr, page, RecordRange::All));
    QCOMPARE(printing_->printEnvelopes(nullptr, page, RecordRange::All)->pageCount(), 3);  // one a record
    QCOMPARE(logged_,
             (QStringList{QStringLiteral("打印信封"), QStringLiteral("打印标签"), QStringLiteral("打印标签"),
                          QStringLiteral("打印所有信封"), QStringLiteral("打印所有信封")}));
    QVERIFY(messages_.isEmpty());
}

void ReportsUiTest::missingTemplateDoesNothing() {
    QVERIFY(QFile::remove(file("rpt.rmf")));
    QVERIFY(printing_->printLabels(nullptr, Page(), RecordRange::Current) == nullptr);
    QVERIFY(printing_->customise(nullptr, TemplateKind::Labels, Page()) == nullptr);
    QVERIFY(logged_.isEmpty());
    QVERIFY(messages_.isEmpty());
    // The range stays what it was: a command that did nothing set nothing.
    QCOMPARE(printing_->range(), RecordRange::All);
    // The envelope's template is still there and works.
    QVERIFY(printing_->printEnvelopes(nullptr, Page(), RecordRange::All));
}

void ReportsUiTest::brokenTemplateIsToldWithItsLine() {
    QFile cover(file("cover.rmf"));
    QVERIFY(cover.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cover.write("report version=1\npage width=220 height=110\nband data height=94 colour=red\n");
    cover.close();
    QVERIFY(printing_->printEnvelopes(nullptr, Page(), RecordRange::All) == nullptr);
    QVERIFY(logged_.isEmpty());
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].contains(file("cover.rmf")) && messages_[0].contains(QStringLiteral("第 3 行")) &&
                 messages_[0].contains(QStringLiteral("colour")),
             qPrintable(messages_[0]));
    QVERIFY(printing_->customise(nullptr, TemplateKind::Envelopes, Page()) == nullptr);
    QCOMPARE(messages_.size(), 2);
}

void ReportsUiTest::designerSavesACellChangedWithMouseAndKeys() {
    const ReportTemplate before = loaded(TemplateKind::Labels);
    TemplateDesignerDialog* designer = printing_->customise(nullptr, TemplateKind::Labels, Page());
    QVERIFY(designer && designer->isVisible());
    QCOMPARE(designer->windowTitle(), QStringLiteral("报表自定义"));
    QVERIFY(QTest::qWaitForWindowExposed(designer));

    // The third cell is the company name: move it 7 mm from the left of the label.
    clickCell(designer, 2);
    auto* x = testing::Child<QDoubleSpinBox>(designer, "cellX");
    QVERIFY(x);
    QCOMPARE(x->value(), before.bands[0].cells[2].x);
    testing::TypeInto(x, QStringLiteral("7"));
    QTest::keyClick(x, Qt::Key_Tab);
    // The fifth is the fixed "收": make it "台启".
    clickCell(designer, 4);
    auto* text = testing::Child<QPlainTextEdit>(designer, "cellText");
    QVERIFY(text && text->isEnabled());
    testing::TypeInto(text, QStringLiteral("台启"));
    QVERIFY(designer->modified());
    QVERIFY(testing::ClickButton(designer, QStringLiteral("保存(&S)")));
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QLatin1Char('\n'))));
    QVERIFY(!designer->modified());

    ReportTemplate expected = before;
    expected.bands[0].cells[2].x = 7;
    expected.bands[0].cells[4].text = "台启";
    QCOMPARE(loaded(TemplateKind::Labels), expected);

    // The next print command uses the saved template.
    ReportPreviewDialog* labels = printing_->printLabels(nullptr, Page(), RecordRange::Current);
    QVERIFY(labels);
    bool found = false;
    for (const PlacedItem& item : labels->layout().pages[0].items)
        found = found || (item.text == "台启");
    QVERIFY(found);
}

void ReportsUiTest::designerChangesHowManyLabelsASheetHolds() {
    QCOMPARE(RecordsPerPage(loaded(TemplateKind::Labels)), 14);
    TemplateDesignerDialog* designer = printing_->customise(nullptr, TemplateKind::Labels, Page());
    QVERIFY(designer);
    QVERIFY(QTest::qWaitForWindowExposed(designer));
    // One label a row, 30 mm high with 2 mm between rows: 8 rows on the 267 mm between the margins.
    auto* across = testing::Child<QSpinBox>(designer, "across");
    auto* height = testing::Child<QDoubleSpinBox>(designer, "bandHeight");
    auto* gapY = testing::Child<QDoubleSpinBox>(designer, "gapY");
    QVERIFY(across && height && gapY);
    testing::TypeInto(across, QStringLiteral("1"));
    QTest::keyClick(across, Qt::Key_Tab);
    // The cells reach 36 mm down: the band cannot be 30 mm high until they move up.
    testing::TypeInto(height, QStringLiteral("30"));
    QTest::keyClick(height, Qt::Key_Tab);
    testing::TypeInto(gapY, QStringLiteral("2"));
    QTest::keyClick(gapY, Qt::Key_Tab);
    QVERIFY(testing::ClickButton(designer, QStringLiteral("保存(&S)")));
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].contains(QStringLiteral("超出了所在的记录区")), qPrintable(messages_[0]));
    QCOMPARE(RecordsPerPage(loaded(TemplateKind::Labels)), 14);  // nothing written

    testing::TypeInto(height, QStringLiteral("36"));
    QTest::keyClick(height, Qt::Key_Tab);
    QVERIFY(testing::ClickButton(designer, QStringLiteral("保存(&S)")));
    QCOMPARE(messages_.size(), 1);
    const ReportTemplate saved = loaded(TemplateKind::Labels);
    QCOMPARE(saved.bands[0].across, 1);
    QCOMPARE(saved.bands[0].height, 36.0);
    QCOMPARE(saved.bands[0].gapY, 2.0);
    QCOMPARE(RecordsPerPage(saved), 7);  // (267 + 2) / (36 + 2)
}

void ReportsUiTest::designerRefusesACellOutsideItsBand() {
    const QByteArray before = [&] {
        QFile f(file("cover.rmf"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    TemplateDesignerDialog* designer = printing_->customise(nullptr, TemplateKind::Envelopes, Page());
    QVERIFY(designer);
    QVERIFY(QTest::qWaitForWindowExposed(designer));
    clickCell(designer, 3);
    auto* width = testing::Child<QDoubleSpinBox>(designer, "cellWidth");
    testing::TypeInto(width, QStringLiteral("500"));
    QTest::keyClick(width, Qt::Key_Return);
    clickCell(designer, 0);
    QVERIFY(testing::ClickButton(designer, QStringLiteral("保存(&S)")));
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].contains(QStringLiteral("超出了所在的记录区")), qPrintable(messages_[0]));
    // The faulty cell is selected for the user to mend, and the file is as it was.
    QCOMPARE(testing::Child<QListWidget>(designer, "cellList")->currentRow(), 3);
    QFile after(file("cover.rmf"));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

void ReportsUiTest::designerAsksBeforeDroppingChanges() {
    const ReportTemplate before = loaded(TemplateKind::Envelopes);
    TemplateDesignerDialog* designer = printing_->customise(nullptr, TemplateKind::Envelopes, Page());
    QVERIFY(designer);
    QVERIFY(QTest::qWaitForWindowExposed(designer));
    clickCell(designer, 0);
    QVERIFY(testing::ClickButton(designer, QStringLiteral("删除(&D)")));
    QCOMPARE(designer->edited().bands[0].cells.size(), before.bands[0].cells.size() - 1);
    // "No": closed without saving.
    QPointer<TemplateDesignerDialog> watched(designer);
    answerYes_ = false;
    QTest::keyClick(designer, Qt::Key_Escape);
    QCOMPARE(messages_, QStringList{QStringLiteral("模板已修改，是否保存？")});
    QVERIFY(testing::WaitFor([&] { return watched.isNull(); }));
    QCOMPARE(loaded(TemplateKind::Envelopes), before);

    // "Yes": saved, then closed.
    designer = printing_->customise(nullptr, TemplateKind::Envelopes, Page());
    QVERIFY(QTest::qWaitForWindowExposed(designer));
    clickCell(designer, 0);
    QVERIFY(testing::ClickButton(designer, QStringLiteral("删除(&D)")));
    answerYes_ = true;
    QVERIFY(testing::ClickButton(designer, QStringLiteral("关闭(&C)")));
    QCOMPARE(loaded(TemplateKind::Envelopes).bands[0].cells.size(), before.bands[0].cells.size() - 1);
}

QTEST_MAIN(ReportsUiTest)
#include "reports_ui_test.moc"
