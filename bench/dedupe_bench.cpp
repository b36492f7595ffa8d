// The duplicate filter and the formatting on a large cominfo: how long each takes and how much
// memory it needs.
//
//   dedupe_bench [--records N] [--duplicates D] [--dir DIR]
//
// Fills a fresh copy of the shipped databases with N companies (default 1,000,000) of the seven
// demo engines, D of them (default 100,000) repeating the name of an earlier one, spread over the
// table. Then runs, each in a process of its own, the duplicate filter by name over every record
// (as "过滤重复数据" with "所有数据") and the formatting of every telephone number (layout
// "010-99996666"). Both run once on N/10 records (D/10 repeats) and once on N, so that the two
// peaks of resident memory show whether memory grows with the number of records: in all (VmHWM,
// which counts the pages of the record file mapped for reading) and of anonymous memory. Prints
// wall-clock and processor time, the peaks and what each run did. The folders are made in DIR
// (default: a temporary folder in the current directory, removed afterwards).
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "bench_measure.h"
#include "records/duplicates.h"
#include "records/recordformat.h"

using namespace torvane;

namespace {

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKb = -1;
    long anonPeakKb = -1;
    long long result = 0;  // duplicates found, or records changed
    long long extra = 0;   // records deleted
    bool ok = false;
};

// Runs work in a child process with an application context on the folder; its peak memory is its own.
Run InChild(const QString& folder, const std::function<bool(AppContext&, Run&)>& work) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        int argc = 1;
        char name[] = "dedupe_bench";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        Run run;
        {
            std::unique_ptr<AppContext> context = bench::OpenDataFolder(folder, "dedupe_bench");
            if (context) {
                bench::AnonPeak anon;
                QElapsedTimer timer;
                timer.start();
                const double cpuBefore = bench::CpuSeconds();
                run.ok = work(*context, run);
                run.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
                run.cpuSeconds = bench::CpuSeconds() - cpuBefore;
                run.anonPeakKb = anon.Stop();
            }
        }
        run.peakKb = bench::PeakKilobytes();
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

// Stores `records` companies, the last `duplicates` of them named as an earlier one.
bool Fill(AppContext& app, long long records, long long duplicates) {
    static const char* const kWords[] = {"科技", "贸易", "机械", "化工", "电子",
                                         "纺织", "建材", "食品", "物流", "塑胶"};
    static const char* const kCities[] = {"北京", "上海", "广州", "深圳", "杭州", "苏州", "宁波"};
    const long long unique = records - duplicates;
    auto name = [&](long long i) {
        return std::string(kCities[i % 7]) + kWords[(i / 7) % 10] + "有限公司" + std::to_string(i);
    };
    std::vector<Company> batch;
    for (long long done = 0; done < records;) {
        batch.clear();
        for (int n = 0; n < 20000 && done < records; ++n, ++done) {
            Company c;
            // The repeats take names from all over the unique ones, in no order.
            c[CompanyField::Name] = done < unique ? name(done) : name((done * 7919) % unique);
            c[CompanyField::Tel] = "0571 " + std::to_string(80000000 + done % 9999999);
            c[CompanyField::Email] = "info" + std::to_string(done) + "@example.com";
            c[CompanyField::Source] =
                "http://directory.example.com/company/" + std::to_string(done) + ".html";
            c.engineId = 9001 + done % 7;
            batch.push_back(std::move(c));
        }
        const Result<SaveOutcome> saved = app.store().companies().save(batch, {});
        if (!saved || saved->stored != static_cast<int>(batch.size())) {
            std::fprintf(stderr, "dedupe_bench: %s\n",
                         saved ? "a record was refused" : qPrintable(saved.status().message()));
            return false;
        }
    }
    return true;
}

void Report(const char* what, long long records, const Run& run, const char* result) {
    std::printf("%-22s %9lld %9.2f %9.2f %9.1f %9.1f   %lld %s", what, records, run.seconds, run.cpuSeconds,
                static_cast<double>(run.peakKb) / 1024, static_cast<double>(run.anonPeakKb) / 1024,
                run.result, result);
    if (!run.ok)
        std::printf("  FAILED");
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    long long records = 1000000;
    long long duplicates = 100000;
    QString dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--records" && i + 1 < argc)
            records = std::atoll(argv[++i]);
        else if (arg == "--duplicates" && i + 1 < argc)
            duplicates = std::atoll(argv[++i]);
        else if (arg == "--dir" && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "usage: dedupe_bench [--records N] [--duplicates D] [--dir DIR]\n");
            return 2;
        }
    }
    if (records <= 0 || duplicates < 0 || duplicates >= records) {
        std::fprintf(stderr, "dedupe_bench: need 0 <= duplicates < records\n");
        return 2;
    }
    QTemporaryDir temporary(QDir::currentPath() + QStringLiteral("/dedupe_bench-XXXXXX"));
    if (dir.isEmpty())
        dir = temporary.path();
    std::printf("%-22s %9s %9s %9s %9s %9s   %s\n", "run", "records", "seconds", "cpu s", "peak MB",
                "anon MB", "result");
    bool ok = true;
    for (const long long size : {records / 10, records}) {
        const long long repeats = duplicates * size / records;
        const QString folder = QStringLiteral("%1/records-%2").arg(dir).arg(size);
        QDir().mkpath(folder);
        const Run filled = InChild(folder, [&](AppContext& app, Run&) { return Fill(app, size, repeats); });
        Report("fill", size, filled, "(not part of the figures)");
        const Run dedupe = InChild(folder, [&](AppContext& app, Run& run) {
            const Result<DuplicateRemoval> r = RemoveDuplicates(app.store(), folder, CompanyField::Name, {});
            if (!r) {
                std::fprintf(stderr, "dedupe_bench: %s\n", qPrintable(r.status().message()));
                return false;
            }
            run.result = r->found;
            run.extra = r->deleted;
            return r->found == repeats && r->copyFailure.ok();
        });
        Report("duplicate filter, name", size, dedupe, "found");
        const Run format = InChild(folder, [&](AppContext& app, Run& run) {
            FormatChoice choice;
            choice.telLayout = 1;
            const Result<RewriteOutcome> r = FormatRecords(app.store(), folder, choice, {});
            if (!r) {
                std::fprintf(stderr, "dedupe_bench: %s\n", qPrintable(r.status().message()));
                return false;
            }
            run.result = r->records;
            return true;
        });
        Report("format, telephone", size - repeats, format, "changed");
        ok = ok && filled.ok && dedupe.ok && format.ok;
    }
    return ok ? 0 : 1;
}
