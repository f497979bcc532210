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
// The smallest write that ends both on a record and on a 4 KiB page: 512
// records, 125 pages.
inline constexpr size_t kWriteUnitBytes = 512000;
inline constexpr size_t kMaxWriteBytes = 8 * kWriteUnitBytes;

// The largest power of two whose two blocks take at most three quarters of the
// cache (the rest is the program, its stack and the kernel's own data), kept
// within kMin..kMaxRecordsPerBlock. Without a size, the fallback's.
[[nodiscard]] size_t records_per_block(std::optional<size_t> level2_cache_bytes);

// How much of the destination each write takes: the largest multiple of
// kWriteUnitBytes that fits beside a read block in three quarters of the cache,
// at least one unit and at most kMaxWriteBytes. Every write ends on a record, so
// a run killed between two writes leaves whole users; and on a page, so writes
// at multiples of it fill the page cache's pages whole: a write that ends inside
// one costs the kernel that page twice.
[[nodiscard]] size_t write_bytes(std::optional<size_t> level2_cache_bytes);

// A cache size as Linux writes it in /sys (e.g. "512K\n", "2M", "1048576").
[[nodiscard]] std::optional<size_t> parse_cache_size(std::string_view text);

// The level-2 data cache of the cores this runs on, if the system reports it.
[[nodiscard]] std::optional<size_t> level2_cache_bytes();

// records_per_block and write_bytes for this machine; the system is asked once.
[[nodiscard]] size_t records_per_block_here();
[[nodiscard]] size_t write_bytes_here();

}  // namespace kestovan
