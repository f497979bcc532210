// What the file layer computes itself rather than asks of the system.
#include "files/file_system.h"

#include <gtest/gtest.h>

namespace kestovan {
namespace {

// The blocks kept for the superuser are no room for a board's users, and a file
// system that reports no blocks at all (ramfs) has no count to go by.
TEST(FileSystem, FreeSpaceIsWhatAnOrdinaryUserMayStillFill) {
    EXPECT_EQ(usable_free_bytes({1000, 500, 450, 4096}), uint64_t{450} * 4096);
    EXPECT_EQ(usable_free_bytes({1000, 50, 0, 4096}), uint64_t{0});
    EXPECT_EQ(usable_free_bytes({0, 0, 0, 4096}), std::nullopt);
}

}  // namespace
}  // namespace kestovan
