/*
 * Renders finished statistics in two ways from the same figures. The text form builds padded label
 * lines, then groups the counts into chart rows that go to the bar chart with a heading. The JSON
 * form joins keys to values that are already valid JSON, so strings are quoted before they are
 * added. Dates, byte totals and ACP names pass through helpers that both forms share. Nothing is
 * kept between calls.
 */
#include "stats/stats_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "output/row_format.h"
#include "stats/bar_chart.h"
#include "text/cp437.h"
#include "text/glyph_encoding.h"

namespace kestovan {

namespace {

// Wide enough for the longest label, "damaged last dates" with 18 characters, and one space.
constexpr size_t kFigureLabelWidth = 19;

// Collects digits from the low end and reverses them: 120 is gathered as "021". The loop body runs
// before its test, so zero gives "0" and not an empty string.
std::string decimal(ByteTotal value) {
    std::string digits;
    do {
        digits += static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    return {digits.rbegin(), digits.rend()};
}

// The remainders hold month and day to two digits, so a date with a four-digit year takes ten
// characters and a NUL; snprintf cuts whatever would pass the 16 bytes.
std::string date_text(const CallDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", date.year, date.month % 100, date.day % 100);
    return text;
}

// An ACP name's bytes as their glyphs: '?' for what a code page 437 terminal
// would not show.
std::string shown_name(std::string_view cp437, bool utf8) {
    std::string shown;
    for (const char c : cp437) append_glyph(cp437_to_unicode(static_cast<uint8_t>(c)), utf8, shown);
    return shown;
}

// Pads the label so that values line up. The min keeps the unsigned subtraction from wrapping: a
// label longer than the column gets no padding.
void append_figure(std::string& out, std::string_view label, std::string_view value) {
    out += "  ";
    out += label;
    out.append(kFigureLabelWidth - std::min(kFigureLabelWidth, label.size()), ' ');
    out += value;
    out += '\n';
}

// An exact count, and beside it, past 9999, the same in units of 1024 as the
// table shows byte counts ("5002947126026 (4.5T)").
std::string byte_total(ByteTotal total) {
    std::string text = decimal(total);
    char compact[32];
    const std::string_view units(compact, static_cast<size_t>(
                                              write_compact_byte_count(compact, static_cast<double>(total)) - compact));
    // A total whose compact form is the same as its digits is shown once, without brackets.
    if (units != text) text += " (" + std::string(units) + ")";
    return text;
}

// The span of years a row of the chart takes: one year, or as few years as
// make at most kMostChartRows rows of the years that have users.
int years_a_row(const std::vector<Counted<int>>& by_year) {
    // Tries the spans from narrow to wide and takes the first that fits. With a span of 5, 1987
    // and 1989 both start at 1985 and share a row, while 1990 opens another. Only neighbours are
    // compared, so by_year must be in order of year or a row would be counted twice.
    for (const int span : {1, 2, 5, 10, 20, 50, 100}) {
        size_t rows = 0;
        std::optional<int> last;
        for (const Counted<int>& year : by_year) {
            const int start = year.key - year.key % span;
            if (last != start) ++rows;
            last = start;
        }
        if (rows <= kMostChartRows) return span;
    }
    // Even centuries make too many rows: the widest span is used all the same, and the chart may
    // pass kMostChartRows.
    return 100;
}

// A row a year ("1990"), or a row a range of years ("1985-1989").
std::vector<ChartRow> year_rows(const std::vector<Counted<int>>& by_year) {
    // The rows are cut by the same rounding that years_a_row counted with; the two must change
    // together.
    const int span = years_a_row(by_year);
    std::vector<ChartRow> rows;
    std::optional<int> last;
    for (const Counted<int>& year : by_year) {
        const int start = year.key - year.key % span;
        // `last` is empty at first, so the first year always opens a row and rows.back() below is
        // never asked of an empty vector.
        if (last != start) {
            const std::string label = span == 1 ? std::to_string(start)
                                                : std::to_string(start) + "-" + std::to_string(start + span - 1);
            rows.push_back({label, label.size(), 0});
        }
        rows.back().count += year.users;
        last = start;
    }
    return rows;
}

// With either end missing there is no range to show.
std::string call_range(const BoardStatistics& statistics) {
    if (!statistics.first_call || !statistics.last_call) return "none";
    return date_text(*statistics.first_call) + " to " + date_text(*statistics.last_call);
}

void append_chart(std::string& out, std::string_view heading, const std::vector<ChartRow>& rows,
                  const StatsLook& look) {
    // Without rows the heading is left out too.
    if (rows.empty()) return;
    out += "  ";
    out += heading;
    out += '\n';
    append_bar_chart(out, rows, look.width, look.bar_cell);
}

// Takes rows from both lists, levels first; the caller chooses the heading by format.
std::vector<ChartRow> level_rows(const BoardStatistics& statistics, bool utf8) {
    std::vector<ChartRow> rows;
    for (const Counted<unsigned>& level : statistics.by_security_level) {
        const std::string label = std::to_string(level.key);
        rows.push_back({label, label.size(), level.users});
    }
    for (const Counted<std::string>& name : statistics.by_acp_name) {
        const std::string label = name.key.empty() ? "\"\"" : shown_name(name.key, utf8);
        // The row's width is counted in code page 437 bytes, one column each, because the UTF-8
        // label can hold more bytes than columns. An empty name is shown as two quotation marks,
        // hence 2.
        rows.push_back({label, std::max<size_t>(name.key.size(), 2 * name.key.empty()), name.users});
    }
    return rows;
}

// UTF-8 text as a JSON string, as the listing writes one.
std::string json_string(std::string_view utf8) {
    std::string quoted;
    append_json_string(quoted, utf8);
    return quoted;
}

// key_of must return finished JSON: a number as its digits, a string already quoted and escaped. A
// size above 1 means a row follows the opening bracket, so a comma is due; no rows give "[]".
template <class Key>
std::string json_rows(std::string_view key_name, const std::vector<Counted<Key>>& rows, const auto& key_of) {
    std::string json = "[";
    for (const Counted<Key>& row : rows) {
        if (json.size() > 1) json += ',';
        json += "{\"" + std::string(key_name) + "\":" + key_of(row.key) + ",\"users\":" + std::to_string(row.users) +
                "}";
    }
    return json + "]";
}

// A missing date is a bare null, not a string.
std::string json_date(const std::optional<CallDate>& date) { return date ? "\"" + date_text(*date) + "\"" : "null"; }

}  // namespace

// Byte 0xDB is code page 437's U+2588, so both terminal forms draw the same block.
std::string_view bar_cell(bool terminal, bool utf8) {
    if (!terminal) return "#";
    return utf8 ? "\u2588" : "\xDB";
}

std::string statistics_text(std::string_view shown_name, std::string_view format_name,
                            const BoardStatistics& statistics, const StatsLook& look) {
    std::string out = std::string(shown_name) + ": " + std::string(format_name) + " users file\n";
    // The users and the deleted ones add up to the records, every one of
    // which the converter converts and counts.
    append_figure(out, "users",
                  std::to_string(statistics.users()) + " and " + std::to_string(statistics.deleted) +
                      " deleted: " + std::to_string(statistics.records) + " in all");
    // Shown only when there is a tail, as damaged dates and left-out counters are only when there
    // are some; the other figures stand even at zero.
    if (statistics.tail_bytes > 0) append_figure(out, "short tail", counted(statistics.tail_bytes, "byte", "bytes"));
    append_figure(out, "last calls", call_range(statistics));
    append_figure(out, "never called", std::to_string(statistics.never_called));
    if (statistics.damaged_dates > 0)
        append_figure(out, "damaged last dates",
                      std::to_string(statistics.damaged_dates) + " (no day of the calendar)");
    append_figure(out, "uploads", std::to_string(statistics.uploads));
    append_figure(out, "downloads", std::to_string(statistics.downloads));
    append_figure(out, "bytes uploaded", byte_total(statistics.upload_bytes));
    append_figure(out, "bytes downloaded", byte_total(statistics.download_bytes));
    if (statistics.byte_counters_left_out > 0)
        append_figure(out, "counters left out",
                      std::to_string(statistics.byte_counters_left_out) + " (no whole number from 0 to 2^53)");
    append_figure(out, "shared handles", std::to_string(statistics.shared_handles));

    append_chart(out, "users by year of their last call", year_rows(statistics.by_year), look);
    // Chart rows beyond the limit are gathered under "other", along with the count of ACP names
    // kept apart in other_acp_names.
    append_chart(out, statistics.zerova() ? "users by ACP name" : "users by security level",
                 largest_rows_and_other(level_rows(statistics, look.utf8), kMostChartRows, "other",
                                        statistics.other_acp_names),
                 look);
    return out;
}

std::string statistics_json(std::string_view name, std::string_view format_name, const BoardStatistics& statistics) {
    const auto number = [](auto value) { return std::to_string(value); };
    std::string json = "{\"file\":" + json_string(name) + ",\"format\":" + json_string(format_name);
    // Writes the comma first, which is right because "file" and "format" are already in the
    // object. The value goes in as it is, so it must be valid JSON.
    const auto add = [&json](std::string_view key, const std::string& value) {
        json += ",\"" + std::string(key) + "\":" + value;
    };
    add("users", number(statistics.users()));
    add("deleted", number(statistics.deleted));
    add("records", number(statistics.records));
    add("tail_bytes", number(statistics.tail_bytes));
    add("first_call", json_date(statistics.first_call));
    add("last_call", json_date(statistics.last_call));
    add("never_called", number(statistics.never_called));
    add("damaged_dates", number(statistics.damaged_dates));
    add("by_year", json_rows("year", statistics.by_year, number));
    // The keys depend on the format: an object has either by_acp_name with other_acp_names, or
    // by_security_level.
    if (statistics.zerova()) {
        add("by_acp_name", json_rows("acp_name", statistics.by_acp_name,
                                     [](const std::string& key) { return json_string(shown_name(key, true)); }));
        add("other_acp_names", number(statistics.other_acp_names));
    } else {
        add("by_security_level", json_rows("security_level", statistics.by_security_level, number));
    }
    add("uploads", number(statistics.uploads));
    add("downloads", number(statistics.downloads));
    // Byte totals are plain digits here, without the 1024-unit form the text puts beside them.
    add("upload_bytes", decimal(statistics.upload_bytes));
    add("download_bytes", decimal(statistics.download_bytes));
    add("byte_counters_left_out", number(statistics.byte_counters_left_out));
    add("shared_handles", number(statistics.shared_handles));
    return json + "}\n";
}

// Shares the "file" key with statistics_json, while "no_users" stands in place of the figures, so
// a script can tell the two objects apart by their keys.
std::string no_users_json(std::string_view name, std::string_view what) {
    return "{\"file\":" + json_string(name) + ",\"no_users\":" + json_string(what) + "}\n";
}

}  // namespace kestovan
