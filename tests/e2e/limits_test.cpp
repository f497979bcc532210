// The real binary against limits and hostile destinations from outside: a file
// size limit, a FIFO nobody writes, the transcript or a terminal as destination.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "records/conversion.h"
#include "support/files.h"

// Drives the built converter as a separate process and judges it by exit status, captured output
// and the files it leaves. Most runs go through a shell, whose redirections and pipes set up each
// situation; the interrupted run is spawned directly, so that its pid can be signalled and waited
// for. Each test works in its own temporary directory and compares bytes read back after the run
// with those held before it.
extern char** environ;

namespace kestovan::testing {
namespace {

// Twenty-one Enters and a closing space, the keys for a whole dialogue. A key for an existing
// destination has to go in front of them.
const std::string kAnswers = std::string(21, '\n') + " ";

struct Shell {
    int exit_status;  // -1 when a signal ended it
    int signal_number;
};

Shell run_shell(const std::string& command) {
    // What comes back is the wait status of the shell, not of the binary. In a pipeline the shell
    // reports the last command, so the binary has to stand last for its status to be seen.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// Keeps the shell from splitting or expanding a path; the path must hold no single quote itself.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

Bytes converted(const Bytes& source) { return converted_file(source); }

// A source whose size tells how far the new file will grow meets the limit
// before anything is written, the old users all there; a pipe meets it at the
// record that would cross it. Either way the destination is as it was, byte for
// byte: every new file is written beside it, an Append's too.
TEST(Limits, AFileSizeLimitEndsTheRunWithWholeRecordsOnly) {
    TempDir dir;
    const Bytes users = pcb_file({"ANN", "BOB", "CAT", "DAN", "EVE"});
    write_file(dir.path("users"), users);
    const Bytes old = converted(pcb_file({"OLD ONE", "OLD TWO"}));
    Bytes fragment = old;
    // Two whole records of 1000 bytes and 500 bytes of filler: a destination that ends in the
    // middle of a record, already as long as the limit.
    fragment.resize(2500, 0xAA);
    struct Case {
        std::string name;
        Bytes before;        // the destination before the run; empty: none
        std::string choice;  // the destination choice
        bool piped;          // the source down a pipe, with --yes
        Bytes after;
        std::string failure;
    };
    // Five users need 5000 bytes, which is over 2500 and known from the size of a regular file, so
    // the run fails while reserving.
    const std::string reserving = "Runtime error 101 at reserving " + dir.path("OUT") + ": File too large.";
    // Through a pipe the size is unknown. Records 1 and 2 end at byte 2000; record 3 would end at
    // 3000 and is the first to cross 2500.
    const std::string writing = "Runtime error 101 at writing record 3 of " + dir.path("OUT") + ": File too large.";
    const std::vector<Case> cases{
        {"new file", {}, "", false, {}, reserving},
        {"overwritten", old, "o", false, old, reserving},
        {"appended to a fragment", fragment, "a", false, fragment, reserving},
        {"new file, down a pipe", {}, "", true, {}, writing},  // filled whole or left empty
        {"overwritten, down a pipe", old, "--overwrite", true, old, writing},
        {"appended to a fragment, down a pipe", fragment, "--append", true, fragment, writing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so what the last one left must not become this one's
        // destination.
        std::filesystem::remove(dir.path("OUT"));
        if (!c.before.empty()) write_file(dir.path("OUT"), c.before);
        // The limit binds only the binary started by prlimit; cat and the test itself write
        // without it.
        std::string command = "prlimit --fsize=2500 " + std::string(KESTOVAN_BINARY) + " ";
        if (c.piped) {
            // Standard input carries the users here, so no keys can be typed: the choice has to be
            // an option, and --yes stands in for the answers.
            command = "cat " + quoted(dir.path("users")) + " | " + command + "--yes " + c.choice + " - " +
                      quoted(dir.path("OUT"));
        } else {
            const std::string keys = c.choice + kAnswers;
            write_file(dir.path("keys"), Bytes(keys.begin(), keys.end()));
            command += quoted(dir.path("users")) + " " + quoted(dir.path("OUT")) + " < " + quoted(dir.path("keys"));
        }
        const Shell run = run_shell(command + " > " + quoted(dir.path("log")) + " 2>&1");
        EXPECT_EQ(run.exit_status, 101);
        // Crossing the limit raises SIGXFSZ, which by default kills the process. A shell may
        // report such a death as 128 plus the signal, which the check for 101 catches.
        EXPECT_EQ(run.signal_number, 0);
        EXPECT_EQ(read_file(dir.path("OUT")), c.after);
        EXPECT_TRUE(new_files_beside(dir.path("OUT")).empty());
        const Bytes log = read_file(dir.path("log"));
        std::string text(log.begin(), log.end());
        std::erase(text, '\n');  // long lines wrap at 80 columns
        EXPECT_NE(text.find(c.failure), std::string::npos) << text;
    }
}

TEST(Limits, TheTranscriptIsNeverSourceOrDestinationButDevNullIs) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    write_file(dir.path("keys"), Bytes(kAnswers.begin(), kAnswers.end()));
    const std::string start = std::string(KESTOVAN_BINARY) + " " + quoted(dir.path("users")) + " ";
    const std::string keys = " < " + quoted(dir.path("keys"));
    // The shell opens the log as standard output, so /dev/stdout names the very file the
    // transcript goes to.
    EXPECT_EQ(run_shell(start + "/dev/stdout" + keys + " > " + quoted(dir.path("log")) + " 2>/dev/null").exit_status,
              2);
    const Bytes log = read_file(dir.path("log"));
    EXPECT_EQ(std::string(log.begin(), log.end()).find("JOHN"), std::string::npos) << "no record in the transcript";
    EXPECT_EQ(run_shell(start + "/dev/stderr" + keys + " > /dev/null 2> " + quoted(dir.path("errors"))).exit_status, 2);
    const Bytes errors = read_file(dir.path("errors"));
    EXPECT_NE(std::string(errors.begin(), errors.end()).find("■ /DEV/STDERR is where the transcript goes!"),
              std::string::npos);
    const Bytes users = read_file(dir.path("users"));
    // The append matters: with a single > the shell would empty the users file before the binary
    // started.
    EXPECT_EQ(run_shell("cd " + quoted(dir.root().string()) + " && " + std::string(KESTOVAN_BINARY) +
                        " --yes users OUT >> users 2>/dev/null")
                  .exit_status,
              2);
    EXPECT_EQ(read_file(dir.path("users")), users) << "not a byte of the dialogue in the users file";
    write_file(dir.path("keys2"), Bytes{'o'});
    // /dev/null is standard output and destination at once, yet accepted. It exists already, so an
    // 'o' goes ahead of the answers.
    EXPECT_EQ(run_shell("(cat " + quoted(dir.path("keys2")) + " " + quoted(dir.path("keys")) + ") | " + start +
                        "/dev/null > /dev/null")
                  .exit_status,
              0);
}

// Runs the binary with output to a file, returning its pid.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(KESTOVAN_BINARY)};
    // These pointers lead into the caller's strings, which must live until posix_spawn returns.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Started in the background by a shell, we may have Ctrl-C ignored: the run must not inherit that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The set of signals to reset takes effect only with this flag.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // A pid of -1 must never reach kill, where it means every process we may signal; callers check
    // for a positive pid first.
    pid_t pid = -1;
    posix_spawn(&pid, KESTOVAN_BINARY, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls by reading the whole file again every 10 ms, since another process is still writing it. A
// timeout of zero returns false without a look.
bool file_holds(const std::string& path, std::string_view text, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        const Bytes bytes = read_file(path);
        if (std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Limits, ASignalEndsTheWaitForAFifoThatNobodyWrites) {
    TempDir dir;
    // Opening a FIFO for reading blocks until someone opens it for writing, and here nobody does.
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
    const pid_t pid = spawn({dir.path("fifo"), dir.path("OUT")}, dir.path("log"));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(file_holds(dir.path("log"), "PCBoard(tm) to zERoVA", std::chrono::seconds(5)))
        << "the banner is shown while the run waits";
    // Sent only after the banner was looked for, so that the signal meets a run under way and not
    // one still starting.
    kill(pid, SIGINT);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    pid_t ended = 0;
    // WNOHANG gives 0 while the child runs, so a run that ignores the signal fails the test after
    // five seconds instead of hanging it.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(pid, SIGKILL);
        // Reaps the killed child before FAIL leaves the test, so no process outlives it.
        waitpid(pid, &status, 0);
        FAIL() << "the first Ctrl-C did not end the wait";
    }
    // The run must die of SIGINT itself, not exit with a code, so that its parent can tell it was
    // interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_TRUE(file_holds(dir.path("log"), "aborted", std::chrono::seconds(1))) << "the run says it was called off";
    EXPECT_FALSE(file_exists(dir.path("OUT")));
}

}  // namespace
}  // namespace kestovan::testing
