/*
 * Checks how a table shares out a limited width among its columns. The helper table() runs the
 * steps in the order they depend on: measure every cell, fit the widths, then append the heading
 * and the lines. It also checks on each run that no line exceeds the width or ends in a blank, so
 * the tests only state the expected text.
 */
#include "output/table.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "output/row_format.h"
#include "support/text.h"

namespace kestovan {
namespace {

using testing::character_count;
using testing::lines_of;

const std::vector<Column> kColumns = {
    {"record", "#", CellKind::Number},      {"name", "NAME", CellKind::Text, 4},
    {"city", "CITY", CellKind::Text, 4, 2}, {"bytes", "BYTES", CellKind::ByteCount, 0, 1},
    {"deleted", "DEL", CellKind::Flag},
};

// Byte counts as a RowReader for a table reads them: in units already.
std::string in_units(double bytes) {
    // 123456789 / 1048576 is 117.7, so the cell holds 118M and is measured with 4 characters
    // instead of 9.
    char text[32];
    return std::string(text, write_compact_byte_count(text, bytes));
}

const std::vector<Row> kRows = {
    {"1", "MAXIMILIAN VON HABSBURG-LOTHRINGEN", "WIEN", in_units(123456789), "no"},
    {"12", "MARY", "SPRINGFIELD, IL", "0", "yes"},
};

// The table as the listing makes it: every cell measured, fitted, then written.
std::vector<std::string> table(std::optional<size_t> width, const std::vector<Row>& rows = kRows) {
    // Only cells are measured. The headings come with the columns, and fit must know both before
    // the first line is written.
    Table table(kColumns, TextEncoding::Utf8);
    for (const Row& row : rows)
        for (size_t i = 0; i < row.size(); ++i) table.measure_cell(i, row[i]);
    table.fit(width);
    std::string text;
    table.append_heading(text);
    for (const Row& row : rows) {
        // The views point into row, which outlives the call.
        const std::vector<std::string_view> cells(row.begin(), row.end());
        table.append_line(text, cells);
    }
    const std::vector<std::string> lines = lines_of(text);
    for (const std::string& line : lines) {
        if (width) {
            EXPECT_LE(character_count(line), *width) << line;
        }
        EXPECT_FALSE(line.ends_with(" ")) << line;
    }
    return lines;
}

TEST(Table, WithoutAWidthEveryColumnIsAsWideAsItsWidestCell) {
    // The widths 2, 34, 15, 5 and 3 with four gaps of two make 67. BYTES is wider than its cells
    // and sets its own column.
    EXPECT_EQ(table(std::nullopt), (std::vector<std::string>{
                                       " #  NAME                                CITY             BYTES  DEL",
                                       " 1  MAXIMILIAN VON HABSBURG-LOTHRINGEN  WIEN              118M  no",
                                       "12  MARY                                SPRINGFIELD, IL      0  yes",
                                   }));
}

TEST(Table, HeadingsWiderThanTheirCellsAreCutFirstThenTheWidestTextColumn) {
    // 7 must go. BYTES gives 1, down to the 4 of 118M, and the name gives the other 6, from 34 to
    // 28. DEL stays whole because yes is just as wide.
    const std::vector<std::string> lines = table(60);
    EXPECT_EQ(lines[0], " #  NAME                          CITY             BYT…  DEL");
    EXPECT_EQ(lines[1], " 1  MAXIMILIAN VON HABSBURG-LOT…  WIEN             118M  no");
    EXPECT_EQ(lines[2], "12  MARY                          SPRINGFIELD, IL     0  yes");
}

TEST(Table, WhenBothAreCutTheyEndEquallyWideAndNumbersStayWhole) {
    // 23 columns are left for the two texts. They cannot be halved evenly, so the name gets 11 and
    // the city 12.
    const std::vector<std::string> lines = table(40);
    EXPECT_EQ(lines[1], " 1  MAXIMILIAN…  WIEN          118M  no");
    EXPECT_EQ(lines[2], "12  MARY         SPRINGFIELD…     0  yes");
}

// The mark of the columns left out stands where they would start.
TEST(Table, WhenCutsAreNotEnoughColumnsGiveWayInTheirOrder) {
    // Even with name, city and bytes at 4 the table would need 25, so bytes leaves. The rest takes
    // 19 and the mark with its gap 3, and the one column to spare goes to the city.
    EXPECT_EQ(table(23), (std::vector<std::string>{
                             " #  NAME  CITY   DEL  …",
                             " 1  MAX…  WIEN   no",
                             "12  MARY  SPRI…  yes",
                         }));
    // Keeping the city would need 22, so it leaves too. Name, DEL and the mark fill the 16
    // exactly.
    EXPECT_EQ(table(16), (std::vector<std::string>{
                             " #  NAME  DEL  …",
                             " 1  MAX…  no",
                             "12  MARY  yes",
                         }));
}

TEST(Table, WhatStillDoesNotFitIsCutAtTheWidth) {
    // No column is left to give way, so name and DEL shrink to 2 each, below the widths they kept
    // before, and there is no room for the mark of the columns left out.
    EXPECT_EQ(table(10), (std::vector<std::string>{
                             " #  N…  D…",
                             " 1  M…  no",
                             "12  M…  y…",
                         }));
}

TEST(Table, CutsCountCharactersNotBytes) {
    // The heading of bytes shrinks from 5 to 4 first, then the name goes from 12 characters to 7,
    // the mark included.
    const std::vector<std::string> lines = table(27, {{"1", "ÇÜÉÆÖÑßΣΩ♪♫☺", "←→", "1", "no"}});
    EXPECT_EQ(lines[1], "1  ÇÜÉÆÖÑ…  ←→       1  no");
}

}  // namespace
}  // namespace kestovan
