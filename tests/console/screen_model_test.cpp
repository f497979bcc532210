#include "console/screen_model.h"

#include <gtest/gtest.h>

#include "console/cp437.h"
#include "console/scripted_console.h"

namespace kestovan {
namespace {

TEST(ScreenModel, WrapsAtTheLastColumnAndScrollsAtTheLastRow) {
    ScriptedConsole console("", 10, 3);
    console.write("0123456789AB");
    EXPECT_EQ(console.row(1), "0123456789");
    EXPECT_EQ(console.row(2), "AB");
    EXPECT_EQ(console.where_x(), 3);
    console.write("\r\nline3\r\nline4");
    EXPECT_EQ(console.rows(), (std::vector<std::string>{"AB", "line3", "line4"}));
    EXPECT_EQ(console.screen().scroll_count(), 1u);
    EXPECT_EQ(console.where_y(), 3);
}

TEST(ScreenModel, BackspaceMovesWithoutErasingAndStopsAtColumnOne) {
    ScriptedConsole console;
    console.write("ab\b\b\bX");
    EXPECT_EQ(console.row(1), "Xb");
    EXPECT_EQ(console.where_x(), 2);
}

TEST(ScreenModel, GotoOutsideTheScreenLeavesTheCursor) {
    ScriptedConsole console("", 80, 25);
    console.goto_xy(14, 3);
    console.goto_xy(81, 3);
    console.goto_xy(1, 0);
    EXPECT_EQ(console.where_x(), 14);
    EXPECT_EQ(console.where_y(), 3);
}

TEST(ScreenModel, ClearUsesTheBackgroundAndHomesTheCursor) {
    ScriptedConsole console;
    console.write("junk");
    console.set_background(1);
    console.clear_screen();
    EXPECT_EQ(console.row(1), "");
    EXPECT_EQ(console.screen().at(80, 25).bg, 1);
    EXPECT_EQ(console.where_x(), 1);
}

TEST(ScreenModel, ResizeKeepsTheCursorsRow) {
    ScreenModel screen(20, 10);
    for (int y = 1; y <= 8; ++y) {
        screen.move_to(1, y);
        screen.put(U'0' + static_cast<char32_t>(y));
    }
    screen.resize(5, 4);
    EXPECT_EQ(screen.row_text(4), "8");
    EXPECT_EQ(screen.row_text(1), "5");
    EXPECT_EQ(screen.y(), 4);
    EXPECT_EQ(screen.x(), 2);
}

TEST(ModelledConsole, DataBytesAreGlyphsAndProgramTextKeepsItsLineBreaks) {
    ScriptedConsole console;
    console.write_glyphs("\x1b\r\n\b\x07\xfe\xc4\x00");
    EXPECT_EQ(console.text_at(1, 1, 8), "←♪◙◘•■─ ");
    EXPECT_EQ(console.where_y(), 1);
    console.write("\r\nX");
    EXPECT_EQ(console.row(2), "X");
}

TEST(Cp437, EveryByteHasOneGlyphThatMapsBack) {
    for (int byte = 1; byte < 256; ++byte) {
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(byte))), byte) << byte;
    }
    EXPECT_EQ(cp437_to_unicode(0xFE), U'■');
    EXPECT_EQ(cp437_to_unicode(0xC4), U'─');
    EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
}

TEST(Cp437, HostTextIsShownOneColumnACharacterWithControlsMadeVisible) {
    const std::vector<std::pair<std::string, std::u32string>> cases{
        {"/tmp/Users.dat", U"/tmp/Users.dat"},
        {"/tmp/Zoë", U"/tmp/Zoë"},
        {"a\x1b[2Jb", U"a\u241b[2Jb"},
        {"a\nb", U"a\u240ab"},
        {"\xff\xc3", U"\uFFFD\uFFFD"},
        {"\xc0\xaf", U"\uFFFD\uFFFD"},   // overlong '/'
        {"中", U"?"},                     // two columns on a terminal
        {"\xc2\x9b", U"?"},               // C1 CSI
    };
    for (const auto& [text, cells] : cases) EXPECT_EQ(host_text_to_cells(text), cells) << text;
}

}  // namespace
}  // namespace kestovan
