// The record list as an editable grid: a cell typed into and confirmed with Enter is written
// through the company store, a record changed by another program meanwhile is not written over
// (the refusal names it and reaches the log file), and pages are read off the window thread: the
// list answers while its page is on its way, then fills in, and a page overtaken by a newer one is
// dropped.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <atomic>
#include <string>
#include <vector>

#include "records/recordview.h"
#include "records/ui/recordtable.h"
#include "support/company_store_proxy.h"
#include "support/test_context.h"
#include "util/log.h"

using namespace torvane;

namespace {

Company MakeCompany(const char* name, qint64 engineId) {
    Company c;
    c[CompanyField::Name] = name;
    c[CompanyField::Tel] = std::string("tel ") + name;
    c.engineId = engineId;
    c.loadDate = "2024-03-05 10:00";
    return c;
}

// Holds every page read until the test lets it through, and notes the thread that read it.
class GatedStore : public testing::CompanyStoreProxy {
public:
    using CompanyStoreProxy::CompanyStoreProxy;
    QSemaphore entered;
    QSemaphore gate;
    std::atomic<bool> gated{true};
    std::atomic<Qt::HANDLE> readerThread{nullptr};
    Result<std::vector<Company>> readPage(const CompanyFilter& filter, const IdBounds& bounds,
                                          bool descending, int limit) override {
        readerThread = QThread::currentThreadId();
        if (gated) {
            entered.release();
            gate.acquire();
        }
        return CompanyStoreProxy::readPage(filter, bounds, descending, limit);
    }
};

}  // namespace

class RecordEditUiTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void typingIntoACellAndEnterWritesTheRecord();
    void aRecordChangedMeanwhileIsNotWrittenOver();
    void pagesArriveFromAnotherThreadWhileTheListAnswers();

private:
    CompanyStore& companies() { return folder_->app().store().companies(); }
    // Shows engine 1's records in an editable table and waits for the page.
    void showEditable(RecordView& view, QTableView& table);
    // Types text into the cell and confirms it with Enter, as a user does.
    void typeIntoCell(QTableView& table, int row, int column, const QString& text);
    QString telOf(const char* name) {
        return folder_
            ->scalarCominfo(QStringLiteral("SELECT tel FROM cominfo WHERE name=:n"),
                            {{QStringLiteral(":n"), QString::fromUtf8(name)}})
            .toString();
    }
    int rowOf(const RecordView& view, const char* name) {
        for (int i = 0; i < view.model()->count(); ++i) {
            if (view.model()->row(i).company[CompanyField::Name] == name)
                return i;
        }
        return -1;
    }

    testing::TestFolder* folder_ = nullptr;
};

void RecordEditUiTest::init() {
    folder_ = new testing::TestFolder;
    QVERIFY(folder_->installed());
    QVERIFY2(folder_->open(), qPrintable(folder_->lastStartup().message));
    QVERIFY(InstallLogFile(folder_->path(), false));
    folder_->app().settings().maxPerPage = 200;
    const Result<SaveOutcome> saved =
        companies().save({MakeCompany("甲公司", 1), MakeCompany("乙公司", 1), MakeCompany("丙公司", 2)}, {});
    QVERIFY2(saved.ok(), qPrintable(saved.status().message()));
}

void RecordEditUiTest::cleanup() {
    UninstallLogFile();
    delete folder_;
    folder_ = nullptr;
}

void RecordEditUiTest::showEditable(RecordView& view, QTableView& table) {
    view.model()->enableEditing(&companies());
    SetupRecordTable(&table, &view);
    table.show();
    QVERIFY(QTest::qWaitForWindowActive(&table));
    view.showEngine(1);
    QTRY_COMPARE(view.model()->count(), 2);
    QVERIFY(!view.isLoading());
}

void RecordEditUiTest::typeIntoCell(QTableView& table, int row, int column, const QString& text) {
    const QModelIndex cell = table.model()->index(row, column);
    table.scrollTo(cell);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, table.visualRect(cell).center());
    QCOMPARE(table.currentIndex(), cell);
    // The first key opens the cell's editor (its text selected) and goes into it.
    QTest::keyClick(&table, text.at(0).toLatin1());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClicks(editor, text.mid(1));
    const QPointer<QLineEdit> open(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    // The item view commits the text and closes the editor on its next turn of the event loop.
    QTRY_VERIFY(open.isNull());
}

void RecordEditUiTest::typingIntoACellAndEnterWritesTheRecord() {
    RecordView view(companies(), folder_->app().settings());
    QTableView table;
    showEditable(view, table);
    QSignalSpy failed(view.model(), &RecordPageModel::editFailed);
    const int row = rowOf(view, "乙公司");
    QVERIFY(row >= 0);

    typeIntoCell(table, row, RecordColumnOf(CompanyField::Tel), QStringLiteral("0571-88"));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(telOf("乙公司"), QStringLiteral("0571-88"));
    QCOMPARE(telOf("甲公司"), QStringLiteral("tel 甲公司"));
    QCOMPARE(table.model()->index(row, RecordColumnOf(CompanyField::Tel)).data().toString(),
             QStringLiteral("0571-88"));

    // The row holds what is stored now: a second edit of it is no conflict.
    typeIntoCell(table, row, RecordColumnOf(CompanyField::Tel), QStringLiteral("0571-99"));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(telOf("乙公司"), QStringLiteral("0571-99"));

    // Columns that are no company field take no typing.
    QVERIFY(!(table.model()->flags(table.model()->index(row, kColId)) & Qt::ItemIsEditable));
    QVERIFY(table.model()->flags(table.model()->index(row, kColName)) & Qt::ItemIsEditable);
}

void RecordEditUiTest::aRecordChangedMeanwhileIsNotWrittenOver() {
    RecordView view(companies(), folder_->app().settings());
    QTableView table;
    showEditable(view, table);
    QSignalSpy failed(view.model(), &RecordPageModel::editFailed);
    const int row = rowOf(view, "甲公司");
    const qint64 id = view.model()->row(row).id();
    // Another program changes the record after the list read it.
    QVERIFY(folder_->execCominfo(QStringLiteral("UPDATE cominfo SET tel='其他程序' WHERE id=:id"),
                                 {{QStringLiteral(":id"), id}}));

    typeIntoCell(table, row, RecordColumnOf(CompanyField::Tel), QStringLiteral("0571-88"));
    QCOMPARE(failed.count(), 1);
    const QString message = RecordEditFailureText(failed.at(0).at(0).value<RecordEditFailure>());
    QVERIFY2(message.contains(QStringLiteral("记录[%1]「甲公司」").arg(id)), qPrintable(message));
    QCOMPARE(telOf("甲公司"), QStringLiteral("其他程序"));
    // The cell shows what it showed; the refusal is in the log file too.
    QCOMPARE(table.model()->index(row, RecordColumnOf(CompanyField::Tel)).data().toString(),
             QStringLiteral("tel 甲公司"));
    QFile log(folder_->file(QString::fromLatin1(kLogFileName)));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    QVERIFY2(logged.contains(QStringLiteral("record %1 (甲公司) was changed by another program").arg(id)),
             qPrintable(logged));
}

void RecordEditUiTest::pagesArriveFromAnotherThreadWhileTheListAnswers() {
    GatedStore store(companies());
    RecordView view(store, folder_->app().settings());
    QTableView table;
    SetupRecordTable(&table, &view);
    table.show();
    QVERIFY(QTest::qWaitForWindowActive(&table));
    QSignalSpy loaded(&view, &RecordView::pageLoaded);
    QSignalSpy busy(&view, &RecordView::busyChanged);

    view.showEngine(1);
    QVERIFY(store.entered.tryAcquire(1, 5000));
    // The page is being read; the window thread goes on and the list answers, empty.
    QVERIFY(view.isLoading());
    QCOMPARE(busy.count(), 1);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(table.model()->rowCount(), 0);
    QTest::qWait(50);
    QCOMPARE(loaded.count(), 0);
    QVERIFY(store.readerThread.load() != QThread::currentThreadId());

    // A newer page is asked for before the first arrived: the first is dropped when it comes.
    view.showEngine(2);
    store.gated = false;
    store.gate.release();
    QTRY_COMPARE(loaded.count(), 1);
    QTest::qWait(50);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(table.model()->rowCount(), 1);
    QCOMPARE(table.model()->index(0, kColName).data().toString(), QStringLiteral("丙公司"));
    QCOMPARE(view.engineId(), qint64(2));
    QCOMPARE(busy.last().at(0).toBool(), false);
}

QTEST_MAIN(RecordEditUiTest)
#include "recordedit_ui_test.moc"
