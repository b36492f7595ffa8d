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
// Each is timed from the call until its page has arrived from the view's loader thread. Prints the
// median and the slowest of the repetitions in milliseconds.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/company_store_proxy.h"
#include "bench_folder.h"
#include "records/recordview.h"
#include "store/sqlite/nameindex.h"
#include "store/sqlite/sqlitestore.h"

using namespace torvane;

namespace {

// The records stored; -1 (and the reason on stderr) when they cannot be counted.
qint64 StoredRows(CompanyStore& companies) {
    const Result<long long> count = companies.count({});
    if (!count) {
        std::fprintf(stderr, "records_bench: %s\n", count.status().message().toUtf8().constData());
        return -1;
    }
    return *count;
}

std::string U(const QString& text) {
    return text.toStdString();
}

// False (and the reason on stderr) when a batch could not be saved.
bool Fill(CompanyStore& companies, long rows) {
    static const char* const kWords[] = {"科技", "贸易", "机械", "化工", "电子",
                                         "纺织", "建材", "食品", "物流", "塑胶"};
    static const char* const kCities[] = {"北京", "上海", "广州", "深圳", "杭州", "苏州", "宁波"};
    const std::string jj =
        "本公司是一家集研发、生产、销售于一体的现代化企业，产品远销国内外，欢迎新老客户来电垂询。";
    const std::string loadDate = U(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    const long batch = 20000;
    std::vector<Company> records;
    for (long done = 0; done < rows;) {
        records.clear();
        for (long i = 0; i < batch && done < rows; ++i, ++done) {
            using F = CompanyField;
            Company r;
            r[F::Name] =
                std::string(kCities[done % 7]) + kWords[(done / 3) % 10] + "有限公司" + std::to_string(done);
            r[F::Tel] = "0571-" + std::to_string(80000000 + done);
            r[F::Fax] = r[F::Tel];
            r[F::Address] = std::string(kCities[done % 7]) + "市某路" + std::to_string(done % 999) + "号";
            r[F::Postcode] = "310000";
            r[F::Contact] = "王先生";
            r[F::Position] = "经理";
            r[F::Mobile] = "139" + std::to_string(10000000 + done);
            r[F::Scope] = "生产销售";
            r[F::Email] = "info" + std::to_string(done) + "@example.com";
            r[F::Url] = "http://www" + std::to_string(done) + ".example.com";
            r[F::Profile] = jj;
            r[F::Source] = "http://directory.example.com/company/" + std::to_string(done) + ".html";
            r.engineId = done % 2 == 0 ? 1 : 2 + (done / 2) % 19;
            r.loadDate = loadDate;
            records.push_back(std::move(r));
        }
        const Result<SaveOutcome> saved = companies.save(records, {});
        if (!saved || saved->stored != static_cast<int>(records.size())) {
            std::fprintf(stderr, "\nrecords_bench: %s\n",
                         saved ? "a record was refused" : saved.status().message().toUtf8().constData());
            return false;
        }
        std::fprintf(stderr, "\rfilled %ld", done);
    }
    std::fprintf(stderr, "\n");
    return true;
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
    // A page that could not be read is timed as fast as it failed: say so.
    if (!view.lastLoadOk())
        std::printf("%-44s %s\n", "  the last load failed:", view.lastError().message().toUtf8().constData());
    std::fflush(stdout);
}

// Waits for a count made on the counting thread.
void WaitCounted(RecordView& view) {
    while (view.isCounting())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Shows the page of the set the view shows, as a new view of it (counted afresh), once it arrived.
void ShowAt(RecordView& view, int page) {
    const RecordSource s = view.source();
    view.ShowRecords(s.engineId, page,
                     s.kind == RecordSource::Query ? std::optional<RecordQuery>(s.query) : std::nullopt,
                     s.folderId);
    view.waitForPage();
}

// Runs a call of the window (a show or a pager button) until its page has arrived from the loader
// thread.
void Shown(RecordView& view, const std::function<void(RecordView&)>& call) {
    call(view);
    view.waitForPage();
}

// With byName, the store's name index is read before the timing starts (its reading is timed
// apart), as when the query form has been shown for a moment.
void Suite(AppContext& app, const char* title, int repeat, const std::function<void(RecordView&)>& show,
           bool byName = false) {
    std::printf("-- %s\n", title);
    RecordView view(app.store().companies(), app.settings());
    if (byName) {
        view.prepareNameSearch();
        app.store().companies().waitForNameIndex();
    }
    Report("first page",
           Time(
               repeat, [&] { WaitCounted(view); }, [&] { Shown(view, show); }),
           view);
    if (view.isCounting()) {
        Report("first page and its count (counting thread)",
               Time(
                   repeat, [] {},
                   [&] {
                       Shown(view, show);
                       WaitCounted(view);
                   }),
               view);
    }
    const int middle = std::max(1, view.pageCount() / 2);
    Report("next page in the middle",
           Time(
               repeat, [&] { ShowAt(view, middle); }, [&] { Shown(view, &RecordView::nextPage); }),
           view);
    Report("last page",
           Time(
               repeat,
               [&] {
                   Shown(view, show);
                   WaitCounted(view);
               },
               [&] { Shown(view, &RecordView::lastPage); }),
           view);
    Report("page before the last",
           Time(
               repeat,
               [&] {
                   Shown(view, show);
                   WaitCounted(view);
                   Shown(view, &RecordView::lastPage);
               },
               [&] { Shown(view, &RecordView::previousPage); }),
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
    QCoreApplication application(argc, argv);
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
    const std::unique_ptr<AppContext> app = bench::OpenDataFolder(folder, "records_bench");
    if (!app)
        return 1;
    CompanyStore& companies = app->store().companies();
    const qint64 stored = StoredRows(companies);
    if (stored < 0)
        return 1;
    if (stored == 0) {
        if (!Fill(companies, rows))
            return 1;
    } else {
        std::fprintf(stderr, "using the %lld records of %s\n", stored, qPrintable(folder));
    }
    app->settings().maxPerPage = 200;

    {
        // An index of its own on the store's files, so that its memory can be reported; the
        // store's own index is read by the first suite by name.
        std::printf("-- name index\n");
        auto* store = dynamic_cast<sqlite::SqliteStore*>(&app->store());
        if (!store) {
            std::fprintf(stderr, "records_bench: the name index is the SQLite store's\n");
            return 1;
        }
        sqlite::NameSearch names(store->connections());
        QElapsedTimer t;
        t.start();
        names.prepare();
        names.waitForBuild();
        std::printf("%-44s %9.2f ms          %9.1f MB held for %lld records\n", "built on its thread",
                    static_cast<double>(t.nsecsElapsed()) / 1e6,
                    static_cast<double>(names.memoryBytes()) / (1024.0 * 1024.0), StoredRows(companies));
        std::fflush(stdout);
    }

    Suite(*app, "one engine's records (engine 1: every other record)", repeat,
          [](RecordView& v) { v.showEngine(1); });
    Suite(*app, "every record (a query with no criterion)", repeat,
          [](RecordView& v) { v.showQuery(RecordQuery{}); });
    RecordQuery byName;
    byName[RecordQuery::Name] = {true, QStringLiteral("电子")};
    Suite(
        *app, "query by name (\"电子\", a tenth of the records)", repeat,
        [&](RecordView& v) { v.showQuery(byName); }, true);
    RecordQuery rare;
    rare[RecordQuery::Name] = {true, QStringLiteral("有限公司12345")};
    Suite(
        *app, "query by name (\"有限公司12345\", 11 records)", repeat,
        [&](RecordView& v) { v.showQuery(rare); }, true);
    RecordQuery rareInCity = rare;
    rareInCity[RecordQuery::Address] = {true, QStringLiteral("杭州")};
    Suite(
        *app, "query by name and address (\"有限公司12345\", \"杭州\")", repeat,
        [&](RecordView& v) { v.showQuery(rareInCity); }, true);
    {
        // What a query by name costs while the index is not built yet: every record is read.
        std::printf("-- query by name (\"有限公司12345\") before the name index is built\n");
        testing::WithoutNameIndex withoutIndex(companies);
        Status failure;
        const auto firstPage = [&] {
            RecordSet set(&withoutIndex, RecordSource::Choose(0, rare, 0), 200);
            if (!set.loadFirstUncounted().ok)
                failure = set.lastError();
        };
        Time(
            1, [] {}, firstPage);
        const Timing t = Time(
            repeat, [] {}, firstPage);
        std::printf("%-44s %9.2f ms median %9.2f ms slowest\n", "first page", t.median, t.slowest);
        if (!failure.ok()) {
            std::fprintf(stderr, "records_bench: %s\n", failure.message().toUtf8().constData());
            return 1;
        }
    }
    return 0;
}
