// Signals and limits on the real binary under a pseudo-terminal: what the run
// does when asked to end, stopped, limited or flooded, and what it leaves
// behind: the records it counted, the summary, the terminal's modes and cursor,
// and how the process itself ended.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include <sys/syscall.h>

#include "e2e/pty_session.h"
#include "e2e/record_feed.h"
#include "records/user_records.h"
#include "support/files.h"

namespace kestovan::testing {
namespace {

using namespace std::chrono_literals;

const std::string kAnswers = std::string(21, '\r') + " ";
const std::string kName = "JOHN DOE";

// Every record is whole and carries the handle it was made from.
::testing::AssertionResult holds_records(const std::string& path, size_t count, const std::string& handle) {
    const Bytes written = read_file(path);
    if (written.size() != count * zerova::kRecordSize)
        return ::testing::AssertionFailure()
               << path << " holds " << written.size() << " bytes, not " << count << " records";
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = written.data() + i * zerova::kRecordSize + zerova::kHandle.offset;
        if (std::string(record + 1, record + 1 + record[0]) != handle)
            return ::testing::AssertionFailure() << "record " << i + 1 << " has another handle";
    }
    return ::testing::AssertionSuccess();
}

// `stty -a` as a shell user would read it after the program: line editing, echo,
// CR to NL and the signal keys all on again.
::testing::AssertionResult modes_given_back(const PtySession& session) {
    const std::string said = session.stty();
    std::istringstream words(said);
    const std::set<std::string> flags{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    for (const char* flag : {"icanon", "echo", "icrnl", "isig", "iexten", "ixon"}) {
        if (!flags.count(flag)) return ::testing::AssertionFailure() << "stty -a lacks " << flag << ":\n" << said;
    }
    return ::testing::AssertionSuccess();
}

// A signal's name for a test's name: "TERM", or "RT34" for a real-time one.
std::string sigabbrev_or_number(int signal_number) {
    if (signal_number >= SIGRTMIN) return "RT" + std::to_string(signal_number);
    return sigabbrev_np(signal_number);
}

// The system call the process is blocked in (from /proc), or -1.
long blocked_in(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    syscall >> number;
    return number;
}

// A run on a source that waits, caught in its record loop after `records` records
// (enough for the progress to have been drawn).
struct RunOnFeed {
    explicit RunOnFeed(PtyOptions options = {})
        : feed(dir.path("users")), session({feed.path(), dir.path("USERS.DAT")}, options) {}

    void start(size_t records) {
        feed.open_for_writing();
        ASSERT_TRUE(feed.write_records(records, kName));
        ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
        session.type(kAnswers);
        ASSERT_TRUE(session.wait_for("■ converting"));
        std::this_thread::sleep_for(100ms);  // waiting for more of the source now
    }

    TempDir dir;
    RecordFeed feed;
    PtySession session;
};

// Each signal that ends a program by default, the real-time ones among them.
class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, WindsTheRunDownAndThenEndsTheProgramByIt) {
    const int signal_number = GetParam();
    RunOnFeed run;
    run.start(100);
    run.session.signal(signal_number);
    run.session.wait_for_exit();
    EXPECT_EQ(run.session.killed_by(), signal_number);
    EXPECT_TRUE(holds_records(run.dir.path("USERS.DAT"), 0, kName)) << "a new file is filled whole or left empty";
    EXPECT_NE(run.session.output().find("■ stopped after 100 users: "), std::string::npos);
    EXPECT_TRUE(run.session.terminal_given_back());
    EXPECT_TRUE(modes_given_back(run.session));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                           SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX),
                         [](const ::testing::TestParamInfo<int>& info) { return sigabbrev_or_number(info.param); });

// The count in "■ done. converted N users." or "■ stopped after N users: ...",
// and whether the users were kept; -1 without a summary.
std::pair<long, bool> summary_count(const std::string& output) {
    for (const std::string summary : {"■ done. converted ", "■ stopped after "}) {
        const size_t at = output.find(summary);
        if (at != std::string::npos)
            return {std::strtol(output.c_str() + at + summary.size(), nullptr, 10),
                    summary.find("done") != std::string::npos};
    }
    return {-1, false};
}

// GNU timeout signals the child and then its whole group: one request, delivered
// twice, the second while the run is busy converting or already winding down.
class SignalTwice : public ::testing::TestWithParam<int> {};

TEST_P(SignalTwice, WithinASecondIsOneRequest) {
    const auto gap = std::chrono::milliseconds(GetParam());
    TempDir dir;
    write_file(dir.path("users"), pcb_file(std::vector<std::string>(100000, kName)));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.paste(kAnswers);
    ASSERT_TRUE(session.wait_for("■ converting"));
    std::this_thread::sleep_for(20ms);  // in the thick of the record loop
    session.signal(SIGTERM);
    std::this_thread::sleep_for(gap);
    session.signal(SIGTERM);
    session.wait_for_exit();
    EXPECT_EQ(session.killed_by(), SIGTERM);
    const auto [converted, kept] = summary_count(session.output());
    ASSERT_GT(converted, 0) << "the summary was lost";
    EXPECT_TRUE(holds_records(dir.path("USERS.DAT"), kept ? static_cast<size_t>(converted) : 0, kName));
    EXPECT_TRUE(session.terminal_given_back());
}

// Milliseconds between the two: at once, within the handler's own work, and
// after the run has begun to wind down.
INSTANTIATE_TEST_SUITE_P(Signals, SignalTwice, ::testing::Values(0, 1, 2, 5, 10, 50, 300),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "msApart";
                         });

// A terminal that stopped reading (a hung ssh, a tmux pane nobody reads) while
// the run has a lot to draw: the write blocks, and a signal must still end it.
struct StuckTerminal : RunOnFeed {
    StuckTerminal() : RunOnFeed(PtyOptions{.columns = 500, .rows = 200}) {}

    void block_the_output() {
        start(100);
        for (int i = 0; i < 8 && blocked_in(session.program_pid()) != SYS_write; ++i) {
            session.resize(i % 2 ? 500 : 499, 200);  // each resize draws the whole window again
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(blocked_in(session.program_pid()), SYS_write) << "the terminal should hold the program up by now";
    }
};

TEST(Signals, ARunStuckOnATerminalThatDoesNotReadStillWindsDownOnOneSignal) {
    StuckTerminal run;
    run.block_the_output();
    run.session.signal(SIGTERM);
    run.session.wait_for_exit(5s, false);
    EXPECT_EQ(run.session.killed_by(), SIGTERM);
    EXPECT_TRUE(holds_records(run.dir.path("USERS.DAT"), 0, kName));
    EXPECT_TRUE(modes_given_back(run.session));
}

class SecondSignal : public ::testing::TestWithParam<int> {};

TEST_P(SecondSignal, AfterTheFirstEndsAStuckRunAtOnce) {
    const int signal_number = GetParam();
    StuckTerminal run;
    run.block_the_output();
    run.session.signal(signal_number);
    std::this_thread::sleep_for(1100ms);
    run.session.signal(signal_number);
    EXPECT_NE(run.session.wait_for_exit(2s, false), -1) << "still running";
    EXPECT_EQ(run.session.killed_by(), signal_number);
    EXPECT_TRUE(modes_given_back(run.session));
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) { return sigabbrev_or_number(info.param); });

TEST(Signals, AFileSizeLimitIsAWriteErrorNotADeath) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file(std::vector<std::string>(5, kName)));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")}, PtyOptions{.file_size_limit = 2500});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.paste(kAnswers);
    EXPECT_EQ(session.wait_for_exit(), 101);
    EXPECT_EQ(session.killed_by(), 0);
    EXPECT_NE(session.output().find("Runtime error 101"), std::string::npos);
    EXPECT_LE(read_file(dir.path("USERS.DAT")).size(), 2500u);
    EXPECT_TRUE(session.terminal_given_back());
}

// Up to the ACP name field, which takes three characters and beeps at more.
void reach_the_acp_name(PtySession& session) {
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.type("\r\r\rn");
    ASSERT_TRUE(session.wait_for("Enter default ACP name [NOR]:"));
}

TEST(TypedAhead, APasteIntoAShortFieldRingsOnceAndTakesNoTime) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({kName}));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")});
    reach_the_acp_name(session);
    const size_t before = session.output().size();
    const auto pasted = std::chrono::steady_clock::now();
    session.paste(std::string(200, 'x') + "\r");
    ASSERT_TRUE(session.wait_for_after(before, "Enter default ratio type"));
    EXPECT_LT(std::chrono::steady_clock::now() - pasted, 1s);
    const std::string answered = session.output().substr(before);
    EXPECT_EQ(std::count(answered.begin(), answered.end(), '\a'), 1);
    EXPECT_NE(answered.find("XXX"), std::string::npos);
    session.type("\x1b");
    EXPECT_EQ(session.wait_for_exit(), 1);
}

TEST(TypedAhead, CtrlCInALongPasteIsActedOnBeforeTheKeysQueuedAheadOfIt) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({kName}));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")});
    reach_the_acp_name(session);
    std::atomic<bool> sent{false};
    std::chrono::steady_clock::time_point interrupted;
    std::thread paster([&] {
        session.paste(std::string(10000, 'x') + "\x03");  // the terminal takes it as fast as the program reads
        interrupted = std::chrono::steady_clock::now();
        sent = true;
    });
    // Read what the program draws meanwhile: a terminal that stops reading would
    // stop the program, and with it the paste.
    session.wait_for_exit(30s);
    paster.join();
    ASSERT_TRUE(sent);
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 1s);
    EXPECT_EQ(session.killed_by(), SIGINT);
    EXPECT_TRUE(modes_given_back(session));
}

// Keys from a script, the screen on the terminal: Ctrl-Z must still give the
// terminal back (its cursor, hidden while records are converted), and fg must
// draw the screen again at once, while the source still keeps the run waiting.
TEST(Suspend, CtrlZWithKeysFromAPipeGivesTheCursorBackAndFgRedrawsAtOnce) {
    TempDir dir;
    RecordFeed feed(dir.path("users"));
    PtySession session({feed.path(), dir.path("USERS.DAT")}, PtyOptions{.keys_from_pipe = true, .job_control = true});
    feed.open_for_writing();
    ASSERT_TRUE(feed.write_records(100, kName));
    session.pipe_keys(kAnswers);
    ASSERT_TRUE(session.wait_for("■ converting"));
    ASSERT_TRUE(session.wait_for("\x1b[?25l"));
    session.type("\x1a");  // Ctrl-Z
    ASSERT_TRUE(session.wait_until_stopped());
    session.read_available();
    EXPECT_TRUE(session.terminal_given_back()) << "the shell's prompt with the cursor shown";
    EXPECT_TRUE(modes_given_back(session));

    const size_t before = session.output().size();
    session.resume();
    EXPECT_TRUE(session.wait_for_after(before, "\x1b[2J", 1s)) << "redrawn without waiting for a record";
    EXPECT_TRUE(session.wait_for_after(before, "\x1b[?25l", 1s)) << "and the cursor hidden again";
    ASSERT_TRUE(feed.write_records(2, kName));
    feed.finish();
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_TRUE(holds_records(dir.path("USERS.DAT"), 102, kName));
    EXPECT_NE(session.output().find("■ done. converted 102 users."), std::string::npos);
    EXPECT_TRUE(session.terminal_given_back());
}

// Stopped at a prompt, by Ctrl-Z or by `kill -STOP` from outside, which says no
// word to the run: the shell then takes the terminal back in line mode, and on
// fg only SIGCONT tells the run it is back.
struct StopAtAPrompt {
    const char* name;
    void (*stop)(PtySession&);
};

class StoppedAtAPrompt : public ::testing::TestWithParam<StopAtAPrompt> {};

TEST_P(StoppedAtAPrompt, GivesTheModesBackAndFgTakesThemAgainAndRedraws) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({kName}));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")}, PtyOptions{.job_control = true});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    ASSERT_NO_FATAL_FAILURE(GetParam().stop(session));
    const size_t before = session.output().size();
    session.resume();
    ASSERT_TRUE(session.wait_for_after(before, "Use handle as netmail name [YES]:", 1s)) << "redrawn at once";
    EXPECT_EQ(session.modes().c_lflag & (ICANON | ECHO), 0u) << "keys one at a time again";
    session.paste(kAnswers);
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_TRUE(holds_records(dir.path("USERS.DAT"), 1, kName));
    EXPECT_TRUE(session.terminal_given_back());
}

INSTANTIATE_TEST_SUITE_P(Suspend, StoppedAtAPrompt,
                         ::testing::Values(StopAtAPrompt{"CtrlZ",
                                                         [](PtySession& session) {
                                                             session.type("\x1a");
                                                             ASSERT_TRUE(session.wait_until_stopped());
                                                             EXPECT_TRUE(modes_given_back(session));
                                                         }},
                                           StopAtAPrompt{"StopFromOutside",
                                                         [](PtySession& session) {
                                                             session.signal(SIGSTOP);
                                                             ASSERT_TRUE(session.wait_until_stopped());
                                                             session.set_line_mode();
                                                         }}),
                         [](const ::testing::TestParamInfo<StopAtAPrompt>& info) { return info.param.name; });

}  // namespace
}  // namespace kestovan::testing
