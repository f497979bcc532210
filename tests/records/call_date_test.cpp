#include "records/call_date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kestovan {
namespace {

struct DateCase {
    std::string stored;  // PCBoard YYMMDD; its conversion makes the Zerova MM/DD/YY
    LastCall call;
};

constexpr LastCall called(int year, unsigned month, unsigned day) { return {CallState::Called, {year, month, day}}; }
constexpr LastCall kNever{CallState::Never};
constexpr LastCall kDamaged{CallState::Damaged};

// Two-digit years as strptime's %y reads them, today's date no matter; every
// way a date of six digits can miss the calendar.
const std::vector<DateCase> kDates = {
    {"961225", called(1996, 12, 25)},
    {"680101", called(2068, 1, 1)},
    {"690101", called(1969, 1, 1)},
    {"790630", called(1979, 6, 30)},
    {"800101", called(1980, 1, 1)},
    {"991231", called(1999, 12, 31)},
    {"000229", called(2000, 2, 29)},  // 2000 is a leap year
    {"840229", called(1984, 2, 29)},
    {"850229", kDamaged},
    {"990230", kDamaged},  // February 30
    {"960431", kDamaged},
    {"991332", kDamaged},  // month 13, day 32
    {"961301", kDamaged},
    {"960132", kDamaged},
    {"961200", kDamaged},  // day 00
    {"960015", kDamaged},  // month 00
    {"000000", kNever},    // never called, as some boards write it
    {"      ", kNever},
    {"96x225", kDamaged},
    {"9612 5", kDamaged},
};

TEST(CallDate, BothFilesTellTheSameDatesAndTheSameNonDates) {
    for (const DateCase& c : kDates) {
        PcbUserRecord pcboard;
        pcboard.fill(' ');
        std::memcpy(pcboard.data() + 87, c.stored.data(), 6);
        EXPECT_EQ(pcboard_last_call(pcboard), c.call) << c.stored;

        ZerovaUserRecord zerova{};
        const std::string text = c.stored.substr(2, 2) + "/" + c.stored.substr(4, 2) + "/" + c.stored.substr(0, 2);
        zerova[323] = 8;
        std::memcpy(zerova.data() + 324, text.data(), 8);
        EXPECT_EQ(zerova_last_call(zerova), c.call) << text;
    }
}

TEST(CallDate, AZerovaDateMustBeEightCharactersWithItsSlashes) {
    ZerovaUserRecord zerova{};
    std::memcpy(zerova.data() + 324, "12/25/96", 8);
    for (const int length : {7, 9, 255}) {
        zerova[323] = static_cast<uint8_t>(length);
        EXPECT_EQ(zerova_last_call(zerova), kDamaged) << length;
    }
    zerova[323] = 0;
    EXPECT_EQ(zerova_last_call(zerova), kNever) << "no date at all";
    zerova[323] = 8;
    std::memcpy(zerova.data() + 324, "12-25-96", 8);
    EXPECT_EQ(zerova_last_call(zerova), kDamaged);
}

}  // namespace
}  // namespace kestovan
