// A bar chart in text: a line per row with its label, its count and a bar
// scaled to the largest row's, the whole within a given width. Pure: the text
// is appended to a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestovan {

struct ChartRow {
    std::string label;     // as shown
    size_t label_columns;  // how many columns it takes
    uint64_t count;
};

// What a chart's lines begin with.
inline constexpr std::string_view kChartIndent = "    ";

// The most rows a chart has: with the figures above it, what a terminal of 25
// rows shows of a chart at once.
inline constexpr size_t kMostChartRows = 20;

// `rows` kept to `most`: the largest of them (the first among equals) in their
// order, and a last row labelled `other` of the rest's count and of
// `other_count` (counted apart, which makes that row whatever the rows).
[[nodiscard]] std::vector<ChartRow> largest_rows_and_other(std::vector<ChartRow> rows, size_t most,
                                                           std::string_view other, uint64_t other_count = 0);

// A bar's cells: the largest row's fills `room`, every other its share to the
// nearest cell, and any count above zero one cell at least.
[[nodiscard]] size_t bar_length(uint64_t count, uint64_t largest, size_t room);

// "    1990   17  ████████" for each row, labels and counts aligned to the
// right, each line ending in LF and no wider than `width` unless its label
// and count alone are; a bar is `cell` repeated (a block character, or '#').
void append_bar_chart(std::string& out, std::span<const ChartRow> rows, size_t width, std::string_view cell);

}  // namespace kestovan
