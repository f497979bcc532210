/*
 * Pins down how Result and Status keep a value apart from an error: which one is held, what the
 * accessors give, and that a value can be moved out. An error of a class type goes in as it is,
 * while an int error beside an int value needs failure(), since a bare int is taken as the value.
 */
#include "base/result.h"

#include <string>

#include <gtest/gtest.h>

namespace kestovan {
namespace {

struct Refusal {
    std::string why;
};

TEST(ResultTest, HoldsTheValueOrTheError) {
    const Result<int> opened = 7;
    const Result<int> refused = failure(13);
    EXPECT_TRUE(opened.ok());
    EXPECT_EQ(opened.value(), 7);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), 13);
    // The same number as value and as error is never confused.
    EXPECT_FALSE(opened.failed_with(7));
    EXPECT_TRUE(refused.failed_with(13));
    EXPECT_FALSE(refused.failed_with(4));
}

TEST(ResultTest, AnErrorOfItsOwnTypeNeedsNoWrapping) {
    const Result<std::string, Refusal> refused = Refusal{"in use"};
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().why, "in use");
    const Status<Refusal> done;
    EXPECT_TRUE(done.ok());
}

TEST(ResultTest, MovesItsValueOut) {
    Result<std::string> named = std::string(100, 'x');
    const std::string taken = std::move(named).value();
    EXPECT_EQ(taken.size(), 100u);
}

#ifndef NDEBUG
// Built only without NDEBUG, the builds in which a wrong read is expected to stop the program.
TEST(ResultDeathTest, ReadingWhatIsNotThereStopsTheProgram) {
    const Result<int> refused = failure(13);
    EXPECT_DEATH((void)refused.value(), "Cannot get value when an error exists!");
    const Result<int> opened = 7;
    EXPECT_DEATH((void)opened.error(), "Cannot get error when a value exists!");
}
#endif

}  // namespace
}  // namespace kestovan
