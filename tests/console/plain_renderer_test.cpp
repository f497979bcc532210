#include "console/plain_renderer.h"

#include <gtest/gtest.h>

#include "console/screen_mirror.h"

namespace kestovan {
namespace {

// A model that journals its finished rows, written to as a console writes program text.
struct Transcript {
    explicit Transcript(PlainReader reader = PlainReader::Watched, bool utf8 = true) : renderer(reader, utf8) {
        model.journal_finished_rows();
    }

    void write(std::string_view text) {
        write_program_text(model, text);
        renderer.finish_rows(model.take_finished_rows(), out);
    }
    // A key asked for that was typed ahead: nobody waits for it.
    void take_typed_key() { renderer.key_asked(model); }
    void await_key() {
        renderer.key_asked(model);
        renderer.show_prompt(model, out);
    }

    // The program's field at column x of the row, as the progress line places it.
    void place(int x, std::string_view text) {
        model.place_field(x);
        write(text);
    }
    void present() { renderer.show_row_so_far(model, out); }
    void a_second_passed() { renderer.show_row_as_line(model, out); }

    ScreenModel model{80, 25};
    PlainRenderer renderer;
    std::string out;
};

TEST(PlainRenderer, ARowGoesOutAsItFinallyStandsWhenTheCursorLeavesIt) {
    Transcript t;
    t.write("\xfe converting ");
    t.write("JOHN\r");
    t.write("\xfe converting MARY");
    EXPECT_EQ(t.out, "");
    t.write("\r\n");
    EXPECT_EQ(t.out, "■ converting MARY\n");
}

// A log followed live (`| tee`, a pipe) shows a status line as it starts, and
// a long run's progress line once a second, each a line of its own; the line
// the run ends with goes out once. A transcript waits for finished rows.
TEST(PlainRenderer, ALiveReaderGetsStatusLinesAsTheyStartAndTheProgressLineAsLines) {
    for (const PlainReader reader : {PlainReader::Watched, PlainReader::Echoed, PlainReader::Record}) {
        SCOPED_TRACE(static_cast<int>(reader));
        const bool live = reader != PlainReader::Record;
        Transcript t(reader);
        t.write("\xfe securing the space for USERS.DAT");
        t.present();
        t.present();
        EXPECT_EQ(t.out, live ? "■ securing the space for USERS.DAT" : "");
        t.write("\r\n\xfe converting ");
        t.present();
        t.place(14, "JOHN       ");
        t.a_second_passed();
        t.place(14, "MARY       ");
        t.place(26, "1024 users");
        t.present();  // in place: only as lines
        t.a_second_passed();
        t.a_second_passed();  // the same line again: not again
        t.place(14, "PETER PAN  ");
        t.place(26, "2048 users");
        t.write("\r\n\xfe done.\r\n");
        EXPECT_EQ(t.out, live ? "■ securing the space for USERS.DAT\n"
                                "■ converting JOHN\n"
                                "■ converting MARY        1024 users\n"
                                "■ converting PETER PAN   2048 users\n"
                                "■ done.\n"
                              : "■ securing the space for USERS.DAT\n"
                                "■ converting PETER PAN   2048 users\n"
                                "■ done.\n");
        Transcript stalled(reader);
        stalled.write("\xfe converting ");
        stalled.place(14, "JOHN       ");
        stalled.present();  // before its fields only
        EXPECT_EQ(stalled.out, live ? "■ converting" : "");
        stalled.a_second_passed();
        stalled.write("\r\n");
        EXPECT_EQ(stalled.out, "■ converting JOHN\n") << "the last line stands once";
        Transcript blank(reader);  // a user without a name
        blank.write("\xfe converting ");
        blank.place(14, "           ");
        blank.present();
        blank.write("\r\n");
        EXPECT_EQ(blank.out, "■ converting\n");
    }
}

TEST(PlainRenderer, APromptGoesOutOnceBeforeItsAnswerIsAwaited) {
    Transcript t;
    t.write("Use handle as netmail name [YES]:");
    t.await_key();
    t.await_key();
    EXPECT_EQ(t.out, "Use handle as netmail name [YES]:");
    t.write("YES\r\n");
    EXPECT_EQ(t.out, "Use handle as netmail name [YES]:YES\n");
}

TEST(PlainRenderer, APromptRewrittenAfterItWentOutIsShownAgain) {
    Transcript t;
    t.write("Q1:");
    t.await_key();
    t.write("\rQ2:A\r\n");
    EXPECT_EQ(t.out, "Q1:\nQ2:A\n");
}

TEST(PlainRenderer, OnATerminalTypingIsEchoedAndRubbedOut) {
    Transcript t(PlainReader::Echoed);
    t.write("Name:");
    t.await_key();
    t.write("ab");
    t.await_key();
    t.write("\b \b");
    t.await_key();
    t.write("\x82");  // é: one character, rubbed out as one
    t.await_key();
    t.write("\b \b");
    t.await_key();
    EXPECT_EQ(t.out, "Name:ab\b \bé\b \b");
    t.write("c\r\n");
    EXPECT_EQ(t.out, "Name:ab\b \bé\b \bc\n");
}

TEST(PlainRenderer, WithoutEchoTypingWaitsForTheEndOfTheRow) {
    Transcript t(PlainReader::Watched);
    t.write("Name:");
    t.await_key();
    t.write("ab");
    t.await_key();
    EXPECT_EQ(t.out, "Name:");
}

// Keys typed ahead of a question are on its row when its answer is first awaited;
// refused, rubbed out or corrected, they must not stand in the text.
TEST(PlainRenderer, WhatWasTypedAheadAndCorrectedNeverStandsInTheText) {
    struct Case {
        const char* name;
        PlainReader reader;
        std::string before_the_answer, whole;
    };
    const std::vector<Case> cases{
        {"a transcript", PlainReader::Record, "", "Enter default menuset [1]:5\n"},
        {"a pipe", PlainReader::Watched, "Enter default menuset [1]:", "Enter default menuset [1]:5\n"},
        {"a dumb terminal", PlainReader::Echoed, "Enter default menuset [1]:999",
         "Enter default menuset [1]:999\b \b\b \b\b \b5\n"},
    };
    for (const Case& c : cases) {
        Transcript t(c.reader);
        t.write("Enter default menuset [1]:");
        for (int key = 0; key < 3; ++key) {
            t.take_typed_key();
            t.write("9");
        }
        t.await_key();
        EXPECT_EQ(t.out, c.before_the_answer) << c.name;
        t.write("\b\b\b   \b\b\b");  // refused and erased; then 5 and Enter come typed ahead
        t.take_typed_key();
        t.write("5");
        t.take_typed_key();
        t.write("\b \b5\r\n");
        EXPECT_EQ(t.out, c.whole) << c.name;
    }
}

TEST(PlainRenderer, ATextRubbedOutBeforeItsRowEndsIsWrittenAsItStands) {
    for (PlainReader reader : {PlainReader::Record, PlainReader::Watched}) {
        Transcript t(reader);
        t.write("Enter default ACP name [NOR]:");
        t.take_typed_key();
        t.write("ABC");
        t.await_key();
        t.write("\b \b");
        t.take_typed_key();
        t.write("\b \b");
        t.await_key();
        t.write("\b \bA\r\n");
        EXPECT_EQ(t.out, "Enter default ACP name [NOR]:A\n");
    }
}

TEST(PlainRenderer, ATranscriptHoldsFinishedRowsOnly) {
    Transcript t(PlainReader::Record);
    t.write("Use handle as netmail name [YES]:");
    t.await_key();
    EXPECT_EQ(t.out, "");
    t.write("YES\r\n");
    EXPECT_EQ(t.out, "Use handle as netmail name [YES]:YES\n");
}

// In a code page 437 locale the text is that code page's bytes; a glyph of a
// control byte, which as a byte would be a command, and what the code page
// lacks, are '?'.
TEST(PlainRenderer, InACodePage437LocaleTheTextIsCodePage437) {
    Transcript t(PlainReader::Watched, false);
    t.write(
        "\xfe converting Z\x94"
        "E \x1b\x07");
    t.model.put(U'\u241B');  // the picture of ESC, as host text shows it
    t.model.put(U'\u4E2D');
    t.await_key();
    t.write("\r\n");
    EXPECT_EQ(t.out,
              "\xfe converting Z\x94"
              "E ????\n");
}

TEST(PlainRenderer, TheEndWritesTheCursorsRowIfAnythingIsOnIt) {
    Transcript t;
    t.write("done");
    t.renderer.end(t.model, t.out);
    EXPECT_EQ(t.out, "done\n");
    Transcript empty;
    empty.renderer.end(empty.model, empty.out);
    EXPECT_EQ(empty.out, "");
}

}  // namespace
}  // namespace kestovan
