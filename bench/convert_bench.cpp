// convert_user alone, on realistic records: records per second on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "records/conversion.h"

namespace {

// Users as tools/make_users writes them; made here so the benchmark needs no files.
std::vector<kestovan::PcbUserRecord> sample_records() {
    const char* path = std::getenv("KESTOVAN_BENCH_USERS");
    std::vector<kestovan::PcbUserRecord> records(4096);
    std::FILE* in = path ? std::fopen(path, "rb") : nullptr;
    for (size_t i = 0; i < records.size(); ++i) {
        auto& r = records[i];
        if (in && std::fread(r.data(), 1, r.size(), in) == r.size()) continue;
        r.fill(' ');
        // Mostly single spaces, as boards stored names; now and then more.
        const std::string name = (i % 8 == 0 ? "USER  NUMBER " : "USER NUMBER ") + std::to_string(i);
        std::copy(name.begin(), name.end(), r.begin());
        const std::string city = "SPRINGFIELD, IL";
        std::copy(city.begin(), city.end(), r.begin() + 25);
        r[215] = 0x81;
        r[223] = 0x8B;
    }
    if (in) std::fclose(in);
    return records;
}

// What the record loop runs: one converter for the run, one call per record.
void BM_RecordConverter(benchmark::State& state) {
    const auto records = sample_records();
    const kestovan::RecordConverter converter{kestovan::ConversionOptions{}};
    kestovan::ZerovaUserRecord out;
    size_t i = 0;
    for (auto _ : state) {
        converter.convert(std::span<const uint8_t, 400>(records[i++ & 4095]), std::span<uint8_t, 1000>(out));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RecordConverter);

// The stand-alone function, which builds the options' part of the record every call.
void BM_ConvertUser(benchmark::State& state) {
    const auto records = sample_records();
    const kestovan::ConversionOptions options;
    kestovan::ZerovaUserRecord out;
    size_t i = 0;
    for (auto _ : state) {
        kestovan::convert_user(std::span<const uint8_t, 400>(records[i++ & 4095]), options,
                               std::span<uint8_t, 1000>(out));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ConvertUser);

}  // namespace

BENCHMARK_MAIN();
