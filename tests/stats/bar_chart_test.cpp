/*
 * Checks the text of bar charts against bar lengths worked out by hand. A table gives counts and a
 * width; each chart is drawn with '#', split into lines and its cells counted, so a bar one cell
 * off fails. A last test compares a whole chart, where the cell and one label take more bytes than
 * columns.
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
        // Bytes equal columns here, as the labels are digits and the cell is '#'.
        const size_t widest = std::max_element(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
                                  return a.size() < b.size();
                              })->size();
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(bar_of(lines[i]), c.bars[i]) << lines[i];
            // A count of 0 draws no bar, and its line must then end at the count, without the gap.
            EXPECT_NE(lines[i].back(), ' ') << lines[i];
        }
        if (c.bars.front() > 0) {
            EXPECT_LE(widest, c.width) << chart;
        }
    }
}

TEST(BarChart, LabelsAndCountsAlignToTheRightAndABarIsItsCellRepeated) {
    // Of 24 columns, 13 go to margin, label, count and gaps, which leaves 11: 12 fills them, 3
    // gives 2.75, so 3, and 6 gives 5.5, so 6. ÄB is three bytes but states 2 columns, so padding
    // by bytes would shift its row.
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
