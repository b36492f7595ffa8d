// Storing companies the way the crawl saves its result list: one transaction per save batch
// through the company store, a refused row skipped without losing the others; then counting them
// per engine.
//
//   store_bench [--rows N] [--batch N] [--engines N] [--keep DIR]
//
// Works on a fresh copy of the shipped databases in a temporary folder (or DIR), opened as a SQLite
// store. Every 1000th row is refused by a unique index that already holds its telephone number, as
// a row the database will not take. Rows come from five engines at a time, as a crawl with five
// search slots saves them. Prints rows per second.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "store/sqlite/checkpoint.h"
#include "store/sqlite/sqlitestore.h"
#include "store/store.h"
#include "util/deployment.h"

using namespace torvane;

namespace {
// CPU time of this thread: on a busy machine wall time also counts the time spent waiting for
// a processor.
qint64 ThreadCpuNanos() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The number in decimal, padded with zeros to the width.
std::string Padded(long value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return digits;
}

int Fail(const QString& message) {
    std::fprintf(stderr, "store_bench: %s\n", qPrintable(message));
    return 1;
}

// One statement of the benchmark's own set-up on cominfo.jdb; false after the reason on stderr.
bool Exec(sqlite::SqliteStore& store, const char* sql) {
    QSqlQuery q(store.connections().get(sqlite::DbFile::Cominfo));
    if (q.exec(QString::fromUtf8(sql)))
        return true;
    Fail(store.companyFile() + QStringLiteral(": ") + q.lastError().text());
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    long rows = 1000000;
    int batch = 100;
    int engines = 50;
    QString keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rows"))
            rows = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--batch"))
            batch = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--engines"))
            engines = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--keep"))
            keep = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir tmp;
    const QString folder = keep.isEmpty() ? tmp.path() : keep;
    if (!bench::InstallDataFolder(folder, "store_bench"))
        return 1;
    sqlite::OpenFailure failure;
    const std::unique_ptr<sqlite::SqliteStore> store =
        sqlite::SqliteStore::Open(folder, ReadDeploymentSettings(folder).engineTemplateKey, &failure);
    if (!store) {
        std::fprintf(stderr, "store_bench: %s: %s\n", qPrintable(failure.file), qPrintable(failure.reason));
        return 1;
    }
    if (const Status upgraded = store->upgradeSchema(); !upgraded.ok())
        return Fail(upgraded.message());
    // The refusal costs the other rows only a comparison (a trigger would run for every row).
    if (!Exec(*store, "CREATE UNIQUE INDEX IF NOT EXISTS bench_refuse ON cominfo (tel) WHERE tel='refuse'") ||
        !Exec(*store, "INSERT INTO cominfo (name, tel, engineid) VALUES ('refused', 'refuse', 0)"))
        return 1;

    // A realistic record: Chinese name, contact, address and scope, a short profile.
    const std::string jj =
        "本公司是一家集研发、生产、销售于一体的现代化企业，产品远销国内外，"
        "欢迎新老客户来电垂询，我们将竭诚为您服务。";
    const std::string loadDate =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    std::vector<Company> companies(static_cast<size_t>(batch));
    long stored = 0;
    long refused = 0;
    // Only the saving is timed: the crawl has its result rows in memory already.
    qint64 insertNanos = 0;
    qint64 insertCpuNanos = 0;
    QElapsedTimer timer;
    for (long first = 0; first < rows; first += batch) {
        const long n = std::min<long>(batch, rows - first);
        companies.resize(static_cast<size_t>(n));
        for (long i = 0; i < n; ++i) {
            const long id = first + i;
            Company& c = companies[static_cast<size_t>(i)];
            c[CompanyField::Name] = "示例机械设备有限公司" + std::to_string(id);
            c[CompanyField::Contact] = "王先生";
            c[CompanyField::Position] = "销售经理";
            c[CompanyField::Tel] = id % 1000 == 999 ? "refuse" : "0755-8" + Padded(id % 10000000, 7);
            c[CompanyField::Fax] = "0755-88886666";
            c[CompanyField::Mobile] = "139" + Padded(id % 100000000, 8);
            c[CompanyField::Address] = "广东省深圳市宝安区西乡街道工业路" + std::to_string(id % 500) + "号";
            c[CompanyField::Postcode] = "518000";
            c[CompanyField::Email] = "sales" + std::to_string(id) + "@example.com";
            c[CompanyField::Url] = "http://www.example" + std::to_string(id % 1000) + ".com/";
            c[CompanyField::Scope] = "机械设备、五金工具、电子产品的生产与销售";
            c[CompanyField::Profile] = jj;
            // Company pages are listed in no particular order of their addresses.
            c[CompanyField::Source] =
                "http://127.0.0.1:8099/company/" +
                std::to_string((static_cast<unsigned long long>(id) * 0x9E3779B97F4A7C15ull) >> 24) + ".html";
            // Up to five engines are searched at once: a save batch holds rows of five engines,
            // and the five move on through all engines in the course of the run.
            c.engineId = 1 + ((id / (rows / engines + 1)) * 5 + id % 5) % engines;
            c.loadDate = loadDate;
        }
        timer.start();
        const qint64 cpu = ThreadCpuNanos();
        const Result<SaveOutcome> saved = store->companies().save(companies, {});
        insertCpuNanos += ThreadCpuNanos() - cpu;
        insertNanos += timer.nsecsElapsed();
        if (!saved)
            return Fail(saved.status().message());
        stored += saved->stored;
        refused += saved->refused;
    }
    const double insertSeconds = insertNanos / 1e9;
    // The log still being copied into the file on the checkpoint thread.
    timer.start();
    sqlite::WaitForCheckpoints();
    const double checkpointWait = timer.nsecsElapsed() / 1e9;
    if (!Exec(*store, "DELETE FROM cominfo WHERE engineid=0") || !Exec(*store, "DROP INDEX bench_refuse"))
        return 1;

    timer.start();
    long counted = 0;
    int enginesWithRows = 0;
    for (int e = 1; e <= engines; ++e) {
        CompanyFilter filter;
        filter.engineId = e;
        const Result<long long> count = store->companies().count(filter);
        if (!count)
            return Fail(count.status().message());
        counted += static_cast<long>(*count);
        enginesWithRows += *count > 0 ? 1 : 0;
    }
    const double countSeconds = timer.nsecsElapsed() / 1e9;

    std::printf("rows offered     %ld (batches of %d, %d engines)\n", rows, batch, engines);
    std::printf("rows stored      %ld, refused and skipped %ld\n", stored, refused);
    std::printf("insert           %.2f s, %.0f rows/s (CPU %.2f s, %.0f rows per CPU second)\n",
                insertSeconds, stored / insertSeconds, insertCpuNanos / 1e9, stored / (insertCpuNanos / 1e9));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    std::printf("process CPU      %.2f s in all threads, the building of the rows included\n",
                seconds(usage.ru_utime) + seconds(usage.ru_stime));
    std::printf("checkpoints      %ld run on the checkpoint thread, %.2f s waited for the last\n",
                sqlite::CheckpointsRun(), checkpointWait);
    std::printf("count per engine %.3f s, %d engines, %ld rows\n", countSeconds, enginesWithRows, counted);
    return counted == stored && stored + refused == rows ? 0 : 1;
}
