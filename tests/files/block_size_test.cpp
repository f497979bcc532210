/*
 * Checks how the sizes of the read and write blocks follow from the size of the level 2 cache, and
 * how that size is read from the system's text. Tables give worked sizes with their limits, and a
 * sweep over many caches holds the write size to its rules. The last test ties the values used on
 * this machine to the same calculations. The tests share no state and may run in any order.
 */
#include "files/block_size.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace kestovan {
namespace {

// A record takes 1400 bytes of cache, and the count doubles from 128 as long as the blocks fit:
// 1280 KiB allows 983,040 bytes, enough for 512 records (716,800) but not for 1024 (1,433,600).
TEST(RecordsPerBlock, BothBlocksFitThreeQuartersOfTheCache) {
    const struct {
        std::optional<size_t> cache;
        size_t records;
    } cases[] = {
        {512 * 1024, 256},                                            // 358,400 bytes of blocks; 512 would need 716,800
        {256 * 1024, 128},   {1024 * 1024, 512}, {1280 * 1024, 512},  // 2 MiB and 1.25 MiB cores of the same maker
        {2048 * 1024, 1024}, {477868, 256},  // three quarters is 358,401 bytes: 256 blocks just fit
        {477864, 128},                       // 358,398: one byte short
        {std::nullopt, 128},                 // the fallback's
    };
    for (const auto& c : cases) {
        const size_t records = records_per_block(c.cache);
        EXPECT_EQ(records, c.records) << c.cache.value_or(0);
        // Dividing before multiplying keeps the product from overflowing, and rounds down as the
        // cases expect: 477868 / 4 * 3 is 358,401.
        EXPECT_LE(records * kCacheBytesPerRecord, c.cache.value_or(kFallbackLevel2CacheBytes) / 4 * 3);
    }
}

// For a tiny cache the minimum wins over the three-quarters rule, so that rule is not checked
// here.
TEST(RecordsPerBlock, StaysWithinItsBoundsForAnyCache) {
    EXPECT_EQ(records_per_block(0), kMinRecordsPerBlock);
    EXPECT_EQ(records_per_block(16 * 1024), kMinRecordsPerBlock);
    EXPECT_EQ(records_per_block(size_t{64} << 20), kMaxRecordsPerBlock);
    EXPECT_EQ(records_per_block(SIZE_MAX), kMaxRecordsPerBlock);
}

TEST(WriteBytes, WholeRecordsAndWholePagesBesideTheReadBlock) {
    const struct {
        std::optional<size_t> cache;
        size_t bytes;
    } cases[] = {
        {512 * 1024, 512000},  // more than fits beside 256 records of 400 bytes, but the least that ends on both
        {std::nullopt, 512000},
        {0, 512000},
        {2048 * 1024, 1024000},      // 1,572,864 of budget less 409,600 of read block
        {size_t{4} << 20, 2560000},  // 3,145,728 less 409,600: five units
        {size_t{64} << 20, kMaxWriteBytes},
        {SIZE_MAX, kMaxWriteBytes},
    };
    for (const auto& c : cases) {
        const size_t bytes = write_bytes(c.cache);
        EXPECT_EQ(bytes, c.bytes) << c.cache.value_or(0);
    }
    // One unit, 512,000 bytes, is the least multiple of both 1000 and 4096: 512 records or 125
    // pages. It is used even where it exceeds the budget, so the budget is checked only for larger
    // sizes.
    for (size_t cache = 128 * 1024; cache <= 64 * 1024 * 1024; cache += 64 * 1024) {
        const size_t bytes = write_bytes(cache);
        EXPECT_EQ(bytes % 1000, 0u) << cache;
        EXPECT_EQ(bytes % 4096, 0u) << cache;
        if (bytes > kWriteUnitBytes) {
            EXPECT_LE(bytes + records_per_block(cache) * 400, cache / 4 * 3) << cache;
        }
    }
}

// The two long numbers fail at different steps: the first has too many digits for 64 bits, the
// second fits until it is multiplied by 1024.
TEST(ParseCacheSize, ReadsTheFormsLinuxWrites) {
    const struct {
        std::string_view text;
        std::optional<size_t> bytes;
    } cases[] = {
        {"512K\n", 512 * 1024},
        {"2048K", 2048 * 1024},
        {"2M\n", 2 * 1024 * 1024},
        {"1G", size_t{1} << 30},
        {"524288", 524288},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"0K", std::nullopt},
        {"K", std::nullopt},
        {"512KB", std::nullopt},
        {"-1K", std::nullopt},
        {"512 K", std::nullopt},
        {"99999999999999999999K", std::nullopt},
        {"18014398509481984K", std::nullopt},  // 2^54 KiB overflows 64 bits
    };
    for (const auto& c : cases) EXPECT_EQ(parse_cache_size(c.text), c.bytes) << '"' << c.text << '"';
}

// Holds also where the system reports no cache, since both sides then use the fallback.
TEST(BlockSizesHere, AreThoseOfTheCacheTheSystemReports) {
    EXPECT_EQ(records_per_block_here(), records_per_block(level2_cache_bytes()));
    EXPECT_EQ(write_bytes_here(), write_bytes(level2_cache_bytes()));
    if (const std::optional<size_t> cache = level2_cache_bytes()) {
        // Catches a size left in KiB: 512K read as 512 would fail.
        EXPECT_GE(*cache, 4096u) << "a cache size in bytes";
    }
}

}  // namespace
}  // namespace kestovan
