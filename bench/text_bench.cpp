// The GBK converters on broken text: a page of random bytes decoded as the crawl decodes a page in
// the default encoding (4, 8 and 16 MB, the largest page a fetch keeps), and a field of invalid
// UTF-8 encoded as the ".txt" export (GBK) and the ".xls" export (code page 936) encode a value.
// Both used to cost time with the square of their length; each figure here should grow in step
// with the length. A clean page of Chinese text is measured beside them for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "util/text.h"

namespace {

constexpr std::int64_t kMegabyte = 1024 * 1024;

std::string RandomBytes(std::size_t length) {
    std::mt19937_64 random(42);
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i + 8 <= length; i += 8) {
        const std::uint64_t word = random();
        for (int b = 0; b < 8; ++b)
            bytes[i + static_cast<std::size_t>(b)] = static_cast<char>((word >> (8 * b)) & 0xFF);
    }
    return bytes;
}

// A page of random bytes read as GBK.
void BM_DecodeRandomPage(benchmark::State& state) {
    const std::string page = RandomBytes(static_cast<std::size_t>(state.range(0) * kMegabyte));
    for (auto _ : state)
        benchmark::DoNotOptimize(torvane::GbkToUtf8(page));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_DecodeRandomPage)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// A page of Chinese text and markup, for comparison.
void BM_DecodeCleanPage(benchmark::State& state) {
    std::string utf8;
    while (utf8.size() < static_cast<std::size_t>(state.range(0) * kMegabyte))
        utf8 += "<tr><td>联系人：</td><td>张先生</td><td>电话：0731-88886666</td></tr>\r\n";
    const std::string page = torvane::Utf8ToGbk(utf8);
    for (auto _ : state)
        benchmark::DoNotOptimize(torvane::GbkToUtf8(page));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_DecodeCleanPage)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 2 MB field that is not UTF-8 (random bytes), encoded for the ".txt" export.
void BM_EncodeInvalidFieldGbk(benchmark::State& state) {
    const std::string field = RandomBytes(static_cast<std::size_t>(state.range(0) * kMegabyte));
    for (auto _ : state)
        benchmark::DoNotOptimize(torvane::Utf8ToGbk(field));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(field.size()));
}
BENCHMARK(BM_EncodeInvalidFieldGbk)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same for the ".xls" export.
void BM_EncodeInvalidFieldCp936(benchmark::State& state) {
    const std::string field = RandomBytes(static_cast<std::size_t>(state.range(0) * kMegabyte));
    std::string out;
    for (auto _ : state) {
        torvane::Utf8ToCp936Into(field, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(field.size()));
}
BENCHMARK(BM_EncodeInvalidFieldCp936)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
