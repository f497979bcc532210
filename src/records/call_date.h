// The date of a user's last call, as either users file keeps it: PCBoard as
// six digits YYMMDD, Zerova as the text MM/DD/YY. Both keep two digits of the
// year; boards ran from the 1980s on, so 80..99 are 1980..1999 and 00..79 are
// 2000..2079.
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
    return yy >= 80 ? 1900 + static_cast<int>(yy) : 2000 + static_cast<int>(yy);
}

// The last call of a record, when its field holds a date of the calendar; a
// blank field, "000000" and anything else that is no date give nothing.
[[nodiscard]] std::optional<CallDate> pcboard_last_call(std::span<const uint8_t, pcb::kRecordSize> record);
[[nodiscard]] std::optional<CallDate> zerova_last_call(std::span<const uint8_t, zerova::kRecordSize> record);

}  // namespace kestovan
