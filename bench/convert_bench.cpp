// The conversion alone, on realistic records: one converter for the run, one call
// per record. Records come from KESTOVAN_BENCH_USERS (a file tools/make_users
// wrote) when it is set, otherwise from a small built-in mix.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/block_size.h"
#include "records/conversion.h"

namespace {

using kestovan::PcbUserRecord;
using kestovan::ZerovaUserRecord;
using Source = std::span<const uint8_t, kestovan::pcb::kRecordSize>;
using Slot = std::span<uint8_t, kestovan::zerova::kRecordSize>;

constexpr size_t kSampleCount = 4096;

std::vector<PcbUserRecord> sample_records() {
    const char* path = std::getenv("KESTOVAN_BENCH_USERS");
    std::vector<PcbUserRecord> records(kSampleCount);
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

// Both records in the cache: the conversion's own cost.
void BM_RecordConverter(benchmark::State& state) {
    const auto records = sample_records();
    const kestovan::RecordConverter converter{kestovan::ConversionOptions{}};
    ZerovaUserRecord out;
    size_t i = 0;
    for (auto _ : state) {
        converter.convert(Source(records[i++ % kSampleCount]), Slot(out));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RecordConverter);

// As the record loop meets them: a block of the source as a read leaves it,
// converted into a block of the destination that a write has just copied out,
// with the kernel's copies (untimed here) streaming through the cache between.
void BM_RecordLoop(benchmark::State& state) {
    const auto records = sample_records();
    const size_t per_block = kestovan::records_per_block_here();
    const kestovan::RecordConverter converter{kestovan::ConversionOptions{}};
    constexpr size_t kFileBytes = size_t{64} << 20;  // far beyond every cache
    std::vector<uint8_t> source_file(kFileBytes / 1000 * 400);
    for (size_t at = 0; at + 400 <= source_file.size(); at += 400)
        std::memcpy(source_file.data() + at, records[at / 400 % kSampleCount].data(), 400);
    std::vector<uint8_t> page_cache(kFileBytes);
    std::vector<uint8_t> read_block(per_block * 400), write_block(per_block * 1000);
    size_t in_at = 0, out_at = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (in_at + read_block.size() > source_file.size()) in_at = 0;
        std::memcpy(read_block.data(), source_file.data() + in_at, read_block.size());
        in_at += read_block.size();
        state.ResumeTiming();
        for (size_t r = 0; r < per_block; ++r)
            converter.convert(Source(read_block.data() + 400 * r, 400), Slot(write_block.data() + 1000 * r, 1000));
        benchmark::ClobberMemory();
        state.PauseTiming();
        if (out_at + write_block.size() > page_cache.size()) out_at = 0;
        std::memcpy(page_cache.data() + out_at, write_block.data(), write_block.size());
        out_at += write_block.size();
        state.ResumeTiming();
    }
    const int64_t records_done = state.iterations() * static_cast<int64_t>(per_block);
    state.SetItemsProcessed(records_done);
    state.counters["ns_per_record"] = benchmark::Counter(static_cast<double>(records_done),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordLoop);

}  // namespace

BENCHMARK_MAIN();
