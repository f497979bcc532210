/*
 * Checks the text forms of a row: a CSV line, a JSON object on a line, and a table fitted to a
 * width. Rows are plain strings matched to kColumns by position, and the kind of the column
 * decides how a cell is written. The table tests share kRows and narrow the width step by step, so
 * their expected lines show the order in which room is taken away.
 */
#include "listing/row_format.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kestovan {
namespace {

// A comma, a quote, CR or LF puts a field in quotes, and a quote inside is doubled: a lone quote
// becomes four. Spaces and backslashes need nothing. The second field x shows that the separator
// stays outside the quotes.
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
        const std::vector<std::string> fields = {field, "x"};
        EXPECT_EQ(csv_line(fields), expected + ",x\r\n") << field;
    }
}

const std::vector<Column> kColumns = {
    {"record", "#", CellKind::Number},
    {"name", "NAME", CellKind::Text},
    {"city", "CITY", CellKind::Text},
    {"bytes", "BYTES", CellKind::Number},
    {"deleted", "DEL", CellKind::Flag},
};

TEST(CsvHeader, NamesTheKeys) { EXPECT_EQ(csv_header(kColumns), "record,name,city,bytes,deleted\r\n"); }

TEST(JsonLine, EscapesQuotesBackslashesAndControlsAndTypesTheValues) {
    // 0x7F is expected back raw, since JSON demands escapes only below 0x20. The number is copied
    // as it is spelled, and yes becomes true.
    const Row row = {"7", "A\"B\\C/D", "\x01\x1f\n\t\x7f", "1.5e+300", "yes"};
    EXPECT_EQ(json_line(kColumns, row),
              "{\"record\":7,\"name\":\"A\\\"B\\\\C/D\",\"city\":\"\\u0001\\u001f\\u000a\\u0009\x7f\","
              "\"bytes\":1.5e+300,\"deleted\":true}\n");
}

TEST(JsonLine, NumbersThatAreNotFiniteBecomeNull) {
    // JSON has no spelling for infinity or NaN. An empty number becomes null too, as nothing after
    // the colon would break the object.
    for (const std::string number : {"inf", "-inf", "nan", "-nan", ""}) {
        const Row row = {"1", "", "", number, "no"};
        EXPECT_NE(json_line(kColumns, row).find("\"bytes\":null,\"deleted\":false}"), std::string::npos) << number;
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Continuation bytes, 10xxxxxx, are left out, so the three bytes of … count as one column.
size_t columns_of(const std::string& utf8) {
    size_t n = 0;
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

const std::vector<Row> kRows = {
    {"1", "MAXIMILIAN VON HABSBURG-LOTHRINGEN", "WIEN", "123456789", "no"},
    {"12", "MARY", "SPRINGFIELD, IL", "0", "yes"},
};

TEST(Table, WithoutAWidthEveryColumnIsAsWideAsItsWidestCell) {
    // The widths are 2, 34, 15, 9 and 3, which with four gaps of two makes 71.
    const std::vector<std::string> lines = lines_of(table_text(kColumns, kRows, std::nullopt));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], " #  NAME                                CITY                 BYTES  DEL");
    EXPECT_EQ(lines[1], " 1  MAXIMILIAN VON HABSBURG-LOTHRINGEN  WIEN             123456789  no");
    EXPECT_EQ(lines[2], "12  MARY                                SPRINGFIELD, IL          0  yes");
}

TEST(Table, TheWidestTextColumnIsCutFirst) {
    // 71 - 60 leaves 11 to save, all taken from the name: 34 becomes 23, the mark included.
    const std::vector<std::string> lines = lines_of(table_text(kColumns, kRows, 60));
    for (const std::string& line : lines) EXPECT_LE(columns_of(line), 60u) << line;
    EXPECT_EQ(lines[1], " 1  MAXIMILIAN VON HABSBUR…  WIEN             123456789  no");
    EXPECT_EQ(lines[2], "12  MARY                     SPRINGFIELD, IL          0  yes");
}

TEST(Table, WhenBothAreCutTheyEndEquallyWideAndNumbersStayWhole) {
    // Gaps and the columns that are not text take 22 of the 40, which leaves 18, or 9 for each
    // text column.
    const std::vector<std::string> lines = lines_of(table_text(kColumns, kRows, 40));
    for (const std::string& line : lines) EXPECT_LE(columns_of(line), 40u) << line;
    EXPECT_EQ(lines[1], " 1  MAXIMILI…  WIEN       123456789  no");
    EXPECT_EQ(lines[2], "12  MARY       SPRINGFI…          0  yes");
}

TEST(Table, TooNarrowATerminalCutsTextToAFewCharactersThenTheLines) {
    // With both texts at 4 the full width is 30. This line still fits in 29 because its last cell,
    // no, is not padded to the width of DEL.
    EXPECT_EQ(lines_of(table_text(kColumns, kRows, 29))[1], " 1  MAX…  WIEN  123456789  no");
    // Texts stay at 4, so the finished line is cut at 20 instead: 19 characters and the mark, even
    // through a number.
    const std::vector<std::string> lines = lines_of(table_text(kColumns, kRows, 20));
    EXPECT_EQ(lines[0], " #  NAME  CITY     …");
    EXPECT_EQ(lines[1], " 1  MAX…  WIEN  123…");
    EXPECT_EQ(lines[2], "12  MARY  SPR…     …");
}

TEST(Table, CutsCountCharactersNotBytes) {
    // The heads set the widths of city, bytes and deleted here, which makes 33 in all. The name
    // gives up 3 of its 12 characters.
    const std::vector<Row> rows = {{"1", "ÇÜÉÆÖÑßΣΩ♪♫☺", "←→", "1", "no"}};
    const std::vector<std::string> lines = lines_of(table_text(kColumns, rows, 30));
    for (const std::string& line : lines) EXPECT_LE(columns_of(line), 30u) << line;
    EXPECT_EQ(lines[1], "1  ÇÜÉÆÖÑßΣ…  ←→        1  no");
}

}  // namespace
}  // namespace kestovan
