// The export windows on the real widgets (offscreen), driven by clicks and keys as a user would:
// the field picker "自定义导出字段", the export dialog "导出数据" (its checks, the 60000 question,
// every format, the progress bar, cancelling), the main window's commands that open it, and the
// list exports.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

#include "authoring/categorytree.h"
#include "authoring/ui/categorytreecontroller.h"
#include "crawl/enginelist.h"
#include "export/ui/exportcontroller.h"
#include "export/ui/exportdialog.h"
#include "export/ui/fieldpicker.h"
#include "records/recordview.h"
#include "records/ui/queryform.h"
#include "shell/ui/mainwindow.h"
#include "support/export_readers.h"
#include "support/test_context.h"
#include "util/text.h"
#include "widgets/filedialog.h"
#include "widgets/messagebox.h"

using namespace torvane;

namespace {

QString Q(const char* s) {
    return QString::fromUtf8(s);
}

void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A click on a row of a list.
void ClickRow(QAbstractItemView* view, const QModelIndex& index) {
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}
// A double click as the mouse gives it: press and release, then the second press (the double
// click) and its release.
void DoubleClickRow(QAbstractItemView* view, int row) {
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

// A click on a radio button's circle and caption (a wide button takes no click beyond them).
void ClickChoice(QRadioButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QRect area = button->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, {}, area.center());
    QVERIFY(button->isChecked());
}

// Shows a window and waits until it is active, so that clicks give focus as on a desktop.
bool Show(QWidget& w) {
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

}  // namespace

class ExportUiTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TestFolder> folder_;
    std::unique_ptr<QTemporaryDir> out_;
    QStringList messages_;
    QList<MessageKind> messageKinds_;
    bool answerYes_ = true;
    QString nextFile_;
    QStringList saveRequests_;

    QString Out(const char* name) const { return QDir(out_->path()).filePath(Q(name)); }
    QStringList OutEntries() const {
        return QDir(out_->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    AppContext& app() { return folder_->app(); }

    // n records of an engine, stored on the day given.
    void Seed(int n, int engineId, const char* loadDate = "2024-05-01 10:30") {
        QVERIFY(folder_->execCominfo(
            Q("WITH RECURSIVE k(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM k WHERE x < :n) "
              "INSERT INTO cominfo (name, tel, email, jj, engineid, loaddate) SELECT "
              "'公司' || :engine || '-' || x, '0571-' || x, 'c' || x || '@example.cn', "
              "'第一行' || char(10) || '第二行, \"引号\"', :engine, :loaddate FROM k"),
            {{Q(":n"), n}, {Q(":engine"), engineId}, {Q(":loaddate"), Q(loadDate)}}));
    }

    QStringList Marked() {
        return testing::ColumnOn(
            folder_->companyFile(),
            Q("SELECT engineid || ':' || COUNT(*) FROM cominfo WHERE LastExport IS NOT NULL "
              "GROUP BY engineid ORDER BY engineid"));
    }

    // Sets the export file by "浏览", answered by the save dialog's seam.
    void Browse(TfrmExport& dialog, const QString& file) {
        nextFile_ = file;
        Click(dialog.browseButton());
        QCOMPARE(dialog.fileEdit()->text(), file);
    }

    // Clicks "确定(&O)" and waits for the export to end.
    bool RunExport(TfrmExport& dialog, int timeoutMs = 60000) {
        QSignalSpy finished(&dialog, &TfrmExport::exportFinished);
        Click(dialog.okButton());
        return finished.wait(timeoutMs);
    }

private slots:
    void initTestCase() {
        SetMessageBoxHook([this](MessageKind kind, const QString& text) {
            messages_ << text;
            messageKinds_ << kind;
            return answerYes_;
        });
        SetFileDialogHook([this](const FileDialogRequest& request) {
            saveRequests_ << request.filters.join(Q("|"));
            return nextFile_;
        });
    }
    void cleanupTestCase() {
        SetMessageBoxHook({});
        SetFileDialogHook({});
    }
    void init() {
        folder_ = std::make_unique<testing::TestFolder>();
        QVERIFY(folder_->installed());
        QVERIFY(
            folder_->execMain(Q("INSERT INTO engine (id, name, hy, dq, bz) VALUES (501, 'a', 31, 0, 0), "
                                "(502, 'b', 31, 0, 0), (503, 'c', 0, 77, 0)")));
        QVERIFY(folder_->open());
        out_ = std::make_unique<QTemporaryDir>();
        messages_.clear();
        messageKinds_.clear();
        saveRequests_.clear();
        answerYes_ = true;
        nextFile_.clear();
    }
    void cleanup() { folder_.reset(); }

    void fieldPickerMovesFieldsBetweenItsLists() {
        TfrmExportFields picker(Q("联系电话,邮件地址"));
        QVERIFY(Show(picker));
        QCOMPARE(Items(picker.chosen()), (QStringList{Q("联系电话"), Q("邮件地址")}));
        QCOMPARE(picker.available()->count(), 11);

        // ">" moves the selected field to the end and selects the first one left.
        ClickRow(picker.available(), picker.available()->model()->index(2, 0));  // "职务"
        Click(picker.addButton());
        QCOMPARE(Items(picker.chosen()), (QStringList{Q("联系电话"), Q("邮件地址"), Q("职务")}));
        QCOMPARE(picker.available()->currentRow(), 0);
        // A double click on the chosen list moves it back to the end of the field list.
        DoubleClickRow(picker.chosen(), 0);
        QCOMPARE(Items(picker.chosen()), (QStringList{Q("邮件地址"), Q("职务")}));
        QCOMPARE(Items(picker.available()).last(), Q("联系电话"));
        QCOMPARE(picker.chosen()->currentRow(), 0);
        // A double click on the field list moves the field over.
        DoubleClickRow(picker.available(), 0);
        QCOMPARE(Items(picker.chosen()).last(), Q("公司名称"));

        Click(picker.allButton());
        QCOMPARE(Items(picker.chosen()), ExportFieldCaptions());
        QCOMPARE(picker.available()->count(), 0);
        Click(picker.clearButton());
        QCOMPARE(Items(picker.available()), ExportFieldCaptions());
        QCOMPARE(picker.chosen()->count(), 0);

        // "确定(&O)" with none chosen refuses and stays open.
        Click(picker.okButton());
        QCOMPARE(messages_, QStringList{Q("请至少选择一个字段")});
        QVERIFY(picker.isVisible());
        ClickRow(picker.available(), picker.available()->model()->index(9, 0));  // "邮件地址"
        QTest::keyClick(picker.addButton(), Qt::Key_Space);
        ClickRow(picker.available(), picker.available()->model()->index(0, 0));  // "公司名称"
        Click(picker.addButton());
        Click(picker.okButton());
        QCOMPARE(picker.result(), int(QDialog::Accepted));
        QCOMPARE(picker.fieldList(), Q("邮件地址,公司名称"));
    }

    void dialogChecksItsChoicesOnOk() {
        TfrmExport dialog(app(), ExportOrigin{});
        QVERIFY(Show(dialog));
        QCOMPARE(dialog.windowTitle(), Q("导出数据"));
        // Without a current engine "当前引擎" is disabled and "当前分类" chosen.
        QVERIFY(!dialog.engineButton()->isEnabled());
        QVERIFY(dialog.categoryButton()->isChecked());
        QVERIFY(dialog.allRecordsButton()->isChecked());
        QVERIFY(!dialog.scopeGroup()->isVisible());
        QVERIFY(!dialog.progressBar()->isVisible());
        QVERIFY(!dialog.pickButton()->isEnabled());
        QCOMPARE(dialog.fieldsBox()->count(), 6);
        QCOMPARE(dialog.fieldsBox()->currentText(), Q("全部字段"));

        Click(dialog.okButton());
        QCOMPARE(messages_.value(0), Q("导出文件不能为空!"));
        QCOMPARE(QApplication::focusWidget(), dialog.fileEdit());

        Browse(dialog, Out("a.doc"));
        QCOMPARE(saveRequests_.value(0),
                 Q("公司信息Excel文件(*.xls)|公司信息数据库文件(*.db)|公司信息文本文件(*.txt)|"
                   "公司信息Excel 2007文件(*.xlsx)|公司信息CSV文件(*.csv)"));
        Click(dialog.okButton());
        QVERIFY(messages_.value(1).startsWith(Q("不能导出这种类型的文件")));

        // Entering the engine field chooses "指定引擎" and enables "选择".
        Browse(dialog, Out("a.xls"));
        Click(dialog.enginesEdit());
        QVERIFY(dialog.pickedButton()->isChecked());
        QVERIFY(dialog.pickButton()->isEnabled());
        Click(dialog.okButton());
        QCOMPARE(messages_.value(2), Q("您选择了按指定引擎导出，请选择您要导出的引擎"));
        QCOMPARE(messages_.size(), 3);
        QVERIFY(dialog.isVisible());
        QVERIFY(OutEntries().isEmpty());
        ClickChoice(dialog.allEnginesButton());
        QVERIFY(!dialog.pickButton()->isEnabled());

        // "取消(&C)" closes the dialog when no export runs.
        Click(dialog.cancelButton());
        QVERIFY(!dialog.isVisible());
    }

    void customFieldListsJoinTheChoices() {
        TfrmExport dialog(app(), ExportOrigin{});
        QVERIFY(Show(dialog));
        // The picker opens on top of the dialog; it is answered with clicks once it shows.
        auto pick = [&](const std::function<void(TfrmExportFields&)>& use) {
            QTimer::singleShot(0, this, [use] {
                auto* picker = qobject_cast<TfrmExportFields*>(QApplication::activeModalWidget());
                QVERIFY(picker);
                use(*picker);
            });
            Click(dialog.customButton());
        };
        QStringList shown;
        pick([&](TfrmExportFields& picker) {
            shown = Items(picker.chosen());
            ClickRow(picker.available(), picker.available()->model()->index(0, 0));  // "公司名称"
            Click(picker.addButton());
            ClickRow(picker.available(), picker.available()->model()->index(2, 0));  // "联系电话"
            Click(picker.addButton());
            Click(picker.okButton());
        });
        QVERIFY(shown.isEmpty());  // "全部字段" is no custom list
        QCOMPARE(dialog.fieldsBox()->count(), 7);
        QCOMPARE(dialog.fieldsBox()->currentText(), Q("公司名称,联系电话"));
        // A custom list opens the picker with its fields; cancelling keeps the choice.
        pick([&](TfrmExportFields& picker) {
            shown = Items(picker.chosen());
            Click(picker.cancelButton());
        });
        QCOMPARE(shown, (QStringList{Q("公司名称"), Q("联系电话")}));
        QCOMPARE(dialog.fieldsBox()->count(), 7);
        QCOMPARE(dialog.fieldsBox()->currentText(), Q("公司名称,联系电话"));

        // The custom list is what the export writes.
        Seed(2, 501);
        Browse(dialog, Out("two.csv"));
        ClickChoice(dialog.allEnginesButton());
        QVERIFY(RunExport(dialog));
        const QByteArray csv = testing::ReadAll(Out("two.csv"));
        QCOMPARE(csv,
                 QByteArray("\xEF\xBB\xBF公司名称,联系电话\r\n公司501-1,0571-1\r\n公司501-2,0571-2\r\n"));
        QCOMPARE(messages_, QStringList{Q("数据导出操作完成\n共导出 2 条记录")});
    }

    void everyFormatIsWrittenAndReadsBack_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("xls in capitals") << Q("all.XLS") << Q("数据导出操作完成\n共导出 3 条记录");
        QTest::newRow("xlsx") << Q("all.xlsx") << Q("数据导出操作完成\n共导出 3 条记录");
        QTest::newRow("csv") << Q("all.csv") << Q("数据导出操作完成\n共导出 3 条记录");
        QTest::newRow("txt") << Q("all.txt") << Q("数据导出操作完成\n共导出 3 条记录");
        QTest::newRow("db") << Q("all.db") << Q("导出数据操作完成!\n共导出 3 条记录");
    }
    void everyFormatIsWrittenAndReadsBack() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        Seed(3, 501);
        Seed(2, 503);
        ExportOrigin origin;
        origin.engineId = 501;
        TfrmExport dialog(app(), origin);
        QVERIFY(Show(dialog));
        QVERIFY(dialog.engineButton()->isChecked());  // preselected with a current engine
        const QString path = QDir(out_->path()).filePath(file);
        Browse(dialog, path);
        QVERIFY(RunExport(dialog));
        QCOMPARE(messages_, QStringList{message});
        QVERIFY(dialog.isVisible());  // open for another export
        QVERIFY(dialog.okButton()->isEnabled());
        QVERIFY(dialog.progressBar()->maximum() > 0);  // full, not left busy
        QCOMPARE(dialog.progressBar()->value(), dialog.progressBar()->maximum());
        QCOMPARE(OutEntries(), QStringList{file});

        // Read back: the three records of engine 501, with their text.
        const std::string name = "公司501-3";
        const std::string profile = "第一行\n第二行, \"引号\"";
        switch (KindOfExportFile(path)) {
            case ExportFileKind::Xls:
            case ExportFileKind::Xlsx: {
                const auto grid = KindOfExportFile(path) == ExportFileKind::Xls ? testing::ReadXls(path)
                                                                                : testing::ReadXlsx(path);
                QVERIFY(grid);
                QCOMPARE(grid->size(), std::size_t(4));
                QCOMPARE((*grid)[3][1].text, name);
                QCOMPARE((*grid)[3][9].text, profile);
                break;
            }
            case ExportFileKind::Csv: {
                const QByteArray bytes = testing::ReadAll(path);
                const auto rows =
                    testing::ParseCsv(std::string_view(bytes.constData() + 3, bytes.size() - 3));
                QVERIFY(rows);
                QCOMPARE(rows->size(), std::size_t(4));
                QCOMPARE((*rows)[3][1], name);
                QCOMPARE((*rows)[3][9], profile);
                // "全部字段": every column but the exports' own LastExport, the query tool's last.
                QCOMPARE((*rows)[0].back(), std::string("jjlb"));
                QVERIFY(std::find((*rows)[0].begin(), (*rows)[0].end(), "lastexport") == (*rows)[0].end());
                break;
            }
            case ExportFileKind::Text: {
                const std::string text = GbkToUtf8(testing::ReadAll(path).toStdString());
                QCOMPARE(QString::fromStdString(text).count(Q("\r\n")), 3);
                QVERIFY(text.find(name + "\t\t0571-3\t") != std::string::npos);
                break;
            }
            case ExportFileKind::JsonLines:
                QFAIL("no JSON lines export here");
                break;
            case ExportFileKind::Sqlite:
                QCOMPARE(testing::ColumnOn(path, Q("SELECT name FROM \"公司信息\" ORDER BY id")),
                         (QStringList{Q("公司501-1"), Q("公司501-2"), Q("公司501-3")}));
                QCOMPARE(testing::ScalarOn(path, Q("SELECT jj FROM \"公司信息\" WHERE id=3")).toString(),
                         QString::fromStdString(profile));
                break;
            case ExportFileKind::None:
                QFAIL("no export");
        }
        // LastExport is set on the records written, and on no other.
        QCOMPARE(Marked(), QStringList{Q("501:3")});
    }

    // A text longer than a cell holds is written cut; the message at the end says where.
    void aTextCutToFitACellIsNamedInTheMessage() {
        Seed(3, 501);
        QVERIFY(folder_->execCominfo(Q("UPDATE cominfo SET jj=:jj WHERE name='公司501-2'"),
                                     {{Q(":jj"), QString(40000, QChar(0x4E2D))}}));
        TfrmExport dialog(app(), ExportOrigin{.engineId = 501});
        QVERIFY(Show(dialog));
        Browse(dialog, Out("long.xls"));
        QVERIFY(RunExport(dialog));
        QCOMPARE(messages_,
                 QStringList{Q(
                     "数据导出操作完成\n共导出 3 条记录\n以下文字超过单元格所能容纳的32767个字符，已截断：\n"
                     "第2条记录的“公司简介”（long.xls）")});
        QCOMPARE(messageKinds_, QList<MessageKind>{MessageKind::Warning});
        QCOMPARE(OutEntries(), QStringList{Q("long.xls")});
    }

    void newRecordsAreThoseNotExportedYet() {
        Seed(3, 501);
        Seed(2, 503);
        Seed(1, 502, "2000-01-01 00:00");
        TfrmExport dialog(app(), ExportOrigin{.engineId = 501});
        QVERIFY(Show(dialog));
        Browse(dialog, Out("first.csv"));
        QVERIFY(RunExport(dialog));
        QCOMPARE(Marked(), QStringList{Q("501:3")});

        ClickChoice(dialog.allEnginesButton());
        ClickChoice(dialog.newRecordsButton());
        Browse(dialog, Out("new.csv"));
        QVERIFY(RunExport(dialog));
        const QByteArray csv = testing::ReadAll(Out("new.csv"));
        QCOMPARE(csv.count("\r\n"), 4);  // the header and the 3 records not exported before
        QVERIFY(!csv.contains("公司501-"));
        QCOMPARE(Marked(), (QStringList{Q("501:3"), Q("502:1"), Q("503:2")}));

        // Nothing is new now: the dialog says so and writes no file (no header row alone).
        Browse(dialog, Out("none.csv"));
        QVERIFY(RunExport(dialog));
        QVERIFY(!QFileInfo::exists(Out("none.csv")));
        QCOMPARE(messages_.size(), 3);
        QCOMPARE(messages_.last(), Q("没有符合条件的记录，没有写入任何文件"));
    }

    void aSplitIsAskedForAbove60000Records() {
        Seed(60001, 501);
        Seed(60000, 503);
        TfrmExport dialog(app(), ExportOrigin{.engineId = 501});
        QVERIFY(Show(dialog));
        Browse(dialog, Out("a.xls"));

        // "No": nothing is written.
        answerYes_ = false;
        Click(dialog.okButton());
        QTRY_VERIFY_WITH_TIMEOUT(dialog.okButton()->isEnabled(), 20000);
        QCOMPARE(messages_, QStringList{Q("系统检测到您导出的数据超过60000条, 将自动分成多个文件导出")});
        QVERIFY(OutEntries().isEmpty());
        QCOMPARE(Marked(), QStringList());

        // "Yes": a1.xls and a2.xls, each with its header row.
        answerYes_ = true;
        QVERIFY(RunExport(dialog));
        QCOMPARE(messages_.mid(1),
                 (QStringList{Q("系统检测到您导出的数据超过60000条, 将自动分成多个文件导出"),
                              Q("数据导出操作完成\n共导出 60001 条记录，分为 2 个文件：a1.xls、a2.xls")}));
        QCOMPARE(OutEntries(), (QStringList{Q("a1.xls"), Q("a2.xls")}));
        const auto second = testing::ReadXls(Out("a2.xls"));
        QVERIFY(second);
        QCOMPARE(second->size(), std::size_t(2));
        QCOMPARE((*second)[1][1].text, std::string("公司501-60001"));

        // Again, with a folder where a2.xls was: nothing is replaced, and the message names it.
        QVERIFY(QFile::remove(Out("a2.xls")));
        QVERIFY(QDir().mkdir(Out("a2.xls")));
        {
            QFile old(Out("a1.xls"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        messages_.clear();
        QVERIFY(RunExport(dialog));
        QCOMPARE(messages_, (QStringList{Q("系统检测到您导出的数据超过60000条, 将自动分成多个文件导出"),
                                         Q("数据导出操作失败，请检查该文件是否正在使用中\n") + Out("a2.xls") +
                                             Q(": is a folder")}));
        QCOMPARE(testing::ReadAll(Out("a1.xls")), QByteArray("old"));
        QCOMPARE(OutEntries(), QStringList{Q("a1.xls")});
        QVERIFY(QDir().rmdir(Out("a2.xls")));

        // Exactly 60000 records: no question, one file under the chosen name.
        messages_.clear();
        ExportOrigin other;
        other.regionId = 77;
        TfrmExport region(app(), other);
        QVERIFY(Show(region));
        Browse(region, Out("b.xls"));
        QVERIFY(RunExport(region));
        QCOMPARE(messages_, QStringList{Q("数据导出操作完成\n共导出 60000 条记录")});
        QVERIFY(QFileInfo::exists(Out("b.xls")));
        QCOMPARE(Marked(), (QStringList{Q("501:60001"), Q("503:60000")}));
    }

    void cancelStopsTheExportAndRemovesThePartialFile() {
        Seed(200000, 501);
        TfrmExport dialog(app(), ExportOrigin{.engineId = 501});
        QVERIFY(Show(dialog));
        Browse(dialog, Out("big.xlsx"));
        QSignalSpy finished(&dialog, &TfrmExport::exportFinished);
        Click(dialog.okButton());
        QVERIFY(!dialog.okButton()->isEnabled());
        QVERIFY(dialog.progressBar()->isVisible());
        // The progress bar advances while the window goes on answering.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.progressBar()->value() > 0, 20000);
        QVERIFY(dialog.isExporting());
        Click(dialog.cancelButton());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().value<ExportResult>().status, ExportResult::Status::Cancelled);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.okButton()->isEnabled());
        QVERIFY(messages_.isEmpty());
        QVERIFY(OutEntries().isEmpty());  // no target, no temporary file
        QCOMPARE(Marked(), QStringList());

        // Escape while an export runs stops it and then closes the dialog.
        Click(dialog.okButton());
        QTRY_VERIFY_WITH_TIMEOUT(dialog.progressBar()->value() > 0, 20000);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 30000);
        QVERIFY(OutEntries().isEmpty());
        QCOMPARE(Marked(), QStringList());
    }

    // Typed as a user would: the export finds no record of the category and says so; it writes
    // no file. Then with records it says how many it wrote.
    void anExportWithoutRecordsSaysSo() {
        Seed(4, 503);
        ExportOrigin origin;
        origin.industryId = 31;  // engines 501 and 502, without records
        TfrmExport dialog(app(), origin);
        QVERIFY(Show(dialog));
        Browse(dialog, Out("none.xls"));
        QSignalSpy finished(&dialog, &TfrmExport::exportFinished);
        dialog.okButton()->setFocus();
        QTest::keyClick(dialog.okButton(), Qt::Key_Space);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().value<ExportResult>().status, ExportResult::Status::NoRecords);
        QCOMPARE(messages_, QStringList{Q("没有符合条件的记录，没有写入任何文件")});
        QVERIFY(OutEntries().isEmpty());
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.okButton()->isEnabled());
        QCOMPARE(Marked(), QStringList());

        // "全部引擎" chosen with the keyboard, then Return for the default button.
        dialog.allEnginesButton()->setFocus();
        QTest::keyClick(dialog.allEnginesButton(), Qt::Key_Space);
        QVERIFY(dialog.allEnginesButton()->isChecked());
        QTest::keyClick(&dialog, Qt::Key_Return);  // "确定(&O)" is the default button
        QVERIFY(finished.wait(20000));
        QCOMPARE(messages_.value(1), Q("数据导出操作完成\n共导出 4 条记录"));
        QCOMPARE(OutEntries(), QStringList{Q("none.xls")});
        QCOMPARE(Marked(), QStringList{Q("503:4")});
    }

    void queryResultOrFavouritesFolder() {
        Seed(2, 501);
        Seed(3, 503);
        QVERIFY(folder_->execCominfo(Q("UPDATE cominfo SET favid=7 WHERE name='公司503-2'")));
        ExportOrigin origin;
        origin.query = CompanyFilter();
        origin.query->engineId = 501;
        TfrmExport noFolder(app(), origin);
        QVERIFY(Show(noFolder));
        QVERIFY(!noFolder.sitesGroup()->isVisible());
        QVERIFY(!noFolder.rangeGroup()->isVisible());
        QVERIFY(noFolder.scopeGroup()->isVisible());
        QVERIFY(noFolder.queryButton()->isChecked());
        QVERIFY(!noFolder.folderButton()->isEnabled());
        Browse(noFolder, Out("query.csv"));
        QVERIFY(RunExport(noFolder));
        QCOMPARE(testing::ReadAll(Out("query.csv")).count("公司501-"), 2);

        origin.folderId = 7;
        TfrmExport withFolder(app(), origin);
        QVERIFY(Show(withFolder));
        ClickChoice(withFolder.folderButton());
        Browse(withFolder, Out("folder.csv"));
        QVERIFY(RunExport(withFolder));
        const QByteArray csv = testing::ReadAll(Out("folder.csv"));
        QCOMPARE(csv.count("\r\n"), 2);
        QVERIFY(csv.contains("公司503-2"));
    }

    void mainWindowCommandsOpenTheDialog() {
        Seed(2, 9001);
        TfrmMain window(app());
        const QModelIndex node = window.tree().model()->findNode(9000, kSortRegion);
        QVERIFY(node.isValid());
        QVERIFY(window.tree().selectNode(node));
        QVERIFY(Show(window));

        // What the dialog shows when a command opens it; it is closed right after.
        struct Seen {
            bool opened = false, engine = false, sites = false, scope = false;
        };
        auto whenOpened = [this](Seen* seen, const std::function<void(TfrmExport&)>& use = {}) {
            QTimer::singleShot(0, this, [seen, use] {
                auto* dialog = qobject_cast<TfrmExport*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                seen->opened = true;
                seen->engine = dialog->engineButton()->isChecked();
                seen->sites = dialog->sitesGroup()->isVisible();
                seen->scope = dialog->scopeGroup()->isVisible();
                if (use)
                    use(*dialog);
                Click(dialog->cancelButton());
            });
        };

        // The first menu's "导出数据(&E)", without a selected engine: "当前分类".
        QMenu* first = window.menuBar()->actions().first()->menu();
        QCOMPARE(first->title(), Q("导出(&F)"));
        QCOMPARE(first->actions().first()->text(), Q("导出数据(&E)"));
        Seen menu;
        whenOpened(&menu);
        first->actions().first()->trigger();
        QVERIFY(menu.opened);
        QVERIFY(!menu.engine && menu.sites);

        // The toolbar's "导出数据" after a click on an engine row: "当前引擎", which exports it.
        QTableView* engines = nullptr;
        for (QTableView* view : window.findChildren<QTableView*>())
            if (view->model() == &window.categoryList())
                engines = view;
        QVERIFY(engines);
        int row = -1;
        for (int i = 0; i < window.categoryList().count(); ++i)
            if (window.categoryList().engine(i).ID == 9001)
                row = i;
        QVERIFY(row >= 0);
        ClickRow(engines, engines->model()->index(row, EngineListModel::kColName));
        QToolBar* bar = window.findChild<QToolBar*>(Q("mainToolbar"));
        QAction* toolbarExport = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == Q("导出数据"))
                toolbarExport = a;
        QVERIFY(toolbarExport);
        Seen toolbar;
        whenOpened(&toolbar, [this](TfrmExport& dialog) {
            Browse(dialog, Out("engine.txt"));
            QVERIFY(RunExport(dialog));
        });
        Click(bar->widgetForAction(toolbarExport));
        QVERIFY(toolbar.opened && toolbar.engine);
        QCOMPARE(GbkToUtf8(testing::ReadAll(Out("engine.txt")).toStdString()).substr(0, 2),
                 std::string("1\t"));
        QCOMPARE(Marked(), QStringList{Q("9001:2")});

        // "导出查询结果" of the customer-management group with a query shown: the query's records.
        QVERIFY(window.setMode(TfrmMain::Mode::Customer));
        window.showQueryPage();
        auto* form = window.findChild<QueryForm*>();
        QVERIFY(form);
        Click(form->queryButton());
        QListWidget* customer = nullptr;
        for (QListWidget* list : window.findChildren<QListWidget*>())
            if (list->isVisible() && list->count() >= 3)
                customer = list;
        QVERIFY(customer);
        QCOMPARE(customer->item(2)->text().trimmed(), Q("导出查询结果"));
        Seen query;
        whenOpened(&query);
        ClickRow(customer, customer->model()->index(2, 0));
        QVERIFY(query.opened && query.scope && !query.sites);
    }

    void listExportsWriteTheRecordsOfTheView() {
        Seed(3, 501);
        QVERIFY(folder_->execCominfo(Q("UPDATE cominfo SET email='' WHERE name='公司501-2'")));
        RecordView view(app().store().companies(), app().settings());
        QWidget window;
        long long selectedEngine = 0;
        ExportController exports(app(), view, &window, [&] {
            ExportOrigin o;
            o.engineId = selectedEngine;
            return o;
        });
        QCOMPARE(exports.listActions().size(), 5);
        QCOMPARE(exports.listActions()[0]->text(), Q("导出邮件列表(&M)"));

        // Without a selected engine row nothing happens: no dialog, no file.
        nextFile_ = Out("mail.txt");
        exports.listActions()[0]->trigger();
        QVERIFY(saveRequests_.isEmpty());

        selectedEngine = 501;
        view.showEngine(501);
        view.waitForPage();
        QSignalSpy finished(&exports, &ExportController::listExportFinished);
        exports.listActions()[0]->trigger();
        QCOMPARE(saveRequests_, QStringList{Q("文本文件(*.txt)")});
        QVERIFY(finished.wait(20000));
        QCOMPARE(GbkToUtf8(testing::ReadAll(Out("mail.txt")).toStdString()),
                 std::string("c1@example.cn\r\nc3@example.cn\r\n"));
        QCOMPARE(messages_, QStringList{Q("数据导出操作完成\n共导出 2 条记录")});  // the lines written

        // "导出自定义信息" uses the setting ExportFormat.
        app().settings().exportFormat = Q("<公司名称>:<联系电话>");
        nextFile_ = Out("custom.txt");
        exports.listActions()[4]->trigger();
        QVERIFY(finished.wait(20000));
        QCOMPARE(GbkToUtf8(testing::ReadAll(Out("custom.txt")).toStdString()),
                 std::string("公司501-1:0571-1\r\n公司501-2:0571-2\r\n公司501-3:0571-3\r\n"));
        QCOMPARE(messages_.value(1), Q("数据导出操作完成\n共导出 3 条记录"));
        // No record with a fax number: no file, and the user is told.
        nextFile_ = Out("fax.txt");
        exports.listActions()[2]->trigger();
        QVERIFY(finished.wait(20000));
        QVERIFY(!QFileInfo::exists(Out("fax.txt")));
        QCOMPARE(messages_.value(2), Q("没有符合条件的记录，没有写入任何文件"));
        messages_.clear();
        // A template that starts with no field writes nothing and says why.
        app().settings().exportFormat = Q("<电话><联系电话>");
        nextFile_ = Out("none.txt");
        exports.listActions()[4]->trigger();
        QVERIFY(finished.wait(20000));
        QVERIFY(!QFileInfo::exists(Out("none.txt")));
        QCOMPARE(messages_.size(), 1);
        QVERIFY(messages_[0].contains(Q("<电话><联系电话>")));
        QCOMPARE(Marked(), QStringList());
    }
};

QTEST_MAIN(ExportUiTest)
#include "export_ui_test.moc"
