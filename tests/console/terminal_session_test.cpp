/*
 * Checks how the process handles signals while a TerminalSession exists: opening one installs
 * handlers, and destroying it gives the earlier ones back. The tests raise real signals in their
 * own process and ask the system which handlers are set. An ending signal is kept as a number and
 * makes wake_fd readable until drain_wake is called. Signal handlers belong to the whole process,
 * so each test must leave no session and no changed handler behind. A last test covers the names
 * of character sets.
 */
#include "console/terminal_session.h"

#include <gtest/gtest.h>

#include <csignal>

#include <poll.h>

#include "console/terminal_console.h"

namespace kestovan {
namespace {

struct sigaction action_of(int signal_number) {
    struct sigaction action {};
    // With no new action given, sigaction only reports the current one.
    sigaction(signal_number, nullptr, &action);
    return action;
}

bool readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    // A timeout of zero asks without waiting.
    return poll(&ready, 1, 0) == 1;
}

TEST(TerminalSession, ThereIsOnlyOneAtATime) {
    std::unique_ptr<TerminalSession> first = TerminalSession::open({});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TerminalSession::open({}), nullptr);
    first.reset();
    // This session is a temporary and ends with the statement, so the next test can open its own.
    EXPECT_NE(TerminalSession::open({}), nullptr);
}

TEST(TerminalSession, AnEndingSignalIsNotedAndTheSameOneAgainSoonIsTheSameRequest) {
    std::unique_ptr<TerminalSession> session = TerminalSession::open({});
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->ending_signal(), 0);
    // raise returns only after the handler has run, so the result can be checked at once. Without
    // a handler SIGUSR1 would end the process.
    raise(SIGUSR1);
    EXPECT_EQ(session->ending_signal(), SIGUSR1);
    EXPECT_TRUE(readable(session->wake_fd()));
    session->drain_wake();
    EXPECT_FALSE(readable(session->wake_fd()));
    raise(SIGUSR1);  // delivered twice, as `timeout` does to a child and its group: we live on
    EXPECT_EQ(session->ending_signal(), SIGUSR1);
}

TEST(TerminalSession, HandlersLetBlockedCallsReturnAndAreGivenBackAfter) {
    const auto before = action_of(SIGTERM).sa_handler;
    const auto fault_handler = action_of(SIGSEGV).sa_handler;  // a sanitizer may have one
    {
        std::unique_ptr<TerminalSession> session = TerminalSession::open({});
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGXCPU, SIGPWR, SIGRTMIN, SIGRTMAX}) {
            const struct sigaction action = action_of(signal_number);
            EXPECT_NE(action.sa_handler, SIG_DFL) << signal_number;
            // With SA_RESTART a blocked read would resume after the handler, and the program would
            // not get to look at the signal.
            EXPECT_FALSE(action.sa_flags & SA_RESTART) << signal_number;
        }
        EXPECT_EQ(action_of(SIGXFSZ).sa_handler, SIG_IGN) << "a write past the file size limit must fail, not kill";
        EXPECT_EQ(action_of(SIGSEGV).sa_handler, fault_handler) << "a fault of the program is left alone";
    }
    EXPECT_EQ(action_of(SIGTERM).sa_handler, before);
    EXPECT_EQ(action_of(SIGXFSZ).sa_handler, SIG_DFL);
}

TEST(TerminalSession, ASessionOnATerminalHearsSIGCONTUntilItEnds) {
    {
        std::unique_ptr<TerminalSession> session = TerminalSession::open({.suspendable = true});
        EXPECT_NE(action_of(SIGCONT).sa_handler, SIG_DFL);
        raise(SIGCONT);  // not in the foreground of a terminal: nothing to take back or draw
        EXPECT_FALSE(session->redraw_wanted());
    }
    EXPECT_EQ(action_of(SIGCONT).sa_handler, SIG_DFL);
}

TEST(TerminalSession, ASignalTheCallerIgnoresStaysIgnored) {
    signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    {
        std::unique_ptr<TerminalSession> session = TerminalSession::open({});
        EXPECT_EQ(action_of(SIGHUP).sa_handler, SIG_IGN);
    }
    // The ignored state would outlast this test, so the default is put back for the others.
    signal(SIGHUP, SIG_DFL);
}

TEST(TerminalSetup, OnlyACodePage437CharacterSetGetsRawBytes) {
    // Case and a separator make no difference, and the bare number will do, but the whole name has
    // to match: IBM4370 is refused.
    const std::vector<std::pair<const char*, bool>> cases{
        {"IBM437", true}, {"CP437", true},           {"ibm-437", true},     {"cp_437", true}, {"437", true},
        {"UTF-8", false}, {"ANSI_X3.4-1968", false}, {"ISO-8859-1", false}, {"CP850", false}, {"IBM4370", false},
        {"", false},
    };
    for (const auto& [codeset, cp437] : cases) EXPECT_EQ(codeset_is_cp437(codeset), cp437) << codeset;
}

}  // namespace
}  // namespace kestovan
