// The real binary's plain text against what it stored: a row is written as it
// finally stood, whatever was typed, refused or rubbed out on the way to it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/pty_session.h"
#include "support/corrected_answers.h"
#include "support/files.h"

namespace kestovan::testing {
namespace {

// Sends the same three batches of keys, with corrections among them, by two routes and holds both
// logs against the user that was stored. One route pastes them on a terminal with the log in a
// file beside it; the other feeds them through a pipe. Between batches a test waits for a sign
// that the last one was taken in, and it reads the log and the destination only after the exit,
// when both are complete.
std::string text_of(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Reads the whole file again every 10 milliseconds, up to 1000 times, so a text that never comes
// costs at least ten seconds before the answer is false.
bool file_shows(const std::string& path, std::string_view text) {
    for (int tries = 0; tries < 1000; ++tries) {
        if (text_of(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Transcript, ALogBesideTheTerminalHoldsTheCorrectedAnswers) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    PtySession session({dir.path("users"), dir.path("OUT")}, PtyOptions{.standard_output = dir.path("log")});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.paste(kKeysToTheAcpName);
    // The half-typed name shows on the terminal before its Enter, so the wait can be for the
    // letters themselves.
    ASSERT_TRUE(session.wait_for("ABC"));
    session.paste(kKeysToTheMenuSet);
    ASSERT_TRUE(session.wait_for("999"));
    session.paste(kKeysToTheEnd);
    ASSERT_EQ(session.wait_for_exit(), 0);
    expect_the_corrected_answers(text_of(dir.path("log")), read_file(dir.path("OUT")), {"JOHN"});
}

TEST(Transcript, PlainTextFromAScriptHoldsTheCorrectedAnswers) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    PtySession session({dir.path("users"), dir.path("OUT")},
                       PtyOptions{.standard_output = dir.path("log"), .keys_from_pipe = true});
    session.pipe_keys(kKeysToTheAcpName);
    // Here the wait is on the log and for the prompt, not the typed letters, since a row's answer
    // is written only as it finally stood.
    ASSERT_TRUE(file_shows(dir.path("log"), "Enter default ACP name [NOR]:"));
    session.pipe_keys(kKeysToTheMenuSet);
    ASSERT_TRUE(file_shows(dir.path("log"), "Enter default menuset [1]:"));
    session.pipe_keys(kKeysToTheEnd);
    // Closed only after the last batch, because the program then reads the end of its input.
    session.close_key_pipe();
    ASSERT_EQ(session.wait_for_exit(), 0);
    expect_the_corrected_answers(text_of(dir.path("log")), read_file(dir.path("OUT")), {"JOHN"});
}

}  // namespace
}  // namespace kestovan::testing
