/*
 * Feeds the same dates to the PCBoard and the Zerova reader of the last call and expects the same
 * answer from both, including no date where the text is not a real one. Each case is stored once
 * as YYMMDD and rearranged into MM/DD/YY for the second record. A separate test covers the length
 * byte and slashes that only the Zerova form has.
 */
#include "records/call_date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kestovan {
namespace {

struct DateCase {
    std::string stored;  // PCBoard YYMMDD; its conversion makes the Zerova MM/DD/YY
    std::optional<CallDate> date;
};

// Offsets as the layouts spell them: PCBoard's last date at 87, Zerova's at 323.
const std::vector<DateCase> kDates = {
    {"961225", CallDate{1996, 12, 25}}, {"800101", CallDate{1980, 1, 1}},  {"991231", CallDate{1999, 12, 31}},
    {"000229", CallDate{2000, 2, 29}},  // 2000 is a leap year
    {"790630", CallDate{2079, 6, 30}},  {"840229", CallDate{1984, 2, 29}}, {"850229", std::nullopt},
    {"960431", std::nullopt},           {"961301", std::nullopt},          {"961200", std::nullopt},
    {"000000", std::nullopt},  // never called, as some boards write it
    {"      ", std::nullopt},           {"96x225", std::nullopt},          {"9612 5", std::nullopt},
};

TEST(CallDate, BothFilesTellTheSameDatesAndTheSameNonDates) {
    for (const DateCase& c : kDates) {
        PcbUserRecord pcboard;
        pcboard.fill(' ');
        std::memcpy(pcboard.data() + 87, c.stored.data(), 6);
        EXPECT_EQ(pcboard_last_call(pcboard), c.date) << c.stored;

        ZerovaUserRecord zerova{};
        // 961225 becomes 12/25/96. Invalid text is rearranged in the same way, so blanks end up as
        // blanks between two slashes.
        const std::string text = c.stored.substr(2, 2) + "/" + c.stored.substr(4, 2) + "/" + c.stored.substr(0, 2);
        // The field starts with its length, and the eight characters follow from byte 324.
        zerova[323] = 8;
        std::memcpy(zerova.data() + 324, text.data(), 8);
        EXPECT_EQ(zerova_last_call(zerova), c.date) << text;
    }
}

TEST(CallDate, AZerovaDateMustBeEightCharactersWithItsSlashes) {
    ZerovaUserRecord zerova{};
    std::memcpy(zerova.data() + 324, "12/25/96", 8);
    // The text itself is a valid date throughout the loop, so the length alone must make the
    // reader refuse it, one character short or over as well as 0 and 255.
    for (const int length : {0, 7, 9, 255}) {
        zerova[323] = static_cast<uint8_t>(length);
        EXPECT_EQ(zerova_last_call(zerova), std::nullopt) << length;
    }
    zerova[323] = 8;
    std::memcpy(zerova.data() + 324, "12-25-96", 8);
    EXPECT_EQ(zerova_last_call(zerova), std::nullopt);
}

}  // namespace
}  // namespace kestovan
