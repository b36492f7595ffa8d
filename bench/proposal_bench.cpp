// The engine editor's field-template proposal ("自动设置所有对应") on one large company page: a page of
// about 256 KB on which every "电话：" is followed by short values and a drop-down list, so the
// proposal passes over value after value and starts again after every list. Reports the wall and
// processor time of one proposal and the peak of resident memory of the process (one proposal per
// run, so the peak is that proposal's), and checks the proposal has its capture group.
//
//   proposal_bench [--kb N] [--keywords LIST]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QString>

#include "authoring/templateproposal.h"
#include "bench_measure.h"
#include "util/regex.h"

namespace {

// A company page with the branch offices of a firm: each with a telephone label, a short value and
// a drop-down list of extensions, repeated until the page holds kb kilobytes (UTF-8).
std::string BranchPage(long kb) {
    std::string page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "<title>长沙华湘机械设备有限公司</title></head><body>\r\n<table class=\"branches\">\r\n";
    const std::size_t size = static_cast<std::size_t>(kb) * 1024;
    for (int n = 1; page.size() < size; ++n) {
        page += "<tr><th>分部" + std::to_string(n) +
                "</th><td>电话：</td><td>-</td><td><select name=\"ext\"><option>1</option><option>"
                "转分机</option></select></td></tr>\r\n";
    }
    page += "</table>\r\n<div class=\"contact\">联系电话：<b>0731-88886666</b></div>\r\n</body></html>\r\n";
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    long kb = 256;
    std::string keywords = "电话：";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--kb" && i + 1 < argc)
            kb = std::atol(argv[++i]);
        else if (arg == "--keywords" && i + 1 < argc)
            keywords = argv[++i];
        else {
            std::fprintf(stderr, "usage: proposal_bench [--kb N] [--keywords LIST]\n");
            return 2;
        }
    }
    if (kb <= 0) {
        std::fprintf(stderr, "proposal_bench: --kb must be above 0\n");
        return 2;
    }
    const std::string bytes = BranchPage(kb);
    const QString page = QString::fromStdString(bytes);
    const long before = torvane::bench::PeakKilobytes();
    const double cpu = torvane::bench::CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const QString proposal = torvane::ProposeFieldTemplate(page, QString::fromStdString(keywords));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = torvane::bench::CpuSeconds() - cpu;
    const long peak = torvane::bench::PeakKilobytes();
    const auto compiled = torvane::regex::Compile(proposal.toStdString());
    std::string value;
    if (compiled) {
        torvane::regex::ForEachMatch(*compiled, bytes, [&](const torvane::regex::RegexMatch& m) {
            value = std::string(m.Group(1));
            return false;
        });
    }
    std::printf("page %zu KB, %.3f s (cpu %.3f s), peak %.1f MB (%.1f MB before the proposal)\n",
                bytes.size() / 1024, seconds, cpuSeconds, static_cast<double>(peak) / 1024.0,
                static_cast<double>(before) / 1024.0);
    std::printf("proposal: %s\ncuts: %s\n", proposal.toStdString().c_str(), value.c_str());
    return value.empty() ? 1 : 0;
}
