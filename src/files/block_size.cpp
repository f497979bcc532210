/*
 * Derives the number of records in a block and the size of a write from the level-2 cache, so that
 * both together aim to fit in three quarters of it. The system is asked once, through sysctl on
 * Apple and otherwise through sysconf, then /sys; the two functions ending in _here share that
 * stored answer. A size nobody reports travels as nullopt and becomes the fallback only in the
 * calculations.
 */
#include "files/block_size.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace kestovan {

size_t records_per_block(std::optional<size_t> level2_cache_bytes) {
    const size_t cache = level2_cache_bytes.value_or(kFallbackLevel2CacheBytes);
    // Dividing before multiplying keeps a huge cache size from overflowing; a cache of 1048576
    // bytes leaves 786432 to share out.
    const size_t fitting = cache / 4 * 3 / kCacheBytesPerRecord;
    if (fitting < kMinRecordsPerBlock) return kMinRecordsPerBlock;
    if (fitting > kMaxRecordsPerBlock) return kMaxRecordsPerBlock;
    // Between the limits the count is rounded down to a power of two: 700 becomes 512.
    return std::bit_floor(fitting);
}

size_t write_bytes(std::optional<size_t> level2_cache_bytes) {
    const size_t budget = level2_cache_bytes.value_or(kFallbackLevel2CacheBytes) / 4 * 3;
    const size_t taken = records_per_block(level2_cache_bytes) * pcb::kRecordSize;
    // Tested before the subtraction below, which is unsigned and would wrap to a huge size when
    // the records alone exceed the budget.
    if (budget < taken + kWriteUnitBytes) return kWriteUnitBytes;
    // Room for three and a half units gives three: the size stays a whole number of units unless
    // the maximum caps it.
    return std::min((budget - taken) / kWriteUnitBytes * kWriteUnitBytes, kMaxWriteBytes);
}

// Takes the form /sys uses: "512K\n" gives 512 * 1024 = 524288. A size of zero counts as unknown.
std::optional<size_t> parse_cache_size(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || number == 0) return std::nullopt;
    // Everything after the digits is the unit, so "512KB" is rejected, not read as 512K.
    const std::string_view unit(end, static_cast<size_t>(text.data() + text.size() - end));
    size_t scale = 1;
    if (unit == "K") scale = size_t{1} << 10;
    else if (unit == "M")
        scale = size_t{1} << 20;
    else if (unit == "G")
        scale = size_t{1} << 30;
    else if (!unit.empty())
        return std::nullopt;
    // Checked by division, since the product itself would wrap unnoticed.
    if (number > SIZE_MAX / scale) return std::nullopt;
    return number * scale;
}

namespace {

#if defined(__APPLE__)
std::optional<size_t> sysctl_size(const char* name) {
    uint64_t value = 0;
    size_t length = sizeof value;
    // The call may fill fewer than eight bytes; value starts at zero so that the rest stays clear.
    if (::sysctlbyname(name, &value, &length, nullptr, 0) != 0 || value == 0) return std::nullopt;
    return static_cast<size_t>(value);
}

std::optional<size_t> level2_as_reported() {
    // Apple silicon reports each kind of core on its own; the fast cores run us.
    if (const auto size = sysctl_size("hw.perflevel0.l2cachesize")) return size;
    return sysctl_size("hw.l2cachesize");
}
#else
// A small file of /sys, whole, or nothing.
std::optional<std::string> read_small_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 64> buffer;
    // One read is enough for these short values; anything past 64 bytes is cut off.
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (got <= 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(got));
}

std::optional<size_t> level2_from_sysfs() {
    // index0 and index1 are usually the level-1 caches; the order is the kernel's, not ours.
    for (int index = 0; index < 8; ++index) {
        const std::string folder = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        const std::optional<std::string> level = read_small_file(folder + "level");
        // The folders are numbered without gaps, so the first one without a level ends the search.
        if (!level) break;
        if (*level != "2\n") continue;
        const std::optional<std::string> type = read_small_file(folder + "type");
        // A type that cannot be read does not rule the cache out; only a known instruction cache
        // is passed over.
        if (type && *type == "Instruction\n") continue;
        // The first size that can be read settles the search, even if parsing it yields nothing.
        if (const std::optional<std::string> size = read_small_file(folder + "size")) return parse_cache_size(*size);
    }
    return std::nullopt;
}

// glibc answers from the processor's own description on x86 and with 0 where it
// has none (most ARM boards); the kernel's /sys answers on both.
std::optional<size_t> level2_as_reported() {
#if defined(_SC_LEVEL2_CACHE_SIZE)
    if (const long size = ::sysconf(_SC_LEVEL2_CACHE_SIZE); size > 0) return static_cast<size_t>(size);
#endif
    return level2_from_sysfs();
}
#endif

}  // namespace

std::optional<size_t> level2_cache_bytes() { return level2_as_reported(); }

namespace {
const std::optional<size_t>& level2_cache_bytes_here() {
    // Initialised on the first call, once even with several threads; an unknown size is remembered
    // too and not asked for again.
    static const std::optional<size_t> bytes = level2_cache_bytes();
    return bytes;
}
}  // namespace

size_t records_per_block_here() { return records_per_block(level2_cache_bytes_here()); }

size_t write_bytes_here() { return write_bytes(level2_cache_bytes_here()); }

}  // namespace kestovan
