// Export writers on a large record set: how long each takes and how much memory it needs.
//
//   export_bench [--records N] [--dir DIR] [--writers xls,xlsx,csv,txt] [--stored]
//
// Generates N records (default 1,000,000) with every cominfo column, filled as the crawl fills
// them (cs1 … cs8 empty), and writes them with each writer into DIR (default: a temporary folder
// in the current directory, removed afterwards). Each writer runs in a process of its own, once
// with N/10 records and once with N, so that the two peaks of resident memory (VmHWM) show
// whether memory grows with the number of records. Prints the files written, their size, the
// wall-clock and processor time and the peaks.
//
// With --stored the records are stored first, in the cominfo.jdb of two data folders under DIR
// (N/10 and N records), and exported from there as the export dialog does it (ExportRecords:
// read from the store in batches, written, then marked with LastExport); the writers then
// include the database export (db). Data folders stored into DIR by an earlier run are used again.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "bench_measure.h"
#include "export/exportfile.h"
#include "export/recordexport.h"
#include "store/company.h"

using namespace torvane;
using bench::CpuSeconds;
using bench::PeakKilobytes;

namespace {

// The cominfo columns in the shipped schema's order and kinds.
std::vector<ExportedColumn> CominfoColumns() {
    std::vector<ExportedColumn> columns = {{"id", ColumnKind::Integer}};
    for (const char* name :
         {"name", "lxr", "tel", "fax", "address", "postcode", "email", "url", "jj", "notefrom"})
        columns.push_back({name, ColumnKind::Text});
    columns.push_back({"engineid", ColumnKind::Integer});
    for (const char* name : {"mobile", "zw", "jyfw"})
        columns.push_back({name, ColumnKind::Text});
    columns.push_back({"loaddate", ColumnKind::DateTime});
    columns.push_back({"favid", ColumnKind::Integer});
    for (int n = 1; n <= 8; ++n)
        columns.push_back({FieldInfo(ExtraField(n)).column, ColumnKind::Text});
    return columns;
}

class GeneratedRecords : public RowSource {
public:
    explicit GeneratedRecords(long long count) : count_(count), columns_(CominfoColumns()) {}
    const std::vector<ExportedColumn>& columns() const override { return columns_; }
    Fetch Next(ExportRow& row) override {
        if (i_ == count_)
            return Fetch::End;
        static const char* const kWords[] = {"科技", "贸易", "机械", "化工", "电子",
                                             "纺织", "建材", "食品", "物流", "塑胶"};
        static const char* const kCities[] = {"北京", "上海", "广州", "深圳", "杭州", "苏州", "宁波"};
        const long long i = i_++;
        row.resize(columns_.size());
        char buf[256];
        auto text = [&](std::size_t c, const char* format, auto... args) {
            std::snprintf(buf, sizeof buf, format, args...);
            row[c].SetText(buf);
        };
        row[0].SetInteger(i + 1);
        text(1, "%s%s有限公司%lld", kCities[i % 7], kWords[(i / 3) % 10], i);
        row[2].SetText("王先生");
        text(3, "0571-%lld", 80000000 + i);
        text(4, "0571-%lld", 80000000 + i);
        text(5, "%s市某路%lld号", kCities[i % 7], i % 999);
        row[6].SetText("310000");
        text(7, "info%lld@example.com", i);
        text(8, "http://www%lld.example.com", i);
        row[9].SetText(
            "本公司是一家集研发、生产、销售于一体的现代化企业，产品远销国内外，欢迎新老客户来电垂询。");
        text(10, "http://directory.example.com/company/%lld.html", i);
        row[11].SetInteger(i % 2 == 0 ? 1 : 2 + (i / 2) % 19);
        text(12, "139%lld", 10000000 + i);
        row[13].SetText("经理");
        row[14].SetText("生产销售");
        row[15].SetText("2024-05-01 10:30");
        row[16].SetInteger(0);
        for (std::size_t c = 17; c < columns_.size(); ++c)
            row[c].SetNull();
        return Fetch::Row;
    }
    std::string error() const override { return {}; }

private:
    long long count_;
    long long i_ = 0;
    std::vector<ExportedColumn> columns_;
};

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKb = -1;
    int files = 0;
    long long bytes = 0;
    bool ok = false;
};

// Stores n records like the generated ones in the data folder (installed there first), in one
// statement. False, with the reason on stderr, on failure.
bool StoreRecords(const QString& folder, long long n) {
    if (!QDir().mkpath(folder) || !bench::OpenDataFolder(folder, "export_bench"))
        return false;
    const QString name = QStringLiteral("export_bench");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(folder + QStringLiteral("/cominfo.jdb"));
        QSqlQuery q(db);
        ok =
            db.open() &&
            q.prepare(QStringLiteral(
                "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < :n) "
                "INSERT INTO cominfo (name, lxr, tel, fax, address, postcode, email, url, jj, notefrom, "
                "engineid, mobile, zw, jyfw, loaddate, favid) SELECT "
                "'杭州科技有限公司' || i, '王先生', '0571-' || (80000000 + i), '0571-' || (80000000 + i), "
                "'杭州市某路' || (i % 999) || '号', '310000', 'info' || i || '@example.com', "
                "'http://www' || i || '.example.com', "
                "'本公司是一家集研发、生产、销售于一体的现代化企业，产品远销国内外，欢迎新老客户来电垂询。', "
                "'http://directory.example.com/company/' || i || '.html', "
                "CASE i % 2 WHEN 0 THEN 1 ELSE 2 + (i / 2) % 19 END, '139' || (10000000 + i), '经理', "
                "'生产销售', "
                "'2024-05-01 10:30', 0 FROM k"));
        if (ok) {
            q.bindValue(QStringLiteral(":n"), n);
            ok = q.exec();
        }
        if (!ok)
            std::fprintf(
                stderr, "export_bench: %s/cominfo.jdb: %s\n", qPrintable(folder),
                qPrintable(q.lastError().text().isEmpty() ? db.lastError().text() : q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Writes records.<extension> into folder: generated records through the writer, or, when
// storedIn names a data folder, the records stored there as the export dialog exports them.
ExportResult Export(const QString& folder, const QString& extension, long long records,
                    const QString& storedIn) {
    const QString path = folder + QStringLiteral("/records.") + extension;
    if (storedIn.isEmpty()) {
        GeneratedRecords source(records);
        return WriteExportFile(source, path);
    }
    StartupResult start;
    const std::unique_ptr<AppContext> context = AppContext::Start(storedIn, &start);
    if (!context) {
        ExportResult failed;
        failed.error = start.message;
        return failed;
    }
    return ExportRecords(context->store().companies(), {}, {}, path, QDateTime::currentDateTime());
}

// Runs one export in a child process, so that its peak memory is its own.
Run RunWriter(const QString& folder, const QString& extension, long long records, const QString& storedIn) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = CpuSeconds();
        const ExportResult result = Export(folder, extension, records, storedIn);
        Run run;
        run.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        run.cpuSeconds = CpuSeconds() - cpuBefore;
        run.peakKb = PeakKilobytes();
        run.ok = result.ok();
        run.files = static_cast<int>(result.files.size());
        for (const QString& file : result.files) {
            run.bytes += QFileInfo(file).size();
            QFile::remove(file);
        }
        if (!result.ok())
            std::fprintf(stderr, "export_bench: %s\n", qPrintable(result.error));
        const ssize_t written = ::write(fds[1], &run, sizeof run);
        _exit(written == sizeof run ? 0 : 1);
    }
    ::close(fds[1]);
    Run run;
    if (pid < 0 || ::read(fds[0], &run, sizeof run) != sizeof run)
        run = {};
    ::close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    long long records = 1000000;
    QString dir;
    QStringList writers;
    bool stored = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--records" && i + 1 < argc)
            records = std::atoll(argv[++i]);
        else if (arg == "--dir" && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--writers" && i + 1 < argc)
            writers = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','));
        else if (arg == "--stored")
            stored = true;
        else {
            std::fprintf(
                stderr,
                "usage: export_bench [--records N] [--dir DIR] [--writers xls,xlsx,csv,txt] [--stored]\n");
            return 2;
        }
    }
    QTemporaryDir temporary(QDir::currentPath() + QStringLiteral("/export_bench-XXXXXX"));
    if (dir.isEmpty())
        dir = temporary.path();
    if (writers.isEmpty()) {
        writers = QStringList{QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("csv"),
                              QStringLiteral("txt")};
        if (stored)
            writers << QStringLiteral("db");
    }
    // The data folders of --stored, with N/10 and N records.
    QString smallFolder, fullFolder;
    if (stored) {
        smallFolder = dir + QStringLiteral("/stored-small");
        fullFolder = dir + QStringLiteral("/stored-full");
        QElapsedTimer timer;
        timer.start();
        // Folders stored by an earlier run into the same DIR are used again.
        const auto storeOnce = [](const QString& folder, long long n) {
            return QFileInfo::exists(folder + QStringLiteral("/cominfo.jdb")) || StoreRecords(folder, n);
        };
        if (!storeOnce(smallFolder, records / 10) || !storeOnce(fullFolder, records))
            return 1;
        std::printf("stored %lld + %lld records in %.1f s\n", records / 10, records,
                    static_cast<double>(timer.elapsed()) / 1000);
    }
    std::printf("%-5s %9s %6s %10s %9s %9s %13s %13s\n", "file", "records", "files", "MB", "seconds", "cpu s",
                "peak MB 1/10", "peak MB");
    bool ok = true;
    for (const QString& writer : writers) {
        const Run small = RunWriter(dir, writer, records / 10, smallFolder);
        const Run full = RunWriter(dir, writer, records, fullFolder);
        ok = ok && small.ok && full.ok;
        std::printf("%-5s %9lld %6d %10.1f %9.2f %9.2f %13.1f %13.1f%s\n", qPrintable(writer), records,
                    full.files, static_cast<double>(full.bytes) / 1e6, full.seconds, full.cpuSeconds,
                    static_cast<double>(small.peakKb) / 1024, static_cast<double>(full.peakKb) / 1024,
                    full.ok && small.ok ? "" : "  FAILED");
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
