// Storing companies the way the crawl saves its result list: named parameters, one transaction per
// save batch, a refused row skipped without losing the others; then counting them per engine.
//
//   store_bench [--rows N] [--batch N] [--engines N] [--keep DIR]
//
// Works on a fresh copy of the shipped databases in a temporary folder (or DIR). Every 1000th row
// is refused by a unique index that already holds its telephone number, as a row the database
// will not take. Rows come from five engines at a
// time, as a crawl with five search slots saves them. Prints rows per second.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_folder.h"
#include "store/checkpoint.h"
#include "store/companies.h"
#include "store/database.h"

using namespace torvane;

namespace {
// CPU time of this thread: on a busy machine wall time also counts the time spent waiting for
// a processor.
qint64 ThreadCpuNanos() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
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
    if (!bench::OpenDataFolder(folder, "store_bench"))
        return 1;
    // The refusal costs the other rows only a comparison (a trigger would run for every row).
    {
        QSqlQuery q(Database(DbFile::Cominfo));
        q.exec(QStringLiteral(
            "CREATE UNIQUE INDEX IF NOT EXISTS bench_refuse ON cominfo (tel) WHERE tel='refuse'"));
        q.exec(QStringLiteral("INSERT INTO cominfo (name, tel, engineid) VALUES ('refused', 'refuse', 0)"));
    }

    // A realistic record: Chinese name, contact, address and scope, a short profile.
    const QString jj = QString::fromUtf8(
        "本公司是一家集研发、生产、销售于一体的现代化企业，产品远销国内外，"
        "欢迎新老客户来电垂询，我们将竭诚为您服务。");
    const QString loadDate = LoadDateText(QDateTime::currentDateTime());
    std::vector<CompanyRecord> records(static_cast<size_t>(batch));
    long stored = 0;
    long refused = 0;
    // Only the saving is timed: the crawl has its result rows in memory already.
    qint64 insertNanos = 0;
    qint64 insertCpuNanos = 0;
    QElapsedTimer timer;
    for (long first = 0; first < rows; first += batch) {
        const long n = std::min<long>(batch, rows - first);
        records.resize(static_cast<size_t>(n));
        for (long i = 0; i < n; ++i) {
            const long id = first + i;
            CompanyRecord& r = records[static_cast<size_t>(i)];
            r.name = QString::fromUtf8("示例机械设备有限公司%1").arg(id);
            r.lxr = QString::fromUtf8("王先生");
            r.zw = QString::fromUtf8("销售经理");
            r.tel = id % 1000 == 999 ? QStringLiteral("refuse")
                                     : QStringLiteral("0755-8%1").arg(id % 10000000, 7, 10, QLatin1Char('0'));
            r.fax = QStringLiteral("0755-88886666");
            r.mobile = QStringLiteral("139%1").arg(id % 100000000, 8, 10, QLatin1Char('0'));
            r.address = QString::fromUtf8("广东省深圳市宝安区西乡街道工业路%1号").arg(id % 500);
            r.postcode = QStringLiteral("518000");
            r.email = QStringLiteral("sales%1@example.com").arg(id);
            r.url = QStringLiteral("http://www.example%1.com/").arg(id % 1000);
            r.jyfw = QString::fromUtf8("机械设备、五金工具、电子产品的生产与销售");
            r.jj = jj;
            // Company pages are listed in no particular order of their addresses.
            r.notefrom = QStringLiteral("http://127.0.0.1:8099/company/%1.html")
                             .arg((quint64(id) * 0x9E3779B97F4A7C15ull) >> 24);
            // Up to five engines are searched at once: a save batch holds rows of five engines,
            // and the five move on through all engines in the course of the run.
            r.engineId = 1 + ((id / (rows / engines + 1)) * 5 + id % 5) % engines;
            r.loadDate = loadDate;
        }
        timer.start();
        const qint64 cpu = ThreadCpuNanos();
        const int saved = InsertCompanies(records);
        insertCpuNanos += ThreadCpuNanos() - cpu;
        insertNanos += timer.nsecsElapsed();
        stored += saved;
        refused += n - saved;
    }
    const double insertSeconds = insertNanos / 1e9;
    // The log still being copied into the file on the checkpoint thread.
    timer.start();
    WaitForCheckpoints();
    const double checkpointWait = timer.nsecsElapsed() / 1e9;
    {
        QSqlQuery q(Database(DbFile::Cominfo));
        q.exec(QStringLiteral("DELETE FROM cominfo WHERE engineid=0"));
        q.exec(QStringLiteral("DROP INDEX bench_refuse"));
    }

    timer.start();
    const auto counts = CountCompaniesByEngine();
    const double countSeconds = timer.nsecsElapsed() / 1e9;
    long counted = 0;
    for (const auto& c : counts)
        counted += c.second;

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
                CheckpointsRun(), checkpointWait);
    std::printf("count per engine %.3f s, %zu engines, %ld rows\n", countSeconds, counts.size(), counted);
    CloseThreadConnections();
    return counted == stored ? 0 : 1;
}
