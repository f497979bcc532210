// How many records a run reads and writes at a time. While a block is converted
// the source block and the destination block are both in use; when the two fit
// in the core's level-2 cache together, the kernel's copy into the one and out of
// the other finds them there instead of in memory. Too small a block costs a
// system call every few records, too large one sends every copy to memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "records/user_records.h"

namespace kestovan {

// What a block of each file costs in cache for one record.
inline constexpr size_t kCacheBytesPerRecord = pcb::kRecordSize + zerova::kRecordSize;
// Assumed when the system does not say: the smallest level-2 cache of the cores
// the program is likely to meet.
inline constexpr size_t kFallbackLevel2CacheBytes = 256 * 1024;
inline constexpr size_t kMinRecordsPerBlock = 16;
inline constexpr size_t kMaxRecordsPerBlock = 1024;
inline constexpr size_t kMinWriteBytes = size_t{64} << 10;
inline constexpr size_t kMaxWriteBytes = size_t{4} << 20;

// The largest power of two whose two blocks take at most three quarters of the
// cache (the rest is the program, its stack and the kernel's own data), kept
// within kMin..kMaxRecordsPerBlock. Without a size, the fallback's.
[[nodiscard]] size_t records_per_block(std::optional<size_t> level2_cache_bytes);

// How much of the destination each write takes: the largest power of two that
// fits, with the record that crosses its end, beside a read block in three
// quarters of the cache, kept within kMin..kMaxWriteBytes. Writes of one power
// of two each, at multiples of it, fill the page cache's pages (and its larger
// folios) whole; a write that ends inside one costs the kernel that page twice.
[[nodiscard]] size_t write_bytes(std::optional<size_t> level2_cache_bytes);

// A cache size as Linux writes it in /sys (e.g. "512K\n", "2M", "1048576").
[[nodiscard]] std::optional<size_t> parse_cache_size(std::string_view text);

// The level-2 data cache of the cores this runs on, if the system reports it.
[[nodiscard]] std::optional<size_t> level2_cache_bytes();

// records_per_block and write_bytes for this machine; the system is asked once.
[[nodiscard]] size_t records_per_block_here();
[[nodiscard]] size_t write_bytes_here();

}  // namespace kestovan
