// The real binary's plain text against what it stored: a row is written as it
// finally stood, whatever was typed, refused or rubbed out on the way to it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/pty_session.h"
#include "records/conversion.h"
#include "support/files.h"

namespace kestovan::testing {
namespace {

// Each row that went through a correction, as the record stores its answer.
void expect_the_stored_answers(const std::string& plain, const TempDir& dir) {
    EXPECT_NE(plain.find("\nEnter default ACP name [NOR]:A\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("\nEnter default menuset [1]:5\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("ABC"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("999"), std::string::npos) << plain;
    ConversionOptions answered;
    answered.acp_from_security_level = false;
    answered.default_acp_name = ShortString<3>("A");
    answered.menu_set = 5;
    PcbUserRecord source;
    const Bytes john = pcb_record("JOHN");
    std::copy(john.begin(), john.end(), source.begin());
    const ZerovaUserRecord expected = convert_user(source, answered);
    EXPECT_EQ(read_file(dir.path("OUT")), Bytes(expected.begin(), expected.end()));
}

std::string text_of(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

bool file_shows(const std::string& path, std::string_view text) {
    for (int tries = 0; tries < 1000; ++tries) {
        if (text_of(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Keys typed ahead of the ACP name and the menu set questions stand on their
// rows when the program first waits there; then they are corrected.
constexpr std::string_view kToTheAcpName = "\r\r\rNABC";
constexpr std::string_view kToTheMenuSet = "\b\b\r\r\r\r\r999";
const std::string kToTheEnd = "\r5\r" + std::string(12, '\r') + " ";

TEST(Transcript, ALogBesideTheTerminalHoldsTheCorrectedAnswers) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    PtySession session({dir.path("users"), dir.path("OUT")}, PtyOptions{.standard_output = dir.path("log")});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.paste(kToTheAcpName);
    ASSERT_TRUE(session.wait_for("ABC"));
    session.paste(kToTheMenuSet);
    ASSERT_TRUE(session.wait_for("999"));
    session.paste(kToTheEnd);
    ASSERT_EQ(session.wait_for_exit(), 0);
    expect_the_stored_answers(text_of(dir.path("log")), dir);
}

TEST(Transcript, PlainTextFromAScriptHoldsTheCorrectedAnswers) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    PtySession session({dir.path("users"), dir.path("OUT")},
                       PtyOptions{.standard_output = dir.path("log"), .keys_from_pipe = true});
    session.pipe_keys(kToTheAcpName);
    ASSERT_TRUE(file_shows(dir.path("log"), "Enter default ACP name [NOR]:"));
    session.pipe_keys(kToTheMenuSet);
    ASSERT_TRUE(file_shows(dir.path("log"), "Enter default menuset [1]:"));
    session.pipe_keys(kToTheEnd);
    session.close_key_pipe();
    ASSERT_EQ(session.wait_for_exit(), 0);
    expect_the_stored_answers(text_of(dir.path("log")), dir);
}

}  // namespace
}  // namespace kestovan::testing
