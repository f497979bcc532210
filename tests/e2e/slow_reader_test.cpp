// The real binary writing into a pipe whose reader is slow, its standard output
// left non-blocking by whoever started it (some process managers and terminals
// do): every byte arrives, as it does through a blocking pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"

namespace kestovan::testing {
namespace {

struct PipedRun {
    int status = -1;
    std::string output;  // standard output and error, in the order written
};

PipedRun run_into_pipe(const char* binary, const std::vector<std::string>& arguments, bool non_blocking) {
    int out[2];
    if (pipe(out) != 0) return {};
    if (non_blocking) fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    const pid_t pid = fork();
    if (pid == 0) {
        const int keys = open("/dev/null", O_RDONLY);
        dup2(keys, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        std::vector<char*> argv{const_cast<char*>(binary)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(binary, argv.data());
        _exit(127);
    }
    close(out[1]);
    // The reader is busy elsewhere while the pipe fills.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PipedRun run;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(SlowReader, ANonBlockingStandardOutputGetsEveryByte) {
    TempDir dir;
    write_file(dir.path("USERS"), pcb_file(std::vector<std::string>(3000, "JOHN DOE")));
    struct Case {
        const char* binary;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        // A failure line far longer than a pipe holds: a path the system refuses as too long.
        {KESTOVAN_BINARY, {std::string(130'000, 'a'), "OUT"}},
        // A listing many times what a pipe holds, on several threads.
        {KESTOVAN_LIST_BINARY, {"--format=csv", dir.path("USERS")}},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.binary);
        const PipedRun blocking = run_into_pipe(run.binary, run.arguments, false);
        const PipedRun non_blocking = run_into_pipe(run.binary, run.arguments, true);
        ASSERT_GT(blocking.output.size(), 130'000u);
        EXPECT_EQ(non_blocking.status, blocking.status);
        EXPECT_EQ(non_blocking.output.size(), blocking.output.size());
        EXPECT_TRUE(non_blocking.output == blocking.output) << "the bytes differ";
    }
}

}  // namespace
}  // namespace kestovan::testing
