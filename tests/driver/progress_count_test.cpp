#include "driver/progress_count.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace kestovan {
namespace {

TEST(ProgressCount, CountsTheUsersAndThePercentWhereTheSourceTellsHowMany) {
    const std::vector<std::tuple<uint64_t, std::optional<uint64_t>, std::string>> cases{
        {0, std::nullopt, "0 users"},
        {1234567, std::nullopt, "1234567 users"},
        {1, 3, "1 users, 33%"},
        {2999999, 3000000, "2999999 users, 99%"},  // 100% only once all are done
        {3000000, 3000000, "3000000 users, 100%"},
        {150, 100, "150 users, 100%"},  // a file that grew while it was read
    };
    for (const auto& [converted, to_come, text] : cases) EXPECT_EQ(ProgressCount::text(converted, to_come), text);
}

}  // namespace
}  // namespace kestovan
