// The ANSI renderer without a terminal: its bytes go through a small
// interpreter of the sequences it lists, and what that shows must be the model.
#include "console/ansi_renderer.h"

#include <gtest/gtest.h>

#include "console/ansi_interpreter.h"
#include "console/screen_mirror.h"

namespace kestovan::testing {
namespace {

// One step of a scripted session. The defaults let a step without arguments be written as
// {Op::Clear}; a and b hold a colour, a position or a size, depending on the kind.
struct Op {
    enum Kind { Write, Goto, Foreground, Background, Hide, Show, Clear, Frame, Resize } kind;
    std::string text = {};
    int a = 0;
    int b = 0;
};

Op write(std::string text) { return {Op::Write, std::move(text)}; }
// Column first, the reverse of the order in the escape sequence.
Op go(int x, int y) { return {Op::Goto, {}, x, y}; }
Op fg(int colour) { return {Op::Foreground, {}, colour}; }
Op bg(int colour) { return {Op::Background, {}, colour}; }
Op resize(int columns, int rows) { return {Op::Resize, {}, columns, rows}; }
// Forces a frame in the middle of a script. Steps with no frame between them reach the renderer
// together, which is how several scrolls in one frame are tested.
const Op kFrame{Op::Frame};

// As a console writes program text: CR, LF and backspace move, the rest are glyphs.
void write_text(ScreenModel& model, std::string_view text) { write_program_text(model, text); }

// Renders a frame, feeds it to the terminal, and says where they disagree ("" if nowhere).
std::string frame(ScreenModel& model, AnsiRenderer& renderer, AnsiInterpreter& terminal, bool utf8 = true) {
    // Both calls write to one string that is fed in one go, because feed() refuses an escape
    // sequence cut between two calls.
    std::string out;
    renderer.draw_changes(model, model.take_changes(), out);
    renderer.draw(model, out);
    if (!terminal.feed(out)) return "the terminal refused the output: " + terminal.error();
    return difference(terminal, model, utf8);
}

// A model, its renderer and the terminal that reads the output, kept in step by run(). With
// terminal_rows at 0 the terminal is as tall as the model and the renderer's last argument is
// true; any other value gives the terminal its own height and passes false.
struct Session {
    Session(int columns, int rows, int terminal_rows = 0, bool utf8 = true)
        : model(columns, rows),
          renderer(columns, rows, utf8, terminal_rows == 0),
          terminal(columns, terminal_rows == 0 ? rows : terminal_rows, utf8),
          utf8(utf8) {
        // Turned on before the first step, since each frame hands take_changes() to the renderer.
        model.journal_changes();
    }

    // Carries out the steps in order and returns the first disagreement, or "" if there is none. A
    // last frame is drawn after the steps, so a script needs no kFrame at its end.
    std::string run(const std::vector<Op>& ops) {
        for (const Op& op : ops) {
            switch (op.kind) {
                case Op::Write: write_text(model, op.text); break;
                case Op::Goto: model.move_to(op.a, op.b); break;
                case Op::Foreground: model.set_foreground(static_cast<uint8_t>(op.a)); break;
                case Op::Background: model.set_background(static_cast<uint8_t>(op.a)); break;
                case Op::Hide: model.set_cursor_visible(false); break;
                case Op::Show: model.set_cursor_visible(true); break;
                case Op::Clear: model.clear(); break;
                case Op::Frame:
                    if (std::string problem = frame(model, renderer, terminal, utf8); !problem.empty()) return problem;
                    break;
                case Op::Resize: {  // as the console does: what happened at the old size is drawn first
                    if (std::string problem = frame(model, renderer, terminal, utf8); !problem.empty()) return problem;
                    model.resize(op.a, op.b);
                    terminal.resize(op.a, op.b);
                    std::string out;
                    // The terminal has kept its own top-left corner, which need not be what the
                    // model kept, so the screen is drawn anew. The comparison waits for the next
                    // frame.
                    renderer.start_over(model, true, out);
                    if (!terminal.feed(out)) return terminal.error();
                }
            }
        }
        return frame(model, renderer, terminal, utf8);
    }

    ScreenModel model;
    AnsiRenderer renderer;
    AnsiInterpreter terminal;
    bool utf8;
};

TEST(AnsiRenderer, TheTerminalShowsWhatTheModelHolds) {
    struct Case {
        const char* name;
        int columns;
        int rows;
        std::vector<Op> ops;
        std::vector<std::string> scrollback;
    };
    // The scrollback lists follow from the sizes: six lines on two rows push out four, and
    // "abcdefghijk" on 5 columns fills two rows before 'k' pushes out "abcde". In the resize case
    // "two" is expected, not "one": after the shrink to three rows the model's top row is "two",
    // and "five" scrolls it off. "one" must not enter the scrollback through the redraw.
    const std::vector<Case> cases{
        {"colours", 40, 5, {fg(15), write("Prompt:"), fg(9), write("YES\r\n"), fg(7), write("x")}, {}},
        {"wrap at the last column", 10, 3, {write("0123456789AB")}, {}},
        {"rows scrolled between frames", 10, 3, {write("a\r\nb\r\nc\r\nd\r\ne")}, {"a", "b"}},
        {"a frame after every scroll",
         10,
         3,
         {write("a\r\nb\r\nc"), kFrame, write("\r\nd"), kFrame, write("\r\ne"), kFrame},
         {"a", "b"}},
        {"more scrolls than rows", 6, 2, {write("1\r\n2\r\n3\r\n4\r\n5\r\n6")}, {"1", "2", "3", "4"}},
        {"a wrap on the last row scrolls", 5, 2, {write("abcdefghijk")}, {"abcde"}},
        {"a name overwritten in place",
         30,
         2,
         {write("x: JOHN DOE"), kFrame, go(4, 1), write("MARY    "), kFrame, go(4, 1), write("ZO")},
         {}},
        {"a clear after scrolls in one frame", 10, 3, {write("a\r\nb\r\nc\r\nd"), {Op::Clear}, write("x")}, {"a"}},
        {"rows changed after they scrolled up", 10, 3, {write("a\r\nb\r\nc\r\nd"), go(1, 1), write("B")}, {"a"}},
        {"backspace and the hidden cursor", 20, 3, {write("abc\b\bX"), {Op::Hide}, kFrame, {Op::Show}}, {}},
        {"a background colour cleared", 20, 3, {bg(1), {Op::Clear}, fg(14), write("blue")}, {}},
        {"colours kept apart from blanks", 20, 3, {fg(9), write("a   b"), fg(15), go(2, 1), write("  ")}, {}},
        {"resized smaller and larger",
         20,
         5,
         {write("one\r\ntwo\r\nthree\r\nfour"), kFrame, resize(10, 3), kFrame, write("\r\nfive"), resize(30, 6)},
         {"two"}},
        {"glyphs of code page 437", 20, 2, {write("\xfe \xc4\xc4 \x1b\x01")}, {}},
    };
    for (const Case& c : cases) {
        Session session(c.columns, c.rows);
        EXPECT_EQ(session.run(c.ops), "") << c.name;
        // difference() sees only the visible screen. A renderer that repainted the rows instead of
        // scrolling them would pass the check above and fail here.
        EXPECT_EQ(session.terminal.scrollback(), c.scrollback) << c.name;
    }
}

TEST(AnsiRenderer, AFrameWithNothingNewWritesNothing) {
    // run() ends with a frame, so the terminal is already up to date when the renderer is called
    // again.
    Session session(20, 3);
    ASSERT_EQ(session.run({write("\xfe converting "), go(14, 1), write("JOHN")}), "");
    std::string out;
    session.renderer.draw_changes(session.model, session.model.take_changes(), out);
    session.renderer.draw(session.model, out);
    EXPECT_EQ(out, "");
}

TEST(AnsiRenderer, OnlyTheChangedCellsAreDrawnAgain) {
    Session session(40, 3);
    ASSERT_EQ(session.run({write("\xfe converting "), go(14, 1), write("JOHN DOE")}), "");
    session.model.move_to(14, 1);
    write_text(session.model, "JOAN DOE");
    std::string out;
    session.renderer.draw(session.model, out);
    // "JOHN" starts at column 14, so its 'H' is at column 16 and is the only cell that differs.
    // Writing 'A' leaves the terminal's cursor at 17, and the second move takes it to 22, where
    // the model's stands after eight characters.
    EXPECT_EQ(out, "\x1b[1;16HA\x1b[1;22H");
}

// A window taller than the model holds (a huge one, capped) does not scroll
// with it: the rows are drawn again where they stand.
TEST(AnsiRenderer, ATallerTerminalGetsItsRowsRedrawnInsteadOfScrolled) {
    // Three model rows on a terminal of eight: a line feed on row 3 would only step down to row 4,
    // not scroll.
    Session session(10, 3, 8);
    EXPECT_EQ(session.run({write("a\r\nb\r\nc\r\nd"), kFrame, write("\r\ne")}), "");
    EXPECT_TRUE(session.terminal.scrollback().empty());
    // difference() stops at the model's third row, so the rows below need their own check that
    // nothing spilled into them.
    for (int y = 4; y <= 8; ++y) EXPECT_EQ(session.terminal.row_text(y), "") << y;
}

TEST(AnsiRenderer, ACodePage437TerminalGetsTheBytesAndNoControls) {
    Session session(20, 2, 0, false);
    // A raw ESC would make the terminal refuse the output, and a raw 0x9B would show as a glyph
    // where difference() wants '?'.
    EXPECT_EQ(session.run({write("\xfe \xc4\x8e\x1b\x9b")}), "");
    std::string out;
    AnsiRenderer renderer(20, 2, false, true);
    ScreenModel model(20, 2);
    // The literal is split because a hex escape takes in every hex digit that follows, and 'A' is
    // one: "\x9bA" would be read as a single escape.
    model.put_cp437(
        "\xfe\x1b\x9b"
        "A");
    renderer.draw(model, out);
    // Searches the raw bytes, as sequences for position and colour may stand around the text.
    EXPECT_NE(out.find("\xfe??A"), std::string::npos) << "ESC and CSI as glyphs must never reach the terminal raw";
}

}  // namespace
}  // namespace kestovan::testing
