// What the summary tells a sysop after the users are written: a source tail that
// was no whole user, new users whose handle the file held already, and handles
// that more than one user holds, with the command that names them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "base/exit_status.h"
#include "support/files.h"

namespace kestovan::testing {
namespace {

// Runs the converter through a shell on small source files and compares the text it prints after
// its last progress line, character for character. Each case gets a fresh directory, where the
// source and, if the case has one, an older destination are laid down before the run. The screen,
// the errors and the exit status come back together, and the destination's path is shortened to
// OUT before the comparison, since the directory differs from run to run.
struct Ran {
    int status;
    std::string output;
    std::string errors;
};

// The options go in unquoted so that the shell splits them into words, and the paths are quoted.
// Standard input is /dev/null, so no key can answer a question. A status of -1 means that the
// shell itself did not exit normally.
Ran run_script(const TempDir& dir, const std::string& options) {
    const std::string command = std::string(KESTOVAN_BINARY) + " --yes " + options + " '" + dir.path("users") + "' '" +
                                dir.path("OUT") + "' < /dev/null > '" + dir.path("screen") + "' 2> '" +
                                dir.path("errors") + "'";
    const int status = std::system(command.c_str());
    const Bytes screen = read_file(dir.path("screen"));
    const Bytes errors = read_file(dir.path("errors"));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(screen.begin(), screen.end()),
            std::string(errors.begin(), errors.end())};
}

Bytes with_tail(Bytes users, size_t bytes) {
    users.resize(users.size() + bytes, ' ');
    return users;
}

TEST(Summary, TellsWhatASysopMustKnowOfTheFileAfterTheCount) {
    struct Case {
        std::string name;
        Bytes source;
        Bytes old;            // empty: no destination before the run
        std::string options;  // beside --yes
        std::string after;    // standard output after the progress line
        int status = 0;
    };
    const std::string check = "  kestovan-list --check OUT\n";
    const std::string shared_two = "■ 2 handles are held by more than one user; to see them:\n" + check;
    // Spaces between words count once, and a login takes a..z as A..Z.
    const Bytes shared = pcb_file({"MAX    HACKER", "MAX   HACKER", "JOHN", "john", "ANNA"});
    const std::vector<Case> cases{
        {"no two users share a handle", numbered_users(3), {}, "", "■ done. converted 3 users.\n"},
        {"shared handles", shared, {}, "", "■ done. converted 5 users.\n" + shared_two},
        {"an append onto shared handles", pcb_file({"ANNA", "CAROL", "bob"}),
         converted_file(pcb_file({"ANNA", "ANNA", "BOB"})), "--append",
         "■ done. converted 3 users.\n■ 2 of the new users have a handle the file held already\n" + shared_two},
        // The same user again: --force appends what would otherwise be refused as appended before.
        {"an append of one user onto its own handle", pcb_file({"ANNA"}), converted_file(pcb_file({"ANNA"})),
         "--append --force",
         "■ done. converted 1 users.\n■ 1 of the new users has a handle the file held already\n"
         "■ 1 handle is held by more than one user; to see it:\n" +
             check},
        {"an overwrite forgets the old users", numbered_users(2), converted_file(numbered_users(2)), "--overwrite",
         "■ done. converted 2 users.\n"},
        {"a cut-short source",
         with_tail(numbered_users(10), 100),
         {},
         "",
         "■ done. converted 10 users.\n■ 100 bytes after user 10 are not a whole user and were not converted\n"},
        {"a byte after the last user",
         with_tail(numbered_users(1), 1),
         {},
         "",
         "■ done. converted 1 users.\n■ 1 byte after user 1 is not a whole user and was not converted\n"},
        // Refused before a question: the run converts nothing and says so with its status.
        {"less than one user", with_tail({}, 399), {}, "", "", kExitNothingConverted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path("users"), c.source);
        if (!c.old.empty()) write_file(dir.path("OUT"), c.old);
        Ran ran = run_script(dir, c.options);
        EXPECT_EQ(ran.status, c.status) << ran.errors;
        if (c.status == kExitNothingConverted) {
            EXPECT_NE(ran.errors.find(" holds no whole user: nothing to convert"), std::string::npos) << ran.errors;
            continue;
        }
        const std::string path = dir.path("OUT");
        for (size_t at = ran.output.find(path); at != std::string::npos; at = ran.output.find(path))
            ran.output.replace(at, path.size(), "OUT");
        const size_t progress = ran.output.rfind("■ converting");
        ASSERT_NE(progress, std::string::npos) << ran.output;
        EXPECT_EQ(ran.output.substr(ran.output.find('\n', progress) + 1), c.after) << ran.output;
        EXPECT_EQ(ran.errors, "") << "the summary is the run's result, where the dialogue goes";
    }
}

}  // namespace
}  // namespace kestovan::testing
