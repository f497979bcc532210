// Real faults from outside, on the real binary: signals, a terminal that changes
// under the run, input that ends, a folder the user may not write, hostile names.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/ansi_interpreter.h"
#include "e2e/pty_session.h"
#include "e2e/record_feed.h"
#include "records/user_records.h"
#include "support/files.h"

namespace kestovan::testing {
namespace {

// Runs the built converter as a child, either on a pseudo-terminal through PtySession or through
// the shell with files as its streams, and checks the exit status, the screen text and the size of
// the destination. Tests that must catch a run halfway give it a FIFO as source:
// start_run_on_fifo() brings it to the conversion, where it waits for more records until the test
// sends some, finishes the feed or sends a signal. The answers are 21 returns, one for each
// question, and a space to start. Tests of file permissions drop to an ordinary user when run as
// root.
const std::string kAnswers = std::string(21, '\r') + " ";

// Starts a run on a FIFO, feeds it `records`, answers every question and waits
// until the conversion shows.
void start_run_on_fifo(PtySession& session, RecordFeed& source, size_t records, const std::string& name) {
    // The session must have been started by the caller, so that the run is there to read the FIFO.
    // The function returns void because the ASSERT_ macros need that; a failed one leaves this
    // function but not the test that called it.
    source.open_for_writing();
    ASSERT_TRUE(source.write_records(records, name));
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.type(kAnswers);
    ASSERT_TRUE(session.wait_for("■ converting"));
}

TEST(RealFaults, SignalsMidRunLeaveANewFileEmptyAndGiveTheTerminalBack) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        TempDir dir;
        RecordFeed source(dir.path("users"));
        PtySession session({dir.path("users"), dir.path("USERS.DAT")});
        start_run_on_fifo(session, source, 100, "JOHN");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // waiting for more of the source now
        session.signal(signal_number);
        // SIGHUP (1) gives 129, SIGINT (2) gives 130 and SIGTERM (15) gives 143.
        EXPECT_EQ(session.wait_for_exit(), 128 + signal_number);
        EXPECT_EQ(read_file(dir.path("USERS.DAT")).size(), 0u) << "a new file is filled whole or left empty";
        // The run has ended by now, so a short limit is enough for its last line.
        EXPECT_TRUE(session.wait_for("■ stopped after 100 users: ", std::chrono::milliseconds(100)));
        EXPECT_TRUE(session.terminal_given_back());
    }
}

// No sleeping: the run waits for the test's records, and the count shows once
// it has waited a second, beside the handle, without a percent (a FIFO has no size).
TEST(RealFaults, ASlowSourceShowsTheUsersDoneOnceTheRunTakesASecond) {
    TempDir dir;
    RecordFeed source(dir.path("users"));
    // Standard output goes to a file here, yet the questions still appear on the terminal, where
    // start_run_on_fifo() waits for them.
    PtySession session({dir.path("users"), dir.path("USERS.DAT")}, PtyOptions{.standard_output = dir.path("log")});
    start_run_on_fifo(session, source, 100, "JOHN");
    EXPECT_TRUE(session.wait_for("100 users", std::chrono::seconds(5)));
    // Sent after the count was seen, so the run has certainly passed the second it needs to show
    // one.
    ASSERT_TRUE(source.write_records(50, "MARY"));
    source.finish();
    EXPECT_EQ(session.wait_for_exit(), 0);
    const Bytes log = read_file(dir.path("log"));
    const std::string text(log.begin(), log.end());
    // The handle fills 30 columns, MARY and 26 spaces, and the count follows: 100 users from the
    // first batch and 50 from the second. The transcript holds this as one line, directly followed
    // by the closing one.
    EXPECT_NE(text.find("\n■ converting MARY" + std::string(26, ' ') + " 150 users\n■ done. converted 150 users.\n"),
              std::string::npos)
        << text;
}

TEST(RealFaults, TerminalResizedMidRunIsDrawnAgain) {
    TempDir dir;
    RecordFeed source(dir.path("users"));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")});
    start_run_on_fifo(session, source, 100, "MARY SMITH");
    // The searches below start here, so that a clear sent when the screen was first drawn does not
    // count as the redraw.
    const size_t before = session.output().size();
    session.resize(40, 10);
    // Gives the run time to take in the new size before the next records make it draw.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(source.write_records(50, "PETER PAN"));
    source.finish();
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_NE(session.output().find("\x1b[2J", before), std::string::npos) << "a full redraw after the resize";
    EXPECT_NE(session.output().find("■ done. converted 150 users.", before), std::string::npos);
    EXPECT_EQ(read_file(dir.path("USERS.DAT")).size(), 150u * 1000);
}

// The screen a person sees, drawn from the last full redraw in the output after
// byte `from`, once its row starting with "■ converting" reads `progress` (or
// after ten seconds).
AnsiInterpreter screen_once_progress_reads(PtySession& session, size_t from, int columns, int rows,
                                           const std::string& progress) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        AnsiInterpreter terminal(columns, rows);
        const std::string& output = session.output();
        const size_t redraw = output.rfind("\x1b[2J");
        if (redraw != std::string::npos && redraw >= from) {
            // The colours set just before the clear start the redraw.
            const size_t start = output.rfind("\x1b[0;", redraw);
            EXPECT_TRUE(terminal.feed(std::string_view(output).substr(start == std::string::npos ? redraw : start)))
                << terminal.error();
            for (int y = 1; y <= rows; ++y)
                if (terminal.row_text(y) == progress) return terminal;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the progress row never read: " << progress;
            return terminal;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        session.read_available();
    }
}

// The progress line was wrapped when the window narrowed, and the handles went
// to its second row under the stale first: now it keeps one row, the count at
// its end, and every other row is the dialogue.
TEST(RealFaults, ANarrowedWindowMidRunShowsTheHandleAndCountOnOneRowWithNothingStale) {
    TempDir dir;
    RecordFeed source(dir.path("users"));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")});
    start_run_on_fifo(session, source, 100, "MARY SMITH ON A LONG HANDLE");
    ASSERT_TRUE(session.wait_for("100 users", std::chrono::seconds(5)));
    const size_t before = session.output().size();
    session.resize(40, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(source.write_records(50, "PETER PAN"));
    const std::string narrow_progress = "■ converting PETER PAN" + std::string(8, ' ') + "150 users";
    const AnsiInterpreter narrow = screen_once_progress_reads(session, before, 40, 10, narrow_progress);
    for (int y = 1; y <= 10; ++y) {
        const std::string row = narrow.row_text(y);
        if (row == narrow_progress) {
            for (int below = y + 1; below <= 10; ++below) EXPECT_EQ(narrow.row_text(below), "") << below;
            break;
        }
        EXPECT_TRUE(row.find("0 users") == std::string::npos && row.find("MARY") == std::string::npos &&
                    row.find("PETER") == std::string::npos)
            << "stale at row " << y << ": " << row;
    }

    const size_t narrowed = session.output().size();
    session.resize(80, 25);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(source.write_records(50, "JOHN"));
    screen_once_progress_reads(session, narrowed, 80, 25, "■ converting JOHN" + std::string(27, ' ') + "200 users");
    source.finish();
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(read_file(dir.path("USERS.DAT")).size(), 200u * 1000);
}

TEST(RealFaults, NarrowTerminalDoesNotScrollForEveryRecord) {
    TempDir dir;
    // "■ converting " takes 13 columns and this name 26, so the line needs 39 where the terminal
    // has 30. If it wrapped at each update, the screen would scroll again and again.
    write_file(dir.path("users"), pcb_file(std::vector<std::string>(5000, "A NAME LONGER THAN IT FITS")));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")}, 30, 10);
    ASSERT_TRUE(session.wait_for("Use handle"));
    session.type(kAnswers);
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(read_file(dir.path("USERS.DAT")).size(), 5000u * 1000);
    // 20000 bytes for 5000 users is 4 bytes each, too few for a line drawn per record.
    EXPECT_LT(session.output().size(), 20000u);
}

TEST(RealFaults, ControlBytesInNamesNeverReachTheTerminal) {
    TempDir dir;
    // The names hold a clear, a colour, a bell, cursor movers, a window title and the 8-bit CSI
    // byte.
    write_file(dir.path("users"), pcb_file({"\x1b[2J\x1b[31mRED", "BELL\x07\b\b\r\nX", "\x1b]0;PWNED\x07\x9b"}));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")});
    ASSERT_TRUE(session.wait_for("[YES]:"));
    session.type(kAnswers);
    EXPECT_EQ(session.wait_for_exit(), 0);
    const std::string& out = session.output();
    EXPECT_EQ(out.find("\x1b]0;PWNED"), std::string::npos);
    // The colour is looked for but not the clear from the same name, because the program sends
    // "\x1b[2J" itself when it redraws the screen.
    EXPECT_EQ(out.find("\x1b[31m"), std::string::npos);
    EXPECT_EQ(out.find('\x07'), std::string::npos);
    // Control bytes take their code page 437 glyphs: 0x1B is shown as ←, 0x07 as • and 0x9B as ¢.
    EXPECT_NE(out.find("←]0;PWNED•¢"), std::string::npos) << "shown as the board showed it";
    EXPECT_NE(out.find("■ done. converted 3 users."), std::string::npos);
}

// Gives -1 when the shell did not exit normally, which equals none of the statuses expected here.
int run_shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RealFaults, InputThatEndsAtAnyQuestionAbandonsTheRun) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    // Going up to 21 covers the last case too, where each question is answered and the input ends
    // at the key that starts the conversion.
    for (int answered = 0; answered <= 21; ++answered) {
        SCOPED_TRACE(answered);
        // A file left by the round before would bring up the prompt for an existing destination,
        // which would take the first key.
        std::filesystem::remove(dir.path("OUT"));
        write_file(dir.path("keys"), Bytes(static_cast<size_t>(answered), '\n'));
        // A run that hung on ended input would be stopped by timeout with status 124 and fail the
        // check, instead of blocking the tests.
        const std::string command = std::string("timeout 10 ") + KESTOVAN_BINARY + " '" + dir.path("users") + "' '" +
                                    dir.path("OUT") + "' < '" + dir.path("keys") + "' > '" + dir.path("screen") + "'";
        EXPECT_EQ(run_shell(command), 1);
        const Bytes screen = read_file(dir.path("screen"));
        EXPECT_NE(std::string(screen.begin(), screen.end()).find("■ aborted"), std::string::npos);
        EXPECT_EQ(read_file(dir.path("OUT")).size(), 0u);
    }
    // No standard input at all.
    const std::string closed = std::string("timeout 10 ") + KESTOVAN_BINARY + " '" + dir.path("users") + "' '" +
                               dir.path("OUT2") + "' <&- > /dev/null";
    EXPECT_EQ(run_shell(closed), 1);
}

TEST(RealFaults, FolderTheUserMayNotWriteIsReportedAtOnce) {
    TempDir dir;
    std::filesystem::permissions(dir.root(), std::filesystem::perms(0755));
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    std::filesystem::create_directory(dir.path("readonly"));
    // Mode 0555 lets the user enter and list the folder but not create a file in it.
    std::filesystem::permissions(dir.path("readonly"), std::filesystem::perms(0555));
    // Root may write anywhere: as root, run it as an ordinary user.
    const std::string as_user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string command = "timeout 10 " + as_user + KESTOVAN_BINARY + " '" + dir.path("users") + "' '" +
                                dir.path("readonly/USERS.DAT") + "' < /dev/null > '" + dir.path("screen") + "' 2>&1";
    // Standard input is empty, so a run that got as far as a question would end with 1 as in the
    // test above. Status 101 shows that creating the file was tried first.
    EXPECT_EQ(run_shell(command), 101);
    const Bytes screen = read_file(dir.path("screen"));
    std::string text(screen.begin(), screen.end());
    std::erase(text, '\n');  // the long line wraps at 80 columns
    EXPECT_NE(text.find("Runtime error 101 at creating "), std::string::npos) << text;
    EXPECT_NE(text.find("readonly/USERS.DAT: Permission denied."), std::string::npos) << text;
    EXPECT_EQ(text.find("Use handle"), std::string::npos);
}

// A destination the user may write but not read (mode 0200) is opened
// write-only, and the users are appended to it; a dry run judges it by its name.
// Root reads anything: as root, it is an ordinary user's file and run.
TEST(RealFaults, ADestinationTheUserMayOnlyWriteIsAppendedToAllTheSame) {
    struct Case {
        std::string name;
        size_t old_users;
        std::string options;
        size_t users_after;
    };
    const std::vector<Case> cases{
        {"an empty file", 0, "--append", 3},
        // Its last users cannot be read to tell an Append made before: nothing is refused.
        {"a file holding users", 3, "--append", 6},
        {"a dry run", 3, "--append --dry-run", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::permissions(dir.root(), std::filesystem::perms(0755));
        write_file(dir.path("users"), pcb_file({"ANNE", "BOB", "CARL"}));
        std::filesystem::permissions(dir.path("users"), std::filesystem::perms(0644));
        write_file(dir.path("USERS.DAT"), converted_file(pcb_file(std::vector<std::string>(c.old_users, "OLD"))));
        std::filesystem::permissions(dir.path("USERS.DAT"), std::filesystem::perms(0200));
        std::string as_user;
        if (geteuid() == 0) {
            ASSERT_EQ(chown(dir.path("USERS.DAT").c_str(), 65534, 65534), 0);
            as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        }
        const std::string command = "timeout 10 " + as_user + KESTOVAN_BINARY + " --yes " + c.options + " '" +
                                    dir.path("users") + "' '" + dir.path("USERS.DAT") + "' < /dev/null > '" +
                                    dir.path("screen") + "' 2>&1";
        const int status = run_shell(command);
        const Bytes screen = read_file(dir.path("screen"));
        EXPECT_EQ(status, 0) << std::string(screen.begin(), screen.end());
        std::filesystem::permissions(dir.path("USERS.DAT"), std::filesystem::perms(0600));
        EXPECT_EQ(read_file(dir.path("USERS.DAT")).size(), c.users_after * zerova::kRecordSize);
    }
}

}  // namespace
}  // namespace kestovan::testing
