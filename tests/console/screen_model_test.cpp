/*
 * Feeds known text to a screen model and compares the rows, the cursor and the recorded changes
 * with values worked out by hand. Some tests go through a ScriptedConsole, whose write acts on
 * control bytes; others call ScreenModel directly, with write_text turning CR and LF into moves.
 * Screen coordinates count from one, while the vectors that rows_of returns count from zero. The
 * resize tests write first, change the size, and often go back to the old size to see what was
 * kept. Tables at the end check the code page 437 and UTF-8 conversions. Each test builds its own
 * objects, so the order of the tests does not matter.
 */
#include "console/screen_model.h"

#include <gtest/gtest.h>

#include <tuple>

#include "support/scripted_console.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace kestovan {
namespace {

TEST(ScreenModel, WrapsAtTheLastColumnAndScrollsAtTheLastRow) {
    ScriptedConsole console("", 10, 3);
    // Ten of the twelve characters fill row 1, and "AB" goes to row 2 with the cursor after it in
    // column 3.
    console.write("0123456789AB");
    EXPECT_EQ(console.row(1), "0123456789");
    EXPECT_EQ(console.row(2), "AB");
    EXPECT_EQ(console.where_x(), 3);
    // The first line break reaches row 3, the last; the second has no row to move to, so the
    // screen scrolls once and the cursor stays on row 3.
    console.write("\r\nline3\r\nline4");
    EXPECT_EQ(console.rows(), (std::vector<std::string>{"AB", "line3", "line4"}));
    EXPECT_EQ(console.screen().scroll_count(), 1u);
    EXPECT_EQ(console.where_y(), 3);
}

TEST(ScreenModel, BackspaceMovesWithoutErasingAndStopsAtColumnOne) {
    ScriptedConsole console;
    // The cursor stands in column 3 after "ab". Two backspaces bring it to column 1 and the third
    // has no effect, so X replaces the a and the b survives.
    console.write("ab\b\b\bX");
    EXPECT_EQ(console.row(1), "Xb");
    EXPECT_EQ(console.where_x(), 2);
}

TEST(ScreenModel, GotoOutsideTheScreenLeavesTheCursor) {
    ScriptedConsole console("", 80, 25);
    console.goto_xy(14, 3);
    // Column 81 is one past the edge, and row 0 is one before the first. Such a move is dropped
    // whole, not clamped: clamping would leave the cursor in column 80 or row 1.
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
    // The far corner was never written to, so its colour shows that the clear paints the whole
    // screen and not just the used cells.
    EXPECT_EQ(console.screen().at(80, 25).bg, 1);
    EXPECT_EQ(console.where_x(), 1);
}

TEST(ScreenModel, ResizeKeepsTheCursorsRow) {
    ScreenModel screen(20, 10);
    for (int y = 1; y <= 8; ++y) {
        screen.move_to(1, y);
        // The digit names the row it was written on, so a row can be recognised after the resize.
        // The put leaves the cursor in column 2.
        screen.put(U'0' + static_cast<char32_t>(y));
    }
    // Only four of the ten rows fit. The cursor's row 8 becomes the last one, which leaves 5 to 8
    // on the screen and pushes 1 to 4 off the top.
    screen.resize(5, 4);
    EXPECT_EQ(screen.row_text(4), "8");
    EXPECT_EQ(screen.row_text(1), "5");
    EXPECT_EQ(screen.y(), 4);
    EXPECT_EQ(screen.x(), 2);
}

// Program text as a console writes it: CR and LF move, the rest are glyphs.
void write_text(ScreenModel& screen, std::string_view text) {
    for (char c : text) {
        if (c == '\r') screen.carriage_return();
        else if (c == '\n')
            screen.line_feed();
        else
            screen.put_cp437(std::string_view(&c, 1));
    }
}

std::vector<std::string> rows_of(const ScreenModel& screen) {
    std::vector<std::string> rows;
    for (int y = 1; y <= screen.rows(); ++y) rows.push_back(screen.row_text(y));
    return rows;
}

// The length counts columns. The glyph takes three bytes in UTF-8, so the string is built by
// appending and not with the one-char fill constructor.
std::string rule(int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += "─";
    return text;
}

// A banner with a separator wider than the window, two answers, and the prompt
// the cursor waits at.
void write_dialogue(ScreenModel& screen) {
    write_text(screen, "Users file converter v1.0\r\n" + std::string(79, '\xc4') + "\r\n\r\n");
    write_text(screen, "Use handle as netmail name [YES]:YES\r\nUse handle as real name [YES]:NO\r\n");
    write_text(screen, "Use seclevl as ACP name [YES]:");
}

TEST(ScreenModel, AWindowMadeTinyAndLargeAgainShowsTheDialogueAsItWas) {
    ScreenModel screen(70, 20);
    write_dialogue(screen);
    const std::vector<std::string> before = rows_of(screen);
    // The 79 glyphs wrap in a 70-column window: 70 on row 2 and 9 on row 3. The later checks
    // depend on this layout, so the test stops here if it differs.
    ASSERT_EQ(before[1], rule(70));
    ASSERT_EQ(before[2], rule(9));
    const int x = screen.x(), y = screen.y();

    // The prompt is 30 characters long, so at three columns it ends in a full row "S]:". The
    // cursor then stands in column 1 of the row below.
    screen.resize(3, 3);
    EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"[YE", "S]:", ""})) << "the prompt's end, the cursor after it";
    EXPECT_EQ(screen.x(), 1);
    EXPECT_EQ(screen.y(), 3);

    screen.resize(70, 20);
    EXPECT_EQ(rows_of(screen), before);
    EXPECT_EQ(screen.x(), x);
    EXPECT_EQ(screen.y(), y);
}

TEST(ScreenModel, WhatScrollsWhileTheWindowIsSmallComesBackInOrder) {
    ScreenModel screen(70, 20);
    write_dialogue(screen);
    screen.resize(12, 2);
    // The answer completes the prompt's line while that line is split over several narrow rows.
    // Widened again, it must be one line ending in "NO", with the 29-character question below it
    // and the cursor in column 30.
    write_text(screen, "NO\r\nEnter default ACP name [NOR]:");
    screen.resize(70, 20);
    const std::vector<std::string> rows = rows_of(screen);
    EXPECT_EQ(rows[0], "Users file converter v1.0");
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 3, rows.begin() + 8),
              (std::vector<std::string>{"", "Use handle as netmail name [YES]:YES", "Use handle as real name [YES]:NO",
                                        "Use seclevl as ACP name [YES]:NO", "Enter default ACP name [NOR]:"}));
    EXPECT_EQ(screen.y(), 8);
    EXPECT_EQ(screen.x(), 30);
}

TEST(ScreenModel, TheCursorKeepsItsPlaceInItsLineAcrossWidths) {
    ScreenModel screen(20, 5);
    write_text(screen, "Enter name: AB");
    // The 14 characters are cut every six columns: "Enter ", "name: " and "AB". The row text
    // leaves out trailing blanks, but they must survive in the model, or the line would come back
    // without its spaces.
    screen.resize(6, 5);
    EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"Enter", "name:", "AB", "", ""}));
    // A wrapped row goes on in the next one. This mark is what tells a split line from two
    // separate lines when the window widens.
    EXPECT_TRUE(screen.wrapped(1));
    EXPECT_FALSE(screen.wrapped(3));
    EXPECT_EQ(screen.x(), 3);
    EXPECT_EQ(screen.y(), 3);
    write_text(screen, "C");
    screen.resize(20, 5);
    EXPECT_EQ(screen.row_text(1), "Enter name: ABC");
    EXPECT_EQ(screen.x(), 16);
    EXPECT_EQ(screen.y(), 1);
}

// The progress line is drawn in place: narrowed, it keeps its one row, cut
// before the new last column, the lines above it reflow as ever; once the
// cursor leaves it, it is text like any other.
TEST(ScreenModel, ALineDrawnInPlaceKeepsOneRowWhenTheWindowNarrows) {
    ScreenModel screen(30, 5);
    write_text(screen, "Press a key to start now\r\n\xfe converting ");
    screen.place_field(14);
    write_text(screen, "JOHN DOE");
    screen.place_field(18);
    write_text(screen, "12800 users");
    // The first line has 24 characters and reflows into 16 and 8. The progress line is cut to 15,
    // which leaves column 16 free for the cursor.
    screen.resize(16, 5);
    EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"Press a key to s", "tart now", "■ converting JO", "", ""}));
    EXPECT_FALSE(screen.wrapped(3));
    EXPECT_EQ(screen.y(), 3);
    EXPECT_EQ(screen.x(), 16);
    screen.place_field(14);
    write_text(screen, "MA");
    EXPECT_EQ(screen.row_text(3), "■ converting MA");

    write_text(screen, "\r\n");
    write_text(screen, "a line of text");
    // At ten columns the three lines need 3, 2 and 2 rows. Seven do not fit in five, so the first
    // two go off the top.
    screen.resize(10, 5);
    EXPECT_EQ(rows_of(screen), (std::vector<std::string>{" now", "■ converti", "ng MA", "a line of", "text"}));
}

TEST(ScreenModel, AClearForgetsWhatASmallerWindowPushedOffTheTop) {
    ScreenModel screen(10, 4);
    write_text(screen, "one\r\ntwo\r\nthree\r\nfour");
    screen.resize(10, 2);
    EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"three", "four"}));
    // Without forgetting the two rows above the window, growing back to four rows would put "one"
    // and "two" above the "x".
    screen.clear();
    write_text(screen, "x");
    screen.resize(10, 4);
    EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"x", "", "", ""}));
}

TEST(ModelledConsole, DataBytesAreGlyphsAndProgramTextKeepsItsLineBreaks) {
    ScriptedConsole console;
    console.write_glyphs("\x1b\r\n\b\x07\xfe\xc4\x00");
    EXPECT_EQ(console.text_at(1, 1, 8), "←♪◙◘•■─ ");
    // The LF among the bytes drew a glyph, so the cursor has not left row 1.
    EXPECT_EQ(console.where_y(), 1);
    console.write("\r\nX");
    EXPECT_EQ(console.row(2), "X");
}

TEST(Cp437, EveryByteHasOneGlyphThatMapsBack) {
    // The round trip starts at 1, so nothing is promised here for byte 0.
    for (int byte = 1; byte < 256; ++byte) {
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(byte))), byte) << byte;
    }
    EXPECT_EQ(cp437_to_unicode(0xFE), U'■');
    EXPECT_EQ(cp437_to_unicode(0xC4), U'─');
    EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
}

TEST(Cp437, HostTextIsShownOneColumnACharacterWithControlsMadeVisible) {
    // Controls become their control pictures, so ESC (0x1B) is U+241B. Each byte of a broken
    // sequence gets its own U+FFFD, while a valid character that cannot be shown in one column
    // becomes a single '?'.
    const std::vector<std::pair<std::string, std::u32string>> cases{
        {"/tmp/Users.dat", U"/tmp/Users.dat"},
        {"/tmp/Zoë", U"/tmp/Zoë"},
        {"a\x1b[2Jb", U"a\u241b[2Jb"},
        {"a\nb", U"a\u240ab"},
        {"\xff\xc3", U"\uFFFD\uFFFD"},
        {"\xc0\xaf", U"\uFFFD\uFFFD"},  // overlong '/'
        {"中", U"?"},                   // two columns on a terminal
        {"\xc2\x9b", U"?"},             // C1 CSI
    };
    for (const auto& [text, cells] : cases) EXPECT_EQ(host_text_to_cells(text), cells) << text;
}

TEST(ScreenModel, AWindowTooLargeToShowFallsBackToTheDefaultInThatDimension) {
    // Each row holds the size asked for, then the size used. The dimensions are judged separately:
    // 20000 by 40 falls back to 80 columns but keeps its 40 rows. The limits themselves are still
    // accepted.
    const std::vector<std::tuple<int, int, int, int>> cases{
        {80, 25, 80, 25},       {kMaxColumns, kMaxRows, kMaxColumns, kMaxRows},
        {65535, 65535, 80, 25}, {20000, 40, 80, 40},
        {132, 20000, 132, 25},  {0, 0, 80, 25},
        {-5, 3, 80, 3},
    };
    for (const auto& [columns, rows, used_columns, used_rows] : cases) {
        ScreenModel screen(columns, rows);
        EXPECT_EQ(screen.columns(), used_columns) << columns << "x" << rows;
        EXPECT_EQ(screen.rows(), used_rows) << columns << "x" << rows;
        screen.resize(columns, rows);
        EXPECT_EQ(screen.columns(), used_columns) << columns << "x" << rows;
    }
}

TEST(ScreenModel, JournalsScrolledRowsAndClearsInOrderOnlyWhenAsked) {
    ScreenModel quiet(10, 2);
    quiet.put_cp437("a\xfe");
    quiet.line_feed();
    // This second line feed scrolls the two-row screen, yet nothing is recorded because the
    // journal was not turned on.
    quiet.line_feed();
    EXPECT_TRUE(quiet.take_changes().empty());

    ScreenModel screen(4, 2);
    screen.journal_changes();
    screen.put_cp437("abcdef");  // wraps onto row 2
    // Hidden before the scroll, so that the change recorded for it can be seen to carry the
    // cursor's state.
    screen.set_cursor_visible(false);
    screen.carriage_return();
    screen.line_feed();  // scrolls "abcd" off
    screen.clear();
    const std::vector<ScreenChange> changes = screen.take_changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, ScreenChange::Kind::Scroll);
    EXPECT_EQ(changes[0].cells[0].ch, U'a');
    EXPECT_EQ(changes[0].cells[3].ch, U'd');
    EXPECT_FALSE(changes[0].cursor_visible);
    EXPECT_EQ(changes[1].kind, ScreenChange::Kind::Clear);
    EXPECT_EQ(changes[1].cells.size(), 8u) << "a clear after a scroll keeps the screen the scroll is drawn from";
    EXPECT_EQ(changes[1].cells[0].ch, U'e');
    EXPECT_TRUE(screen.take_changes().empty());
}

TEST(ScreenModel, JournalsEachRowAsTheCursorLeavesIt) {
    ScreenModel screen(4, 2);
    screen.journal_finished_rows();
    screen.put_cp437("ab");
    // A carriage return stays on the row, so the X replaces the a before the line feed finishes
    // the row as "Xb".
    screen.carriage_return();
    screen.put_cp437("X");
    screen.carriage_return();
    screen.line_feed();
    screen.put_cp437("wxyz");  // a wrap leaves the row too
    EXPECT_EQ(screen.take_finished_rows(), (std::vector<std::string>{"Xb", "wxyz"}));
    EXPECT_TRUE(screen.take_finished_rows().empty());
}

TEST(Utf8Decoder, TellsCharactersFromBrokenSequences) {
    using Step = Utf8Decoder::Step;
    // One step is expected for each byte fed. Interrupted means that a byte which cannot continue
    // the sequence came too early; Invalid means that the sequence had its full length but stands
    // for no permitted code point.
    const std::vector<std::pair<std::string, std::vector<Step>>> cases{
        {"a", {Step::Character}},
        {"\xc3\xa9", {Step::Pending, Step::Character}},
        {"\xe2\x94\x80", {Step::Pending, Step::Pending, Step::Character}},
        {"\xf0\x9f\x98\x80", {Step::Pending, Step::Pending, Step::Pending, Step::Character}},
        {"\x80", {Step::NotALead}},
        {"\xc1", {Step::NotALead}},
        {"\xf5", {Step::NotALead}},
        {"\xc3"
         "a",
         {Step::Pending, Step::Interrupted}},
        {"\xe0\x80\xaf", {Step::Pending, Step::Pending, Step::Invalid}},                       // overlong
        {"\xed\xa0\x80", {Step::Pending, Step::Pending, Step::Invalid}},                       // a surrogate
        {"\xf4\x90\x80\x80", {Step::Pending, Step::Pending, Step::Pending, Step::Invalid}},    // past U+10FFFF
        {"\xc2\x80", {Step::Pending, Step::Character}},                                        // U+0080
        {"\xee\x80\x80", {Step::Pending, Step::Pending, Step::Character}},                     // U+E000
        {"\xf4\x8f\xbf\xbf", {Step::Pending, Step::Pending, Step::Pending, Step::Character}},  // U+10FFFF
        {"\xf0\x8f\xbf\xbf", {Step::Pending, Step::Pending, Step::Pending, Step::Invalid}},    // overlong
    };
    for (const auto& [bytes, steps] : cases) {
        Utf8Decoder decoder;
        std::vector<Step> seen;
        // A plain char may be signed, so the cast keeps bytes from 0x80 up from turning negative.
        for (char c : bytes) seen.push_back(decoder.feed(static_cast<uint8_t>(c)));
        EXPECT_EQ(seen, steps) << bytes;
        // Whatever came before, the decoder is back between characters.
        EXPECT_EQ(decoder.feed('z'), Step::Character) << bytes;
        EXPECT_EQ(decoder.code_point(), U'z') << bytes;
    }
}

}  // namespace
}  // namespace kestovan
