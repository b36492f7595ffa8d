// Crawl throughput: engines walking list pages of a local directory served with a fixed latency per
// answer. Company pages are about 30 KB of GBK text with the markup of a real directory
// (bench/data/company_page.html, cut with the twenty templates of bench/data/company_templates.txt).
// Reports companies per second against the limit the analysis threads allow (MaxThread / latency),
// and against the limit of the site's answers as they actually left (the latency and the site's own
// lateness in waking up, bench_site.h); CPU time per company and memory.
//
// Usage: crawl_bench [--engines N] [--pages N] [--latency-ms N] [--max-thread N] [--saved N]
//
// --saved N stores N companies of other engines first (a record file in use for some time); the
// crawl then starts on fresh connections, as a new run of the program would.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_folder.h"
#include "bench_measure.h"
#include "bench_site.h"
#include "crawl/crawler.h"
#include "crawl/enginelist.h"
#include "crawl/resultlist.h"
#include "store/sqlite/checkpoint.h"
#include "store/store.h"
#include "util/allocator.h"
#include "util/text.h"

using namespace torvane;

namespace {

constexpr int kLinksPerPage = 20;

// The site's process, ended when the benchmark ends (also when it fails on the way). Told to stop
// through a pipe, it reports how late its answers left.
struct SiteProcess {
    pid_t pid = -1;
    int stopFd = -1;    // closed to stop the site
    int reportFd = -1;  // the port, then the delays
    bench::BenchSite::Delays stop() {
        bench::BenchSite::Delays delays;
        if (stopFd >= 0)
            close(stopFd);
        stopFd = -1;
        if (pid > 0) {
            if (read(reportFd, &delays, sizeof delays) != sizeof delays)
                delays = {};
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        return delays;
    }
    ~SiteProcess() { stop(); }
};

int Fail(const QString& message) {
    std::fprintf(stderr, "crawl_bench: %s\n", qPrintable(message));
    return 1;
}

// The company page: the fixed page with each company's own name (its number after the name in the
// title) and the templates that cut it.
struct CompanyPage {
    std::string before, after;  // the page around the end of the name in <title>
    std::vector<std::string> templates;
};

bool LoadCompanyPage(CompanyPage* page) {
    QFile html(QStringLiteral(TORVANE_BENCH_DIR "/data/company_page.html"));
    QFile templates(QStringLiteral(TORVANE_BENCH_DIR "/data/company_templates.txt"));
    if (!html.open(QIODevice::ReadOnly) || !templates.open(QIODevice::ReadOnly))
        return false;
    const std::string bytes = html.readAll().toStdString();
    const std::string marker = Utf8ToGbk("有限公司-");
    const size_t at = bytes.find(marker);
    if (at == std::string::npos)
        return false;
    const size_t cut = at + marker.size() - 1;  // before the "-"
    page->before = bytes.substr(0, cut);
    page->after = bytes.substr(cut);
    for (const QString& line :
         QString::fromUtf8(templates.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        page->templates.push_back(line.trimmed().toStdString());
    return page->templates.size() == 20;
}

// A directory: /l/<engine>/<page>.html lists 20 companies among the markup of a list page (GBK),
// /c/<engine>/<page>/<n>.html is one company. Every page is made before the crawl starts.
std::unordered_map<std::string, bench::SitePage> DirectoryPages(int engines, int pages,
                                                                const CompanyPage& company) {
    const std::string listHead = Utf8ToGbk(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
        "<title>湖南企业名录-机械设备-黄页大全</title></head><body><div class=\"nav\">首页 &gt; 企业名录 "
        "&gt; "
        "机械设备</div><table width=\"960\">");
    const std::string row =
        Utf8ToGbk("</a></td><td>湖南省长沙市岳麓区麓谷大道</td><td>液压泵、齿轮箱、输送带</td></tr>");
    const std::string listTail = Utf8ToGbk("</table><div class=\"pages\">上一页 下一页</div></body></html>");
    std::unordered_map<std::string, bench::SitePage> site;
    auto add = [&site](const std::string& path, std::string body) {
        bench::SitePage& page = site[path];
        page.gzip = bench::Gzip(body);
        page.plain = std::move(body);
    };
    for (int e = 0; e < engines; ++e) {
        for (int p = 1; p <= pages; ++p) {
            const std::string at = std::to_string(e) + "/" + std::to_string(p);
            std::string body = listHead;
            for (int i = 0; i < kLinksPerPage; ++i) {
                body += "<tr><td><a class=\"co\" href=\"/c/" + at + "/" + std::to_string(i) +
                        ".html\" target=\"_blank\">" + Utf8ToGbk("公司") + row;
                add("/c/" + at + "/" + std::to_string(i) + ".html", company.before + std::to_string(e) + "-" +
                                                                        std::to_string(p) + "-" +
                                                                        std::to_string(i) + company.after);
            }
            add("/l/" + at + ".html", body + listTail);
        }
    }
    return site;
}

}  // namespace

int main(int argc, char** argv) {
    TuneAllocatorForPages();  // as the programs do
    QCoreApplication app(argc, argv);
    int engines = 5, pages = 20, latencyMs = 20, maxThread = 10;
    long saved = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int v = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--engines"))
            engines = v;
        else if (!std::strcmp(argv[i], "--pages"))
            pages = v;
        else if (!std::strcmp(argv[i], "--latency-ms"))
            latencyMs = v;
        else if (!std::strcmp(argv[i], "--max-thread"))
            maxThread = v;
        else if (!std::strcmp(argv[i], "--saved"))
            saved = std::atol(argv[i + 1]);
    }

    CompanyPage company;
    if (!LoadCompanyPage(&company))
        return Fail(QStringLiteral("cannot read the company page of bench/data"));

    // The site runs in a child process, so that the figures below are the crawler's alone.
    int port = 0;
    int report[2], stop[2];
    if (pipe(report) != 0 || pipe(stop) != 0)
        return 1;
    const pid_t site = fork();
    if (site < 0)
        return 1;
    if (site == 0) {
        close(stop[1]);
        const std::unordered_map<std::string, bench::SitePage> pagesOfSite =
            DirectoryPages(engines, pages, company);
        bench::BenchSite server(std::chrono::milliseconds(latencyMs), [&](const std::string& path) {
            const auto it = pagesOfSite.find(path);
            return it == pagesOfSite.end() ? nullptr : &it->second;
        });
        const int bound = server.Listen();
        if (write(report[1], &bound, sizeof bound) != sizeof bound)
            _exit(1);
        server.Run(stop[0]);
        const bench::BenchSite::Delays delays = server.delays();
        _exit(write(report[1], &delays, sizeof delays) == sizeof delays ? 0 : 1);
    }
    close(stop[0]);
    close(report[1]);
    SiteProcess siteProcess{site, stop[1], report[0]};
    if (read(report[0], &port, sizeof port) != sizeof port || port <= 0)
        return 1;

    QTemporaryDir dir;
    std::unique_ptr<AppContext> context = bench::OpenDataFolder(dir.path(), "crawl_bench");
    if (!context)
        return 1;
    // The engines, filed under a region of their own.
    constexpr int kRegion = 77777;
    std::vector<long long> engineIds;
    for (int e = 0; e < engines; ++e) {
        TEngine engine;
        engine.NAME = "bench " + std::to_string(e);
        engine.tableurl =
            "http://127.0.0.1:" + std::to_string(port) + "/l/" + std::to_string(e) + "/(PAGENUM).html";
        engine.TABLETEMPLATE = "(?<=class=\"co\" href=\")[^\"]+";
        engine.PAGECOUNT = pages;
        engine.bm = 0;  // GBK pages
        const std::vector<std::string>& t = company.templates;
        engine.ComName = t[0];
        engine.ComLxr = t[1];
        engine.ComJYFW = t[2];
        engine.ComTel = t[3];
        engine.ComFax = t[4];
        engine.ComAddress = t[5];
        engine.ComPostCode = t[6];
        engine.ComEmail = t[7];
        engine.jj = t[8];
        engine.commobile = t[9];
        engine.ComZW = t[10];
        for (int k = 0; k < 8; ++k)
            engine.cs[k] = t[static_cast<size_t>(11 + k)];
        const Result<int> id = context->store().engines().insertEngine(engine, 0, kRegion, 0);
        if (!id)
            return Fail(id.status().message());
        engineIds.push_back(*id);
    }

    if (saved > 0) {
        std::vector<Company> batch(1000);
        for (long done = 0; done < saved; done += static_cast<long>(batch.size())) {
            for (size_t i = 0; i < batch.size(); ++i) {
                Company& c = batch[i];
                const long id = done + static_cast<long>(i);
                c[CompanyField::Name] = "已存公司" + std::to_string(id) + "有限公司";
                c[CompanyField::Tel] = "0731-" + std::to_string(80000000 + id);
                c[CompanyField::Address] = "湖南省长沙市岳麓区麓谷大道" + std::to_string(id % 999) + "号";
                c[CompanyField::Profile].clear();
                for (int k = 0; k < 60; ++k)
                    c[CompanyField::Profile] += "公";
                c[CompanyField::Source] = "http://example.com/c/" + std::to_string(id) + ".html";
                c.engineId = 1 + id % 40;
            }
            const Result<SaveOutcome> outcome = context->store().companies().save(batch, {});
            if (!outcome)
                return Fail(outcome.status().message());
        }
        sqlite::WaitForCheckpoints();
        // The crawl starts on fresh connections, as a new run of the program would.
        context.reset();
        malloc_trim(0);  // what the filling freed goes back, as if another run had filled the file
        context = bench::OpenDataFolder(dir.path(), "crawl_bench");
        if (!context)
            return 1;
    }
    const long anonBefore = bench::AnonKilobytes();

    EngineListModel list(false), keywordList(true);
    ResultListModel results;
    Crawler crawler(context->store(), context->dataFolder(), &list, &keywordList, &results);
    CrawlSettings settings;  // the defaults: MaxSearch 5, auto-save 200
    settings.maxThread = maxThread;
    crawler.setSettings(settings);
    if (const Status loaded =
            list.LoadEngineList(context->store().engines(), CategoryListSpec(0, kRegion, {}));
        !loaded.ok())
        return Fail(loaded.message());

    long rssAtHalf = 0;
    long anonAtHalf = 0;
    const int total = engines * pages * kLinksPerPage;
    QObject::connect(&results, &QAbstractItemModel::rowsInserted, [&] {
        if (!rssAtHalf && crawler.searchedCount() >= total / 2) {
            rssAtHalf = bench::PeakKilobytes();
            anonAtHalf = bench::AnonKilobytes();
        }
    });
    const double cpu0 = bench::CpuSeconds();
    const bench::Events events0 = bench::EventCounts();
    QElapsedTimer clock;
    clock.start();
    crawler.StartSearch(SearchTab::Category);
    crawler.waitForSearchEnd();
    crawler.waitForThreads();
    const double seconds = clock.elapsed() / 1000.0;
    const double cpu = bench::CpuSeconds() - cpu0;
    const bench::Events events = bench::EventCounts();
    const bench::BenchSite::Delays delays = siteProcess.stop();

    long long stored = 0;
    for (const long long id : engineIds) {
        CompanyFilter filter;
        filter.engineId = id;
        const Result<long long> count = context->store().companies().count(filter);
        if (!count)
            return Fail(count.status().message());
        stored += *count;
    }
    const double rate = stored / seconds;
    // The limit of the latency asked for, and that of the site's answers as they left (the latency
    // and the site's own lateness in waking up): what a crawler that took no time of its own would
    // reach against this site.
    const double limit = maxThread / (latencyMs / 1000.0);
    const double siteLimit = delays.meanMs > 0 ? maxThread / (delays.meanMs / 1000.0) : limit;
    std::printf("engines %d x pages %d x %d links, latency %d ms, MaxThread %d, %ld companies saved before\n",
                engines, pages, kLinksPerPage, latencyMs, maxThread, saved);
    std::printf("companies stored      %lld of %d\n", stored, total);
    std::printf("wall time             %.2f s\n", seconds);
    std::printf("companies per second  %.1f (limit %.0f, ratio %.3f)\n", rate, limit, rate / limit);
    std::printf(
        "site's answers        %lld, %.3f ms after their requests on average (limit %.0f, ratio %.3f)\n",
        delays.answers, delays.meanMs, siteLimit, rate / siteLimit);
    std::printf("CPU                   %.2f s, %.3f ms per company\n", cpu,
                stored ? cpu * 1000.0 / stored : 0.0);
    const double perCompany = stored ? 1.0 / static_cast<double>(stored) : 0.0;
    std::printf("per company           %.1f page faults, %.1f waits, %.1f preemptions\n",
                static_cast<double>(events.minorFaults - events0.minorFaults) * perCompany,
                static_cast<double>(events.voluntarySwitches - events0.voluntarySwitches) * perCompany,
                static_cast<double>(events.involuntarySwitches - events0.involuntarySwitches) * perCompany);
    std::printf("peak memory           %ld KB at half, %ld KB at the end\n", rssAtHalf,
                bench::PeakKilobytes());
    std::printf(
        "anonymous memory      %ld KB at the start, %ld KB at half, %ld KB at the end (without mapped "
        "file pages)\n",
        anonBefore, anonAtHalf, bench::AnonKilobytes());
    if (!crawler.lastSaveError().isEmpty())
        return Fail(crawler.lastSaveError());
    return stored == total ? 0 : 1;
}
