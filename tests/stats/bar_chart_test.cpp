/*
 * Holds the bar chart functions to exact output. A table of counts and widths is drawn with '#'
 * cells, split into lines and checked bar by bar; one chart of '█' cells is then compared as a
 * whole text. Folding small rows into an "other" row is checked apart from any drawing, on a flat
 * text of labels and counts.
 */
#include "stats/bar_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "support/text.h"

namespace kestovan {
namespace {

using testing::lines_of;

// Counts over the whole line, which gives the bar's length only while labels and counts hold no
// '#'.
size_t bar_of(const std::string& line) { return static_cast<size_t>(std::count(line.begin(), line.end(), '#')); }

struct ChartCase {
    std::string name;
    std::vector<uint64_t> counts;  // labelled 1990, 1991, ...
    size_t width;
    std::vector<size_t> bars;
};

// A label of four columns and counts of up to seven digits: the room for the
// bars is the width less "    1990  " and the count's column and gap.
const std::vector<ChartCase> kCharts = {
    {"one row", {5}, 80, {80 - 13}},
    {"equal rows", {3, 3, 3}, 80, {67, 67, 67}},
    {"halves round to the nearest cell", {4, 2, 1}, 21, {8, 4, 2}},
    {"a row far larger: the others keep a cell", {1000000, 1, 0, 499999}, 80, {61, 1, 0, 30}},
    {"20 columns", {10, 5}, 20, {6, 3}},
    {"200 columns", {10, 5}, 200, {186, 93}},
    {"too narrow for bars", {10, 5}, 12, {0, 0}},
};

TEST(BarChart, BarsScaleToTheLargestRowWithinTheWidth) {
    for (const ChartCase& c : kCharts) {
        SCOPED_TRACE(c.name);
        std::vector<ChartRow> rows;
        for (size_t i = 0; i < c.counts.size(); ++i) rows.push_back({std::to_string(1990 + i), 4, c.counts[i]});
        std::string chart;
        append_bar_chart(chart, rows, c.width, "#");
        const std::vector<std::string> lines = lines_of(chart);
        ASSERT_EQ(lines.size(), c.bars.size()) << chart;
        // Everything drawn here is ASCII, so bytes are columns. The ASSERT above also keeps the
        // range from being empty, when there would be no element to dereference.
        const size_t widest = std::max_element(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
                                  return a.size() < b.size();
                              })->size();
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(bar_of(lines[i]), c.bars[i]) << lines[i];
            // A count of 0 draws no bar, so its line must end at the count and not in the gap
            // after it.
            EXPECT_NE(lines[i].back(), ' ') << lines[i];
        }
        if (c.bars.front() > 0) {
            EXPECT_LE(widest, c.width) << chart;
        }
    }
}

TEST(BarChart, LabelsAndCountsAlignToTheRightAndABarIsItsCellRepeated) {
    // The second field is the label's width in columns: "ÄB" is three bytes in UTF-8 but two
    // columns. Of 24 columns, 4 + 3 + 2 + 2 + 2 go to margin, label, gap, count and gap, leaving
    // 11 for 12 users; 3 gives 2.75, drawn as 3, and 6 gives 5.5, drawn as 6.
    const std::vector<ChartRow> rows = {{"10", 2, 12}, {"110", 3, 3}, {"ÄB", 2, 6}};
    std::string chart;
    append_bar_chart(chart, rows, 24, "█");
    EXPECT_EQ(chart,
              "     10  12  ███████████\n"
              "    110   3  ███\n"
              "     ÄB   6  ██████\n");
}

}  // namespace
}  // namespace kestovan

namespace kestovan {
namespace {

std::string labels_and_counts(const std::vector<ChartRow>& rows) {
    std::string text;
    for (const ChartRow& row : rows) text += row.label + "=" + std::to_string(row.count) + " ";
    return text;
}

// The largest rows stay in their order, the first among equals first; the
// rest, and what was counted apart, are one "other" row at the end.
TEST(BarChart, RowsPastTheMostAreOneOtherRow) {
    const std::vector<ChartRow> rows = {{"10", 2, 5}, {"20", 2, 1}, {"30", 2, 7}, {"40", 2, 1}, {"50", 2, 5}};
    EXPECT_EQ(labels_and_counts(largest_rows_and_other(rows, 5, "other")), "10=5 20=1 30=7 40=1 50=5 ");
    EXPECT_EQ(labels_and_counts(largest_rows_and_other(rows, 4, "other")), "10=5 30=7 50=5 other=2 ");
    // The limit counts the "other" row, so two rows stay: 30, and 10 ahead of 50, its equal. The
    // rest add up to 5 + 1 + 1 = 7.
    EXPECT_EQ(labels_and_counts(largest_rows_and_other(rows, 3, "other")), "10=5 30=7 other=7 ");
    EXPECT_EQ(labels_and_counts(largest_rows_and_other(rows, 5, "other", 9)), "10=5 20=1 30=7 50=5 other=10 ")
        << "counted apart, the other row comes whatever the rows";
}

}  // namespace
}  // namespace kestovan
