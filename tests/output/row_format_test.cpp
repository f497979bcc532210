#include "output/row_format.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/text.h"

namespace kestovan {
namespace {

using testing::character_count;
using testing::lines_of;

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

TEST(JsonLine, EscapesQuotesBackslashesAndControlsAndTypesTheValues) {
    const Row row = {"7", "A\"B\\C/D", "\x01\x1f\n\t\x7f", "1.5e+300", "yes"};
    EXPECT_EQ(json_line(kColumns, row),
              "{\"record\":7,\"name\":\"A\\\"B\\\\C/D\",\"city\":\"\\u0001\\u001f\\u000a\\u0009\x7f\","
              "\"bytes\":1.5e+300,\"deleted\":true}\n");
}

TEST(JsonLine, NumbersThatAreNotFiniteBecomeNull) {
    for (const std::string number : {"inf", "-inf", "nan", "-nan", ""}) {
        const Row row = {"1", "", "", number, "no"};
        EXPECT_NE(json_line(kColumns, row).find("\"bytes\":null,\"deleted\":false}"), std::string::npos) << number;
    }
}

const std::vector<Row> kRows = {
    {"1", "MAXIMILIAN VON HABSBURG-LOTHRINGEN", "WIEN", "123456789", "no"},
    {"12", "MARY", "SPRINGFIELD, IL", "0", "yes"},
};

std::vector<std::string> table(std::optional<size_t> width, const std::vector<Row>& rows = kRows) {
    const std::vector<std::string> lines = lines_of(table_text(kColumns, rows, width));
    for (const std::string& line : lines) {
        if (width) {
            EXPECT_LE(character_count(line), *width) << line;
        }
        EXPECT_FALSE(line.ends_with(" ")) << line;
    }
    return lines;
}

TEST(Table, WithoutAWidthEveryColumnIsAsWideAsItsWidestCell) {
    EXPECT_EQ(table(std::nullopt), (std::vector<std::string>{
                                       " #  NAME                                CITY             BYTES  DEL",
                                       " 1  MAXIMILIAN VON HABSBURG-LOTHRINGEN  WIEN              118M  no",
                                       "12  MARY                                SPRINGFIELD, IL      0  yes",
                                   }));
}

TEST(Table, ByteCountsAboveFourDigitsComeInUnitsOf1024) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"9999", "9999"},       {"10000", "9.8K"},         {"1048576", "1.0M"},
        {"48842562", "46.6M"},  {"1073741824000", "1.0T"}, {"1022976", "999K"},
        {"-20000", "-19.5K"},   {"1e+300", "1e+300"},      {"nan", "nan"},
        {"7.5e-30", "7.5e-30"},
    };
    for (const auto& [count, shown] : cases) {
        const std::vector<std::string> lines = table(std::nullopt, {{"1", "A", "B", count, "no"}});
        EXPECT_TRUE(lines[1].ends_with("  " + shown + "  no")) << lines[1];
    }
}

TEST(Table, TheWidestTextColumnIsCutFirst) {
    const std::vector<std::string> lines = table(60);
    EXPECT_EQ(lines[1], " 1  MAXIMILIAN VON HABSBURG-LO…  WIEN              118M  no");
    EXPECT_EQ(lines[2], "12  MARY                         SPRINGFIELD, IL      0  yes");
}

TEST(Table, WhenBothAreCutTheyEndEquallyWideAndNumbersStayWhole) {
    const std::vector<std::string> lines = table(40);
    EXPECT_EQ(lines[1], " 1  MAXIMILIAN…  WIEN          118M  no");
    EXPECT_EQ(lines[2], "12  MARY         SPRINGFIEL…      0  yes");
}

TEST(Table, WhenCutsAreNotEnoughColumnsGiveWayInTheirOrder) {
    EXPECT_EQ(table(25), (std::vector<std::string>{
                             " #  NAME   CITY    DEL  …",
                             " 1  MAXI…  WIEN    no",
                             "12  MARY   SPRIN…  yes",
                         }));
    EXPECT_EQ(table(16), (std::vector<std::string>{
                             " #  NAME  DEL  …",
                             " 1  MAX…  no",
                             "12  MARY  yes",
                         }));
}

TEST(Table, WhatStillDoesNotFitIsCutAtTheWidth) {
    EXPECT_EQ(table(10), (std::vector<std::string>{
                             " #  NAME …",
                             " 1  MAX… …",
                             "12  MARY …",
                         }));
}

TEST(Table, CutsCountCharactersNotBytes) {
    const std::vector<std::string> lines = table(27, {{"1", "ÇÜÉÆÖÑßΣΩ♪♫☺", "←→", "1", "no"}});
    EXPECT_EQ(lines[1], "1  ÇÜÉÆÖ…  ←→        1  no");
}

}  // namespace
}  // namespace kestovan
