// What a script sees of each way a run can end: the exit status of the real binary.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"

namespace kestovan::testing {
namespace {

// Runs the built converter through the shell and compares its exit status and printed text with
// what is expected. The table test gives each Case a fresh temporary directory: replaced() turns
// the names in its arguments into paths there, the keys go to a file that becomes standard input,
// and both output streams land in one log. Two further tests set up faults the table does not
// hold: an unreadable source and a standard output that cannot be written. Here 0 is success, 1 an
// abandoned run, 2 a refusal or failed help output, and 100 a source that cannot be read.
struct Case {
    std::string name;
    std::string arguments;  // after the binary; USERS, DIR and OUT stand for files of the fixture
    std::string keys;       // on standard input; a line feed is Enter
    int status;
    std::string output;  // a line standard output or error must hold
};

// USERS and DIR become the lower-case "users" and "folder", while OUT and OLD keep their names. A
// word that is none of the four, such as MISSING, stays as it is and so names a file that does not
// exist.
std::string replaced(std::string text, const TempDir& dir) {
    for (const std::string name : {"USERS", "DIR", "OUT", "OLD"}) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            const std::string path = dir.path(name == "USERS" ? "users" : name == "DIR" ? "folder" : name);
            text.replace(at, name.size(), path);
            // With the at + 1 of the loop, the search goes on just past the inserted path. Without
            // this step the OUT at the end of its own path would be found again and replaced
            // without end.
            at += path.size() - 1;
        }
    }
    return text;
}

TEST(ExitStatus, EveryWayARunEndsHasItsStatus) {
    // 21 Enters take the default of each question, and the space then starts the conversion. The
    // "Esc at the start" case puts Esc in place of that space.
    const std::string defaults = std::string(21, '\n') + " ";
    const std::vector<Case> cases{
        {"converted", "USERS OUT", defaults, 0, "■ done. converted 2 users."},
        {"help", "--help", "", 0, "-y, --yes"},
        {"version", "--version", "", 0, "kestovan 1.0"},
        {"too few arguments", "USERS", "", 2, "■ Usage:"},
        {"a bad option", "--phone=3 USERS OUT", defaults, 2, "■ --phone=3: give 1 or 2"},
        {"source not found", "MISSING OUT", defaults, 2, " not found!"},
        {"a folder as source", "DIR OUT", defaults, 100, ": Is a directory."},
        {"swapped arguments with --yes", "--yes --overwrite OLD USERS", "", 2, "give --force as well to go on"},
        {"the source as destination", "USERS USERS", "o" + defaults, 2, " is the source file!"},
        {"Esc at the destination prompt", "USERS OLD", "\x1b", 1, "(Q)uit :"},
        {"Q at the destination prompt", "USERS OLD", "q", 1, "■ aborted"},
        {"Esc at a question", "USERS OUT", "\n\n\x1b", 1, "■ aborted"},
        {"the keys end at a question", "USERS OUT", "\n\n", 1, "■ aborted"},
        {"Esc at the start", "USERS OUT", std::string(21, '\n') + "\x1b", 1, "■ aborted"},
        {"--yes, the destination exists", "--yes USERS OLD", "", 2, "exists: give --overwrite or --append"},
        {"--yes --overwrite", "--yes --overwrite USERS OLD", "", 0, "■ done. converted 2 users."},
    };
    // The first key goes to the destination prompt when the destination exists, as with OLD or
    // with USERS given twice; a new OUT has no such prompt, so there the keys begin with the
    // questions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path("users"), pcb_file({"JOHN", "MARY"}));
        write_file(dir.path("OLD"), Bytes(1000, 1));
        std::filesystem::create_directory(dir.path("folder"));
        // Keys pass through a file, so an Esc byte or a line feed needs no quoting in the shell
        // command.
        write_file(dir.path("keys"), Bytes(c.keys.begin(), c.keys.end()));
        const std::string command = std::string(KESTOVAN_BINARY) + " " + replaced(c.arguments, dir) + " < '" +
                                    dir.path("keys") + "' > '" + dir.path("log") + "' 2>&1";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, and WEXITSTATUS means something only after a normal
        // exit.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const Bytes log = read_file(dir.path("log"));
        EXPECT_NE(std::string(log.begin(), log.end()).find(c.output), std::string::npos)
            << std::string(log.begin(), log.end());
    }
}

TEST(ExitStatus, ASourceTheUserMayNotReadIsARuntimeErrorWithItsReason) {
    TempDir dir;
    // The user with id 65534 must be able to pass through this folder to reach the files in it.
    std::filesystem::permissions(dir.root(), std::filesystem::perms(0755));
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    std::filesystem::permissions(dir.path("users"), std::filesystem::perms::none);
    std::filesystem::create_directory(dir.path("out"));
    // Anyone may create files here, so a missing USERS.DAT at the end shows that the run stopped
    // at the source and not at a folder it could not write.
    std::filesystem::permissions(dir.path("out"), std::filesystem::perms(0777));
    // Root may read anything: as root, run it as an ordinary user.
    const std::string as_user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // The shell opens the redirections before setpriv changes the user, so the log is written with
    // the rights of the test itself.
    const std::string command = as_user + KESTOVAN_BINARY + " '" + dir.path("users") + "' '" +
                                dir.path("out/USERS.DAT") + "' < /dev/null > '" + dir.path("out/log") + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 100);
    const Bytes log = read_file(dir.path("out/log"));
    std::string text(log.begin(), log.end());
    std::erase(text, '\n');  // the long line wraps at 80 columns
    EXPECT_NE(text.find("Runtime error 100 at opening " + dir.path("users") + ": Permission denied."),
              std::string::npos)
        << text;
    EXPECT_FALSE(file_exists(dir.path("out/USERS.DAT"))) << "the destination is not touched";
}

// Help or a version line that could not be written is a failure a script sees.
TEST(ExitStatus, HelpAndVersionThatCannotBeWrittenFail) {
    // /dev/full refuses writes with ENOSPC, and ">&-" starts the binary with standard output
    // closed, so that a write to it gives EBADF. The reason is looked for on standard error, which
    // has its own file.
    const std::vector<std::pair<std::string, int>> outputs = {{"> /dev/full", ENOSPC}, {">&-", EBADF}};
    for (const std::string option : {"--help", "--version"}) {
        for (const auto& [output, error] : outputs) {
            SCOPED_TRACE(option + " " + output);
            TempDir dir;
            const std::string command = std::string(KESTOVAN_BINARY) + " " + option + " < /dev/null " + output +
                                        " 2> '" + dir.path("errors") + "'";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 2);
            const Bytes errors = read_file(dir.path("errors"));
            EXPECT_NE(std::string(errors.begin(), errors.end()).find(std::strerror(error)), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace kestovan::testing
