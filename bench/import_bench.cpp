// Reading import files: rows a second and the peak of anonymous memory while one worksheet of N
// rows (default 100000; --rows N) is read through the import readers, for .xlsx, .csv and .xls
// files written by the export writers; then the import end to end (ImportRecords: read, map,
// check and store every row in a fresh data folder, in one transaction) of the .xlsx and .csv
// files. Each run is a process of its own, so that each peak is that run's; run with two sizes to
// see that memory stays flat in the row count.
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_folder.h"
#include "bench_measure.h"
#include "export/exportfile.h"
#include "import/importfile.h"
#include "import/recordimport.h"

namespace {

using namespace torvane;

// n company-like records made on the fly.
class Records : public RowSource {
public:
    explicit Records(long long n) : n_(n) {}
    const std::vector<ExportedColumn>& columns() const override { return columns_; }
    Fetch Next(ExportRow& row) override {
        if (i_ == n_)
            return Fetch::End;
        ++i_;
        row.resize(columns_.size());
        const std::string k = std::to_string(i_);
        row[0].SetText("北京某某科技有限公司第" + k + "分公司");
        row[1].SetText("北京市海淀区中关村大街" + k + "号");
        row[2].SetText("010-" + std::to_string(62000000 + i_));
        row[3].SetText(std::to_string(100000 + i_ % 900000));
        row[4].SetText("sales" + k + "@example.cn");
        row[5].SetText("计算机软硬件开发、销售；技术咨询、技术服务");
        return Fetch::Row;
    }
    std::string error() const override { return {}; }

private:
    std::vector<ExportedColumn> columns_ = {{"name", ColumnKind::Text},  {"address", ColumnKind::Text},
                                            {"tel", ColumnKind::Text},   {"postcode", ColumnKind::Text},
                                            {"email", ColumnKind::Text}, {"jyfw", ColumnKind::Text}};
    long long n_;
    long long i_ = 0;
};

// Reads every row; prints rows, seconds, rows a second and the anonymous peak.
int ReadAll(const QString& path, const char* kind) {
    bench::AnonPeak peak;
    const double cpuStart = bench::CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto source = OpenImportSource(path);
    if (!source) {
        std::fprintf(stderr, "%s: %s\n", kind, qPrintable(source.status().message()));
        return 1;
    }
    ExportRow row;
    long long rows = 0;
    RowSource::Fetch fetch;
    while ((fetch = (*source)->Next(row)) == RowSource::Fetch::Row)
        ++rows;
    if (fetch == RowSource::Fetch::Failed) {
        std::fprintf(stderr, "%s: %s\n", kind, (*source)->error().c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-5s %8lld rows  %6.3f s (CPU %6.3f s)  %9.0f rows/s  anon peak %6ld KB\n", kind, rows,
                seconds, bench::CpuSeconds() - cpuStart, rows / seconds, peak.Stop());
    std::fflush(stdout);  // the child ends with _exit, which flushes nothing
    return 0;
}

// Imports every row into a fresh data folder; prints rows, seconds, rows a second and the
// anonymous peak of the import (the folder's start-up excluded).
int ImportAll(const QString& path, const QString& folder, const char* kind) {
    std::unique_ptr<AppContext> context = bench::OpenDataFolder(folder, "import_bench");
    if (!context)
        return 1;
    bench::AnonPeak peak;
    const double cpuStart = bench::CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    ImportRequest request;
    request.path = path;
    request.titleRow = true;  // the heading row of the export
    request.mapping = {QStringLiteral("单位名称"), QStringLiteral("地址"),     QStringLiteral("电话"),
                       QStringLiteral("邮政编码"), QStringLiteral("电子邮件"), QStringLiteral("经营范围")};
    request.industryId = 800;
    const Result<ImportOutcome> outcome = ImportRecords(context->store(), request);
    if (!outcome) {
        std::fprintf(stderr, "%s: %s\n", kind, qPrintable(outcome.status().message()));
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "import %-5s %8lld rows  %6.3f s (CPU %6.3f s)  %9.0f rows/s  anon peak %6ld KB  (skipped %lld)\n",
        kind, outcome->imported, seconds, bench::CpuSeconds() - cpuStart, outcome->imported / seconds,
        peak.Stop(), outcome->skipped);
    std::fflush(stdout);
    return 0;
}

// Runs work in a child process; true when it succeeded.
template <typename Work>
bool InChild(Work work) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
        _exit(work());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    long long rows = 100000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0)
            rows = std::stoll(argv[i + 1]);
    }
    QTemporaryDir dir;
    int failures = 0;
    for (const char* kind : {"xlsx", "csv", "xls"}) {
        const QString path = dir.filePath(QStringLiteral("bench.") + QString::fromLatin1(kind));
        Records records(kind == std::string("xls") ? std::min(rows, kXlsRecordsPerFile) : rows);
        const ExportResult written = WriteExportFile(records, path);
        if (!written.ok()) {
            std::fprintf(stderr, "%s: %s\n", kind, qPrintable(written.error));
            return 1;
        }
        failures += !InChild([&] { return ReadAll(path, kind); });
    }
    for (const char* kind : {"xlsx", "csv"}) {
        const QString path = dir.filePath(QStringLiteral("bench.") + QString::fromLatin1(kind));
        const QString folder = dir.filePath(QStringLiteral("folder-") + QString::fromLatin1(kind));
        failures += !InChild([&] { return ImportAll(path, folder, kind); });
    }
    return failures == 0 ? 0 : 1;
}
