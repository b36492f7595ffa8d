// Record views on a large cominfo: how long one page takes to show.
//
//   records_bench [--rows N] [--keep DIR] [--repeat N]
//
// Fills a fresh copy of the shipped databases (in a temporary folder, or DIR, reused when it
// already holds the rows) with N companies (default 1,000,000) from 20 engines, engine 1 holding
// every other record; a tenth of the names contain "电子". Then times, each as the window calls it:
// the first page of a set (with its count, which for a query searching text runs on the counting
// thread while the page shows), the page after a middle one, the last page, the page before the
// last one, and a middle page reached without a neighbour shown; for one engine's
// records, for every record (a query with no criterion), for queries by name (with the name
// index built, after timing its build and reporting its memory) and by name and address; and the
// first page of a query by name without the index, as it shows while the index is being built.
// Prints the median and the slowest of the repetitions in milliseconds.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bench_folder.h"
#include "records/nameindex.h"
#include "records/recordview.h"
#include "store/companies.h"
#include "store/database.h"
#include "store/settings.h"

using namespace torvane;

namespace {

qint64 StoredRows() {
    QSqlQuery q(Database(DbFile::Cominfo));
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM cominfo")) && q.next() ? q.value(0).toLongLong() : -1;
}

void Fill(long rows) {
    static const char* const kWords[] = {"科技", "贸易", "机械", "化工", "电子",
                                         "纺织", "建材", "食品", "物流", "塑胶"};
    static const char* const kCities[] = {"北京", "上海", "广州", "深圳", "杭州", "苏州", "宁波"};
    const QString jj = QString::fromUtf8(
        "本公司是一家集研发、生产、销售于一体的现代化企业，产品远销国内外，欢迎新老客户来电垂询。");
    const QString loadDate = LoadDateText(QDateTime::currentDateTime());
    const long batch = 20000;
    std::vector<CompanyRecord> records;
    for (long done = 0; done < rows;) {
        records.clear();
        for (long i = 0; i < batch && done < rows; ++i, ++done) {
            CompanyRecord r;
            r.name = QString::fromUtf8(kCities[done % 7]) + QString::fromUtf8(kWords[(done / 3) % 10]) +
                     QStringLiteral("有限公司%1").arg(done);
            r.tel = QStringLiteral("0571-%1").arg(80000000 + done);
            r.fax = r.tel;
            r.address = QString::fromUtf8(kCities[done % 7]) + QStringLiteral("市某路%1号").arg(done % 999);
            r.postcode = QStringLiteral("310000");
            r.lxr = QStringLiteral("王先生");
            r.zw = QStringLiteral("经理");
            r.mobile = QStringLiteral("139%1").arg(10000000 + done);
            r.jyfw = QStringLiteral("生产销售");
            r.email = QStringLiteral("info%1@example.com").arg(done);
            r.url = QStringLiteral("http://www%1.example.com").arg(done);
            r.jj = jj;
            r.notefrom = QStringLiteral("http://directory.example.com/company/%1.html").arg(done);
            r.engineId = done % 2 == 0 ? 1 : 2 + (done / 2) % 19;
            r.loadDate = loadDate;
            records.push_back(std::move(r));
        }
        InsertCompanies(records);
        std::fprintf(stderr, "\rfilled %ld", done);
    }
    std::fprintf(stderr, "\n");
}

struct Timing {
    double median = 0, slowest = 0;
};

// Times op (after prepare, which is not timed) `repeat` times.
Timing Time(int repeat, const std::function<void()>& prepare, const std::function<void()>& op) {
    std::vector<double> ms;
    for (int i = 0; i < repeat; ++i) {
        prepare();
        QElapsedTimer t;
        t.start();
        op();
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void Report(const char* name, const Timing& t, const RecordView& view) {
    std::printf(
        "%-44s %9.2f ms median %9.2f ms slowest   (page %d/%d, %lld records, %d rows, %lld skipped)\n", name,
        t.median, t.slowest, view.page(), view.pageCount(), view.recordCount(), view.model()->count(),
        view.lastSkipped());
    std::fflush(stdout);
}

// Waits for a count made on the counting thread.
void WaitCounted(RecordView& view) {
    while (view.isCounting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Shows the page of the set the view shows, as a new view of it (counted afresh).
void ShowAt(RecordView& view, int page) {
    const RecordSource s = view.source();
    view.ShowRecords(s.engineId, page,
                     s.kind == RecordSource::Query ? std::optional<RecordQuery>(s.query) : std::nullopt,
                     s.folderId);
}

// With byName, the view's name index is read before the timing starts (its reading is timed
// apart), as when the query form has been shown for a moment.
void Suite(const char* title, int repeat, const std::function<void(RecordView&)>& show, bool byName = false) {
    std::printf("-- %s\n", title);
    RecordView view;
    if (byName) {
        view.nameSearch().prepare();
        view.nameSearch().waitForBuild();
    }
    Report("first page",
           Time(
               repeat, [&] { WaitCounted(view); }, [&] { show(view); }),
           view);
    if (view.isCounting()) {
        Report("first page and its count (counting thread)",
               Time(
                   repeat, [] {},
                   [&] {
                       show(view);
                       WaitCounted(view);
                   }),
               view);
    }
    const int middle = std::max(1, view.pageCount() / 2);
    Report("next page in the middle",
           Time(
               repeat, [&] { ShowAt(view, middle); }, [&] { view.nextPage(); }),
           view);
    Report("last page",
           Time(
               repeat,
               [&] {
                   show(view);
                   WaitCounted(view);
               },
               [&] { view.lastPage(); }),
           view);
    Report("page before the last",
           Time(
               repeat,
               [&] {
                   show(view);
                   WaitCounted(view);
                   view.lastPage();
               },
               [&] { view.previousPage(); }),
           view);
    // The pager reaches the middle only page by page; a jump there, counting the set first, is the
    // worst a caller can ask.
    Report("middle page, no neighbour shown (counts)",
           Time(
               repeat, [] {}, [&] { ShowAt(view, middle); }),
           view);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    long rows = 1000000;
    int repeat = 7;
    QString keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rows"))
            rows = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--repeat"))
            repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--keep"))
            keep = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir tmp;
    const QString folder = keep.isEmpty() ? tmp.path() : keep;
    if (!bench::OpenDataFolder(folder, "records_bench"))
        return 1;
    const qint64 stored = StoredRows();
    if (stored == 0)
        Fill(rows);
    else
        std::fprintf(stderr, "using the %lld records of %s\n", stored, qPrintable(folder));
    Settings().maxPerPage = 200;

    {
        std::printf("-- name index\n");
        NameSearch names;
        QElapsedTimer t;
        t.start();
        names.prepare();
        names.waitForBuild();
        std::printf("%-44s %9.2f ms          %9.1f MB held for %lld records\n", "built on its thread",
                    static_cast<double>(t.nsecsElapsed()) / 1e6,
                    static_cast<double>(names.memoryBytes()) / (1024.0 * 1024.0), StoredRows());
        std::fflush(stdout);
    }

    Suite("one engine's records (engine 1: every other record)", repeat,
          [](RecordView& v) { v.showEngine(1); });
    Suite("every record (a query with no criterion)", repeat,
          [](RecordView& v) { v.showQuery(RecordQuery{}); });
    RecordQuery byName;
    byName[RecordQuery::Name] = {true, QStringLiteral("电子")};
    Suite(
        "query by name (\"电子\", a tenth of the records)", repeat,
        [&](RecordView& v) { v.showQuery(byName); }, true);
    RecordQuery rare;
    rare[RecordQuery::Name] = {true, QStringLiteral("有限公司12345")};
    Suite(
        "query by name (\"有限公司12345\", 11 records)", repeat, [&](RecordView& v) { v.showQuery(rare); },
        true);
    RecordQuery rareInCity = rare;
    rareInCity[RecordQuery::Address] = {true, QStringLiteral("杭州")};
    Suite(
        "query by name and address (\"有限公司12345\", \"杭州\")", repeat,
        [&](RecordView& v) { v.showQuery(rareInCity); }, true);
    {
        // What a query by name costs while the index is not built yet: every record is read.
        std::printf("-- query by name (\"有限公司12345\") before the name index is built\n");
        Time(
            1, [] {}, [&] { RecordSet(RecordSource::Choose(0, rare, 0), 200).loadFirstUncounted(); });
        const Timing t = Time(
            repeat, [] {}, [&] { RecordSet(RecordSource::Choose(0, rare, 0), 200).loadFirstUncounted(); });
        std::printf("%-44s %9.2f ms median %9.2f ms slowest\n", "first page", t.median, t.slowest);
    }
    return 0;
}
