#include "console/plain_renderer.h"

#include <gtest/gtest.h>

namespace kestovan {
namespace {

// A model that journals its finished rows, written to as a console writes program text.
struct Transcript {
    explicit Transcript(bool echo = false) : renderer(echo) { model.journal_finished_rows(); }

    void write(std::string_view text) {
        for (char c : text) {
            if (c == '\r') model.carriage_return();
            else if (c == '\n') model.line_feed();
            else if (c == '\b') model.backspace();
            else model.put_cp437(std::string_view(&c, 1));
        }
        renderer.finish_rows(model.take_finished_rows(), out);
    }
    void await_key() { renderer.show_prompt(model, out); }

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
    Transcript t(true);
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
    Transcript t(false);
    t.write("Name:");
    t.await_key();
    t.write("ab");
    t.await_key();
    EXPECT_EQ(t.out, "Name:");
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
