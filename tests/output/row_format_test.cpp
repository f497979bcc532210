/*
 * Checks the writers that turn a cell into its CSV, JSON or compact byte count form directly in a
 * character buffer. Two helpers build whole lines the way a caller must: write the cell, let the
 * finishing call rework it in place, and take the text up to the moved end pointer. The tests
 * compare these lines with the exact bytes expected.
 */
#include "output/row_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace kestovan {
namespace {

// A row as the lister writes it: each cell written where the line stands,
// then made a CSV field or a JSON value in place.
std::string csv_line(std::span<const Column> columns, const Row& row) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
        std::vector<char> room(kJsonEscapeGrowth * row[i].size() + 8);
        char* at = std::copy(row[i].begin(), row[i].end(), room.data());
        // The call moves at to the new end. Quotes it adds are only seen because the next line
        // reads up to that pointer.
        finish_csv_field(room.data(), at, columns[i]);
        line += (i > 0 ? "," : "") + std::string(room.data(), at);
    }
    return line + "\r\n";
}

std::string json_line(std::span<const Column> columns, const Row& row) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
        std::vector<char> room(kJsonEscapeGrowth * row[i].size() + 8);
        char* at = room.data();
        begin_json_value(at, columns[i]);
        // Taken after begin_json_value has moved at, so that whatever it wrote in front is not
        // treated as part of the cell and escaped.
        char* start = at;
        at = std::copy(row[i].begin(), row[i].end(), at);
        finish_json_value(start, at, columns[i]);
        // The key of the first column also brings the opening brace, which is why it must know
        // that it is first. The closing brace is added after the loop.
        line += json_key(columns[i], i == 0) + std::string(room.data(), at);
    }
    return line + "}\n";
}

const std::vector<Column> kTextColumns = {{"a", "A", CellKind::Text}, {"b", "B", CellKind::Text}};

TEST(CsvLine, QuotesOnlyWhatRfc4180Needs) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"", ""},
        {" spaced ", " spaced "},
        {"JOHN, DOE", "\"JOHN, DOE\""},
        {"SAY \"HI\"", "\"SAY \"\"HI\"\"\""},
        {"\"", "\"\"\"\""},
        {"TWO\nLINES", "\"TWO\nLINES\""},
        {"CR\rHERE", "\"CR\rHERE\""},
        {"BACK\\SLASH", "BACK\\SLASH"},
        {"Çüé ← ♪", "Çüé ← ♪"},
    };
    for (const auto& [field, expected] : cases) {
        const Row row = {field, "x"};
        EXPECT_EQ(csv_line(kTextColumns, row), expected + ",x\r\n") << field;
    }
}

const std::vector<Column> kColumns = {
    {"record", "#", CellKind::Number},      {"name", "NAME", CellKind::Text, 4},
    {"city", "CITY", CellKind::Text, 4, 2}, {"bytes", "BYTES", CellKind::ByteCount, 0, 1},
    {"deleted", "DEL", CellKind::Flag},
};

TEST(CsvHeader, NamesTheKeys) { EXPECT_EQ(csv_header(kColumns), "record,name,city,bytes,deleted\r\n"); }

TEST(ByteCounts, AboveFourDigitsTheyComeInUnitsOf1024) {
    // 10000 / 1024 is 9.77, shown as 9.8K, and a value of three whole digits drops its decimal, as
    // in 999K. 1073741824000 would be 1000 in G, four digits, so it moves on to 1.0T. Fractions
    // and huge values are rounded to at most 8 characters, and a minus sign costs a digit:
    // 7.89e-30 but -7.9e-30.
    const std::vector<std::pair<double, std::string>> cases = {
        {9999, "9999"},
        {10000, "9.8K"},
        {1048576, "1.0M"},
        {48842562, "46.6M"},
        {1073741824000, "1.0T"},
        {1022976, "999K"},
        {-20000, "-19.5K"},
        {1e300, "1e+300"},
        {7.5e-30, "7.5e-30"},
        {std::nan(""), "nan"},
        {7.89479619656483e-30, "7.89e-30"},
        {-7.89479619656483e-30, "-7.9e-30"},
        {1.23456789e25, "1.23e+25"},
        {-1.5e-300, "-2e-300"},
        {0.5, "0.5"},
        {1234.5678, "1234.568"},
    };
    for (const auto& [count, shown] : cases) {
        char text[32];
        // The function returns the end of what it wrote, and the string is built from that range,
        // so no terminating zero is needed.
        EXPECT_EQ(std::string(text, write_compact_byte_count(text, count)), shown) << count;
    }
}

TEST(JsonLine, EscapesQuotesBackslashesAndControlsAndTypesTheValues) {
    const Row row = {"7", "A\"B\\C/D", "\x01\x1f\n\t\x7f", "1.5e+300", "yes"};
    EXPECT_EQ(json_line(kColumns, row),
              "{\"record\":7,\"name\":\"A\\\"B\\\\C/D\",\"city\":\"\\u0001\\u001f\\u000a\\u0009\x7f\","
              "\"bytes\":1.5e+300,\"deleted\":true}\n");
}

TEST(CsvLine, ATextASpreadsheetWouldTakeForAFormulaIsGuarded) {
    for (const std::string text : {"=SUM(A1)", "+1", "-1", "@A", "\tX"}) {
        const Row row = {text, "x"};
        // Both beginnings are accepted because a guarded field may stand in quotes as well. The
        // apostrophe must then come inside them, as the first character of the content.
        EXPECT_TRUE(csv_line(kTextColumns, row).starts_with("\"'") || csv_line(kTextColumns, row).starts_with("'"))
            << text;
    }
}

TEST(JsonLine, NumbersThatAreNotFiniteBecomeNull) {
    for (const std::string number : {"inf", "-inf", "nan", "-nan", ""}) {
        const Row row = {"1", "", "", number, "no"};
        EXPECT_NE(json_line(kColumns, row).find("\"bytes\":null,\"deleted\":false}"), std::string::npos) << number;
    }
}

}  // namespace
}  // namespace kestovan
