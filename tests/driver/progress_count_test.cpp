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

// After the handle's field where the whole count fits; else at the end of the
// row, never in its last column, a blank before it and at least
// kLeastHandleShown of the handle left, in the fullest form that leaves them.
TEST(ProgressCount, StandsAfterTheHandleOrAtTheEndOfANarrowRowInTheFormThatFits) {
    using Placed = ProgressCount::Placed;
    struct Case {
        int columns;
        uint64_t converted;
        std::optional<uint64_t> to_come;
        std::optional<Placed> placed;
    };
    const std::vector<Case> cases{
        {80, 28100, 200000, Placed{"28100 users, 14%", 45}},
        {61, 28100, 200000, Placed{"28100 users, 14%", 45}},  // ends at column 60
        {60, 28100, 200000, Placed{" 28100 users, 14%", 43}},
        {40, 28100, 200000, Placed{" 28100 users, 14%", 23}},
        {40, 200000, 200000, Placed{" 200000, 100%", 27}},
        {40, 28100, std::nullopt, Placed{" 28100 users", 28}},
        {30, 28100, 200000, Placed{" 14%", 26}},
        {30, 28100, std::nullopt, Placed{" 28100", 24}},
        {25, 28100, std::nullopt, Placed{" 28100", 19}},  // over the handle, whole
        {19, 28100, 200000, Placed{" 14%", 15}},
        {17, 28100, 200000, Placed{"14%", 14}},
        {16, 28100, 200000, std::nullopt},
        {1, 28100, 200000, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Placed> placed = ProgressCount::place(c.converted, c.to_come, c.columns);
        EXPECT_EQ(placed, c.placed) << c.columns << " columns, " << c.converted;
        if (!placed) continue;
        EXPECT_LE(placed->column + static_cast<int>(placed->text.size()) - 1, c.columns - 1);
        EXPECT_GE(placed->column, kProgressColumn);
    }
}

}  // namespace
}  // namespace kestovan
