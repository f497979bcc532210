/*
 * Reads the date digits at each format's own positions and passes year, month and day to one
 * shared check. A pair that is not two digits becomes nullopt and travels on into that check, so
 * neither reader has to test its pairs.
 */
#include "records/call_date.h"

#include <chrono>

namespace kestovan {

namespace {

// Two decimal digits at `at`, or nothing.
std::optional<unsigned> two_digits(std::span<const uint8_t> bytes, size_t at) {
    const auto digit = [](uint8_t byte) { return byte >= '0' && byte <= '9'; };
    if (!digit(bytes[at]) || !digit(bytes[at + 1])) return std::nullopt;
    return static_cast<unsigned>((bytes[at] - '0') * 10 + (bytes[at + 1] - '0'));
}

std::optional<CallDate> calendar_date(std::optional<unsigned> yy, std::optional<unsigned> mm,
                                      std::optional<unsigned> dd) {
    if (!yy || !mm || !dd) return std::nullopt;
    const CallDate date{year_of_two_digits(*yy), *mm, *dd};
    const std::chrono::year_month_day day{std::chrono::year(date.year), std::chrono::month(date.month),
                                          std::chrono::day(date.day)};
    // Rejects a month or day the calendar lacks, leap years considered: 960229 passes, 970229 does
    // not.
    if (!day.ok()) return std::nullopt;
    return date;
}

}  // namespace

std::optional<CallDate> pcboard_last_call(std::span<const uint8_t, pcb::kRecordSize> record) {
    const std::span<const uint8_t> date = std::span<const uint8_t>(record).subspan(pcb::kLastDateOn.offset, 6);
    return calendar_date(two_digits(date, 0), two_digits(date, 2), two_digits(date, 4));
}

std::optional<CallDate> zerova_last_call(std::span<const uint8_t, zerova::kRecordSize> record) {
    constexpr ShortStringField kField = zerova::kLastOnDate;
    // Only a full-length text is accepted, since the fixed positions up to 7 are read below.
    if (record[kField.offset] != kField.capacity) return std::nullopt;
    const std::span<const uint8_t> date = stored_bytes(record, kField);
    if (date[2] != '/' || date[5] != '/') return std::nullopt;
    // For 03/15/96 the year is at 6, the month at 0 and the day at 3.
    return calendar_date(two_digits(date, 6), two_digits(date, 0), two_digits(date, 3));
}

}  // namespace kestovan
