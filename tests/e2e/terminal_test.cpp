// The real binary on a real (pseudo-)terminal: what only the terminal layer can get wrong.
#include <gtest/gtest.h>

#include <csignal>

#include "e2e/pty_session.h"
#include "support/files.h"

namespace kestovan::testing {
namespace {

constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kDel = "\x7f";


void answer_all_with_enter(PtySession& session, int from_question) {
    for (int q = from_question; q <= 21; ++q) session.type("\r");
}

TEST(Terminal, SessionTypedAsAPersonWouldWithArrowsAndDel) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN  DOE", "ZO\x89 M\x9aLLER", "MARY"}));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.type(kUp);     // not Esc, not an answer
    session.type("\r");
    session.type("\r");
    session.type("\r");
    session.type("n");     // ACP name from the default name
    ASSERT_TRUE(session.wait_for("Enter default ACP name [NOR]:"));
    session.type("ab");
    session.type(kDel);
    session.type(kUp);     // must not type 'H'
    session.type("\r");
    answer_all_with_enter(session, 5);
    ASSERT_TRUE(session.wait_for("Press a key to start the conversion, press ESC to abort now"));
    session.type(" ");
    EXPECT_EQ(session.wait_for_exit(), 0);

    const std::string& out = session.output();
    EXPECT_NE(out.find("■ done. converted 3 users."), std::string::npos);
    EXPECT_NE(out.find("───────"), std::string::npos);
    EXPECT_EQ(out.find('\xFE'), std::string::npos) << "code page 437 bytes must reach a UTF-8 terminal as UTF-8";
    EXPECT_NE(out.find("Enter default ACP name [NOR]:"), std::string::npos);

    const Bytes written = read_file(dir.path("USERS.DAT"));
    ASSERT_EQ(written.size(), 3000u);
    EXPECT_EQ(std::string(written.begin() + 202, written.begin() + 204), std::string("\x01" "A"));
    EXPECT_TRUE(session.terminal_given_back());
}

TEST(Terminal, LoneEscAbandonsTheRun) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.type("\x1b");
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_NE(session.output().find("■ aborted"), std::string::npos);
    EXPECT_TRUE(session.terminal_given_back());
}

TEST(Terminal, FatalWriteErrorStillGivesTheTerminalBack) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN", "MARY"}));
    PtySession session({dir.path("users"), "/dev/full"});
    ASSERT_TRUE(session.wait_for("(Q)uit :"));
    session.type("o");
    answer_all_with_enter(session, 1);
    ASSERT_TRUE(session.wait_for("Press a key"));
    session.type(" ");
    EXPECT_EQ(session.wait_for_exit(), 101);
    EXPECT_NE(session.output().find("Runtime error 101 at writing record 1 of /dev/full"), std::string::npos);
    EXPECT_TRUE(session.terminal_given_back());
}

}  // namespace
}  // namespace kestovan::testing
