// Cutting the fields of one company page: a GBK page of about 30 KB, decoded, then cut by 20 field
// templates with the field length limit of the analysis threads. bench/match_bench.py does the same
// in Python; bench/run_match_bench.sh runs both.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crawl/match.h"
#include "util/text.h"

namespace {

constexpr std::size_t kFieldLen = 8000;
// Of the 20 templates, this many find a value on the page; the others stand for fields the site
// does not show.
constexpr std::size_t kExpectedFound = 10;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadTemplates(const std::string& path) {
    std::vector<std::string> templates;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            templates.push_back(line);
    }
    return templates;
}

const std::string& PageBytes() {
    static const std::string page = ReadFile(TORVANE_BENCH_DIR "/data/company_page.html");
    return page;
}

const std::vector<std::string>& Templates() {
    static const std::vector<std::string> templates =
        ReadTemplates(TORVANE_BENCH_DIR "/data/company_templates.txt");
    return templates;
}

// Refuses to measure when the data does not give the intended mix of found and missing fields.
bool CheckData(benchmark::State& state) {
    if (PageBytes().empty() || Templates().size() != 20) {
        state.SkipWithError("bench/data is missing or incomplete");
        return false;
    }
    const std::string page = torvane::GbkToUtf8(PageBytes());
    std::size_t found = 0;
    for (const std::string& t : Templates())
        if (!torvane::GetMatch(page, t, kFieldLen).empty())
            ++found;
    if (found != kExpectedFound) {
        state.SkipWithError("the templates do not find the expected fields on the page");
        return false;
    }
    return true;
}

// One page as an analysis thread sees it: decode, then cut every field.
void BM_CompanyPage(benchmark::State& state) {
    if (!CheckData(state))
        return;
    const std::string& bytes = PageBytes();
    const std::vector<std::string>& templates = Templates();
    for (auto _ : state) {
        const std::string page = torvane::GbkToUtf8(bytes);
        for (const std::string& t : templates)
            benchmark::DoNotOptimize(torvane::GetMatch(page, t, kFieldLen));
    }
    state.counters["pages"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CompanyPage);

// The cutting alone, on a page decoded once.
void BM_CompanyPageFieldsOnly(benchmark::State& state) {
    if (!CheckData(state))
        return;
    const std::string page = torvane::GbkToUtf8(PageBytes());
    const std::vector<std::string>& templates = Templates();
    for (auto _ : state) {
        for (const std::string& t : templates)
            benchmark::DoNotOptimize(torvane::GetMatch(page, t, kFieldLen));
    }
    state.counters["pages"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompanyPageFieldsOnly);

}  // namespace

BENCHMARK_MAIN();
