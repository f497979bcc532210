// The date of a user's last call, as either users file keeps it: PCBoard as
// six digits YYMMDD, Zerova as the text MM/DD/YY. Both keep two digits of the
// year, read as POSIX strptime reads %y: 69..99 are 1969..1999 and 00..68 are
// 2000..2068, whatever the date today.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>

#include "records/user_records.h"

namespace kestovan {

struct CallDate {
    int year;  // four digits
    unsigned month;
    unsigned day;

    friend auto operator<=>(const CallDate&, const CallDate&) = default;
};

// The year two digits stand for.
[[nodiscard]] constexpr int year_of_two_digits(unsigned yy) {
    return yy >= 69 ? 1900 + static_cast<int>(yy) : 2000 + static_cast<int>(yy);
}

// What a record's last date says: a day of the calendar, that the user never
// called (a blank field, or zeros: "000000", "00/00/00"), or neither (month 13,
// day 32, February 30, day 00, a stray byte): damage.
enum class CallState { Called, Never, Damaged };

struct LastCall {
    CallState state;
    CallDate date{};  // when Called

    friend bool operator==(const LastCall&, const LastCall&) = default;
};

[[nodiscard]] LastCall pcboard_last_call(std::span<const uint8_t, pcb::kRecordSize> record);
[[nodiscard]] LastCall zerova_last_call(std::span<const uint8_t, zerova::kRecordSize> record);

// The same of the six bytes YYMMDD of a PCBoard record's field.
[[nodiscard]] LastCall pcboard_call_date(std::span<const uint8_t> yymmdd);

}  // namespace kestovan
