// The real binary driven from a script: keys from a pipe or file, output to a file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>

#include "support/files.h"

namespace kestovan::testing {
namespace {

struct Piped {
    int status;
    std::string output;
    std::string errors;
};

// The keys go through a file and cat, so bytes that shell quoting would spoil arrive intact, and
// standard input ends after the last one. The arguments are pasted into the command as they are,
// which leaves the quoting of paths to the caller. The status is the program's, as the last
// command of the pipeline; -1 means the shell itself did not exit normally.
Piped run_piped(const TempDir& dir, const std::string& arguments, const std::string& keys) {
    write_file(dir.path("keys"), Bytes(keys.begin(), keys.end()));
    const std::string command = std::string("cat '") + dir.path("keys") + "' | " + KESTOVAN_BINARY + " " + arguments +
                                " > '" + dir.path("screen") + "' 2> '" + dir.path("errors") + "'";
    const int status = std::system(command.c_str());
    const Bytes screen = read_file(dir.path("screen"));
    const Bytes errors = read_file(dir.path("errors"));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(screen.begin(), screen.end()),
            std::string(errors.begin(), errors.end())};
}

TEST(Piped, ScriptedAnswersConvertEverythingAndTheOutputIsPlainText) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN DOE", "MARY"}));
    // LF counts as Enter; the start key; then a surplus the loop swallows.
    const Piped run = run_piped(dir, dir.path("users") + " " + dir.path("OUT"), std::string(21, '\n') + "x\n\n");
    EXPECT_EQ(run.status, 0);
    // One converted user takes 1000 bytes, so two make 2000.
    EXPECT_EQ(read_file(dir.path("OUT")).size(), 2000u);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.output.find('\b'), std::string::npos);
    // Enter alone takes the default in brackets, and the value taken is written after the prompt,
    // so a saved screen shows which answer counted.
    EXPECT_NE(run.output.find("\nEnter default BytesAvail [100000000]: 100000000\n"), std::string::npos);
    EXPECT_NE(run.output.find("\n■ converting MARY\n■ done. converted 2 users.\n"), std::string::npos) << run.output;
}

TEST(Piped, AScriptThatRunsOutOfAnswersAbandonsTheRun) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    const Piped run = run_piped(dir, dir.path("users") + " " + dir.path("OUT"), "\n\n\n");
    EXPECT_EQ(run.status, 1);
    // The three Enters are used up before this question. The end of the keys is not taken for a
    // fourth Enter: the prompt's line is closed and the run aborts with status 1.
    EXPECT_NE(run.output.find("Use seclevl as ACP name [YES]:\n■ aborted\n"), std::string::npos) << run.output;
    EXPECT_EQ(read_file(dir.path("OUT")).size(), 0u);
    EXPECT_EQ(run.errors,
              "■ the keys ran out before the conversion could start: from a script, give --yes and the answers as "
              "options\n");
}

TEST(Piped, ExistingDestinationIsKeptWhenTheScriptEndsAtThePrompt) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    // The old file holds one record's length of sevens, so overwriting, emptying or appending to
    // it would each break the comparison below.
    write_file(dir.path("OUT"), Bytes(1000, 7));
    const Piped run = run_piped(dir, dir.path("users") + " " + dir.path("OUT"), "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_file(dir.path("OUT")), Bytes(1000, 7));
    EXPECT_NE(run.output.find("   (O)verwrite/(A)ppend/(Q)uit :\n"), std::string::npos) << run.output;
}

// `while read f; do kestovan --yes ...; done < list`: the list is the script's, not ours.
TEST(Piped, AConversionLeavesTheRestOfStandardInputToTheScript) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file(std::vector<std::string>(2000, "JOHN")));
    const std::string list = "USERS2\nUSERS3\n";
    write_file(dir.path("list"), Bytes(list.begin(), list.end()));
    // The braces give both commands one open file with a shared offset, so whatever the program
    // read from the list would be missing from what cat copies to "rest".
    const std::string command = std::string("{ ") + KESTOVAN_BINARY + " --yes '" + dir.path("users") + "' '" +
                                dir.path("OUT") + "' > /dev/null; cat > '" + dir.path("rest") + "'; } < '" +
                                dir.path("list") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The group's status is cat's, so this size is what shows that the conversion ran: 2000 users
    // of 1000 bytes.
    EXPECT_EQ(read_file(dir.path("OUT")).size(), 2000u * 1000u);
    EXPECT_EQ(read_file(dir.path("rest")), Bytes(list.begin(), list.end()));
}

TEST(Piped, ASourceOnStandardInputIsRefusedWhileKeysAreStillToBeRead) {
    TempDir dir;
    const Bytes users = pcb_file({"JOHN"});
    // The records travel where run_piped otherwise sends keys. Without --yes one stream would have
    // to serve as both, and the run is refused before the destination is created.
    const Piped run = run_piped(dir, "/dev/stdin '" + dir.path("OUT") + "'", std::string(users.begin(), users.end()));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("■ /DEV/STDIN is where the keys come from"), std::string::npos) << run.errors;
    EXPECT_FALSE(file_exists(dir.path("OUT")));
}

// It holds every user's password.
TEST(Piped, ANewUsersFileIsForItsOwnerOnly) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    const Piped run = run_piped(dir, "--yes '" + dir.path("users") + "' '" + dir.path("OUT") + "'", "");
    ASSERT_EQ(run.status, 0) << run.output;
    // Masking keeps the group and other bits alone; the owner's may be anything. The directory is
    // fresh, so no older file lends its mode.
    const auto perms = std::filesystem::status(dir.path("OUT")).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

// `zcat USERS.gz | kestovan --yes /dev/stdin USERS.DAT`: every record arrives, none is taken for a key.
TEST(Piped, ASourceOnStandardInputLosesNoRecords) {
    TempDir dir;
    // At 400 bytes a record this is 8,000,000 bytes, far more than a pipe holds at once, so the
    // source arrives over many reads. One record lost on the way would leave the output short of
    // 20,000,000.
    write_file(dir.path("users"), pcb_file(std::vector<std::string>(20000, "JOHN")));
    const std::string command = std::string("cat '") + dir.path("users") + "' | " + KESTOVAN_BINARY +
                                " --yes /dev/stdin '" + dir.path("OUT") + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(dir.path("OUT")).size(), 20000u * 1000u);
}

// `zcat USERS.gz | kestovan --yes - USERS.DAT`: "-" is standard input, under the
// same rules as /dev/stdin.
TEST(Piped, ADashAsSourceIsStandardInput) {
    TempDir dir;
    const Bytes users = pcb_file({"JOHN", "MARY"});
    const std::string piped(users.begin(), users.end());
    // The option follows the paths here, so this also holds the program to accepting --yes in last
    // place.
    const Piped given = run_piped(dir, "- '" + dir.path("OUT") + "' --yes", piped);
    EXPECT_EQ(given.status, 0) << given.errors;
    EXPECT_EQ(read_file(dir.path("OUT")).size(), 2000u);
    const Piped keys_too = run_piped(dir, "- '" + dir.path("OUT2") + "'", piped);
    EXPECT_EQ(keys_too.status, 2);
    EXPECT_NE(keys_too.errors.find("is where the keys come from"), std::string::npos) << keys_too.errors;
    EXPECT_FALSE(file_exists(dir.path("OUT2")));
}

}  // namespace
}  // namespace kestovan::testing
