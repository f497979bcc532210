// The real binary driven from a script: keys from a pipe or file, output to a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "support/files.h"

namespace kestovan::testing {
namespace {

struct Piped {
    int status;
    std::string output;
};

Piped run_piped(const TempDir& dir, const std::string& arguments, const std::string& keys) {
    write_file(dir.path("keys"), Bytes(keys.begin(), keys.end()));
    const std::string command = std::string("cat '") + dir.path("keys") + "' | " + KESTOVAN_BINARY + " " + arguments +
                                " > '" + dir.path("screen") + "'";
    const int status = std::system(command.c_str());
    const Bytes screen = read_file(dir.path("screen"));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(screen.begin(), screen.end())};
}

TEST(Piped, ScriptedAnswersConvertEverythingAndTheOutputIsPlainText) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN DOE", "MARY"}));
    // LF counts as Enter; the start key; then a surplus the loop swallows.
    const Piped run = run_piped(dir, dir.path("users") + " " + dir.path("OUT"), std::string(21, '\n') + "x\n\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.path("OUT")).size(), 2000u);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.output.find('\b'), std::string::npos);
    EXPECT_NE(run.output.find("\nEnter default BytesAvail [100000000]: 100000000\n"), std::string::npos);
    EXPECT_NE(run.output.find("\n■ converting MARY\n■ done. converted 2 users.\n"), std::string::npos) << run.output;
}

TEST(Piped, AScriptThatRunsOutOfAnswersAbandonsTheRun) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    const Piped run = run_piped(dir, dir.path("users") + " " + dir.path("OUT"), "\n\n\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Use seclevl as ACP name [YES]:\n■ aborted\n"), std::string::npos) << run.output;
    EXPECT_EQ(read_file(dir.path("OUT")).size(), 0u);
}

TEST(Piped, ExistingDestinationIsKeptWhenTheScriptEndsAtThePrompt) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    write_file(dir.path("OUT"), Bytes(1000, 7));
    const Piped run = run_piped(dir, dir.path("users") + " " + dir.path("OUT"), "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_file(dir.path("OUT")), Bytes(1000, 7));
    EXPECT_NE(run.output.find("   (O)verwrite/(A)ppend/(Q)uit :\n"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kestovan::testing
