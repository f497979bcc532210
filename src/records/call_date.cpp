/*
 * Both record layouts take the same path to a LastCall: the never-called forms are picked out
 * first, then the digit pairs are cut from their places and calendar_date rules on them. A day is
 * therefore judged alike in either layout, and damage comes back as a state.
 */
#include "records/call_date.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace kestovan {

namespace {

// Two decimal digits at `at`, or nothing.
std::optional<unsigned> two_digits(std::span<const uint8_t> bytes, size_t at) {
    const auto digit = [](uint8_t byte) { return byte >= '0' && byte <= '9'; };
    // The caller must ensure that at + 1 is inside `bytes`; no bound is checked here.
    if (!digit(bytes[at]) || !digit(bytes[at + 1])) return std::nullopt;
    return static_cast<unsigned>((bytes[at] - '0') * 10 + (bytes[at + 1] - '0'));
}

LastCall calendar_date(std::optional<unsigned> yy, std::optional<unsigned> mm, std::optional<unsigned> dd) {
    if (!yy || !mm || !dd) return {CallState::Damaged};
    const CallDate date{year_of_two_digits(*yy), *mm, *dd};
    const std::chrono::year_month_day day{std::chrono::year(date.year), std::chrono::month(date.month),
                                          std::chrono::day(date.day)};
    // Leap years count: 000229 is February 29, 2000 and passes, while 010229 is Damaged.
    if (!day.ok()) return {CallState::Damaged};
    return {CallState::Called, date};
}

bool is(std::span<const uint8_t> bytes, std::string_view text) {
    return std::equal(bytes.begin(), bytes.end(), text.begin(), text.end());
}

}  // namespace

LastCall pcboard_call_date(std::span<const uint8_t> date) {
    // Tested before the digits, since month 00 would otherwise make "000000" Damaged.
    if (is(date, "      ") || is(date, "000000")) return {CallState::Never};
    return calendar_date(two_digits(date, 0), two_digits(date, 2), two_digits(date, 4));
}

LastCall pcboard_last_call(std::span<const uint8_t, pcb::kRecordSize> record) {
    return pcboard_call_date(std::span<const uint8_t>(record).subspan(pcb::kLastDateOn.offset, 6));
}

LastCall zerova_last_call(std::span<const uint8_t, zerova::kRecordSize> record) {
    constexpr ShortStringField kField = zerova::kLastOnDate;
    // A blank PCBoard date converted keeps its spaces between the slashes.
    if (record[kField.offset] == 0) return {CallState::Never};
    // Only a full eight characters go on, which the fixed positions below, up to 7, rely on.
    if (record[kField.offset] != kField.capacity) return {CallState::Damaged};
    const std::span<const uint8_t> date = stored_bytes(record, kField);
    if (is(date, "  /  /  ") || is(date, "00/00/00")) return {CallState::Never};
    if (date[2] != '/' || date[5] != '/') return {CallState::Damaged};
    // Year last: "02/14/96" gives 96, 02, 14, so February 14, 1996.
    return calendar_date(two_digits(date, 6), two_digits(date, 0), two_digits(date, 3));
}

}  // namespace kestovan
