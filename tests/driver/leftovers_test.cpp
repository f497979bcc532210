// A run that begins to write removes what runs of this program left beside its
// destination when they were killed, and nothing else: not the source by any
// name, not a link, a FIFO, a folder, a file another run holds or one that
// merely has such a name; and a run that ends before it writes removes nothing.
#include "driver/leftovers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "driver/faulty_file_system.h"
#include "driver/run.h"
#include "files/replacement.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/scripted_console.h"

namespace kestovan::testing {
namespace {

// A key string starts with "o" wherever the run is to get past the prompt for the existing
// USERS.DAT. These answers and the start key then carry it to the point of writing.
const std::string kDefaults = std::string(kAllDefaultAnswers) + std::string(kStartKey);
const std::string kLeftoverName = ".USERS.DAT.kestovan-Ab12Cd";

// The mark is made from this identity, so the file has to exist before it is asked for. That is
// why the tests write USERS.DAT before they make a leftover.
FileInfo identity_of(const std::string& path) {
    PosixFileSystem files;
    return files.info(path).value();
}

// What a run that was killed leaves: its new file, marked for the destination.
void mark_for(const std::string& path, const std::string& destination) {
    // The mark comes from the identity of the destination file, not from its path, so a mark made
    // for OTHER.DAT does not fit USERS.DAT although both stand in one folder.
    const std::string mark = replacement_mark_for(identity_of(destination));
    // Needs a temporary folder on a file system that takes user attributes. The assertion leaves
    // only this helper when it fails; the calling test goes on.
    ASSERT_EQ(setxattr(path.c_str(), "user.kestovan.replaces", mark.data(), mark.size(), 0), 0) << path;
}

// One thing that may stand at the leftover's name, the keys for the run, and whether it must be
// gone afterwards.
struct LeftoverCase {
    std::string name;
    // Makes what stands at `leftover` beside the destination; returns the source to convert.
    std::function<std::string(const TempDir& dir, const std::string& leftover, const std::string& destination)> make;
    std::string keys;
    bool removed;
    // Left empty, the run meets no injected failure.
    Fault fault = {};
    std::string named = "";  // what the run says of it instead, when it names it
};

// Each case gets a folder of its own, and the same four things are checked after the run: the exit
// status, whether the name is still there, what the screen says of it, and the bytes of the
// destination.
TEST(Leftovers, OnlyWhatARunOfThisProgramLeftIsRemovedAndOnlyByARunThatWrites) {
    const Bytes users = pcb_file({"JOHN", "MARY"});
    const auto source_of = [&](const TempDir& dir) {
        write_file(dir.path("users"), users);
        return dir.path("users");
    };
    // A file with converted content and a mark that fits the destination. It returns the source's
    // path, so it can serve as a case's `make` as it is, or as the first step of another case.
    const auto real_leftover = [&](const TempDir& dir, const std::string& leftover, const std::string& destination) {
        write_file(leftover, converted_file(pcb_file({"HALF"})));
        mark_for(leftover, destination);
        return source_of(dir);
    };
    // Declared outside the cases because `make` returns before the run starts, while the lock has
    // to last until the run is over.
    int held_fd = -1;
    const std::vector<LeftoverCase> cases{
        {"a leftover of a killed run", real_leftover, "o" + kDefaults, true},
        {"the same, but the run is quit before it writes", real_leftover, "q", false},
        {"the same, but the keys run out before the start key", real_leftover, "o" + std::string(kAllDefaultAnswers),
         false},
        {"a leftover another run still holds",
         [&](const TempDir& dir, const std::string& leftover, const std::string& destination) {
             real_leftover(dir, leftover, destination);
             // A flock belongs to the open file description, so this lock stands against a
             // descriptor the run opens for itself, although both are in one process.
             held_fd = open(leftover.c_str(), O_RDONLY);
             flock(held_fd, LOCK_EX);
             return source_of(dir);
         },
         "o" + kDefaults, false},
        {"a lock the system cannot take (ENOLCK)", real_leftover, "o" + kDefaults, false, {Operation::Lock, 3, ENOLCK}},
        {"the source itself, by that name",
         [&](const TempDir&, const std::string& leftover, const std::string& destination) {
             write_file(leftover, users);
             // The mark fits the destination here, so name and mark both speak for removal; only
             // being the source may keep the file.
             mark_for(leftover, destination);
             return leftover;
         },
         "o" + kDefaults, false},
        {"the source, through a link of another name",
         [&](const TempDir& dir, const std::string& leftover, const std::string& destination) {
             write_file(leftover, users);
             mark_for(leftover, destination);
             // The run is given the name PCBUSERS, so comparing the path of the source with the
             // leftover's name would not find that they are one file.
             std::filesystem::create_symlink(leftover, dir.path("PCBUSERS"));
             return dir.path("PCBUSERS");
         },
         "o" + kDefaults, false},
        {"a link to a leftover elsewhere",
         [&](const TempDir& dir, const std::string& leftover, const std::string& destination) {
             real_leftover(dir, dir.path("elsewhere"), destination);
             // The marked file stands elsewhere and only a link has the leftover's name. The
             // checks use lstat, so it is the link itself that must remain.
             std::filesystem::create_symlink(dir.path("elsewhere"), leftover);
             return source_of(dir);
         },
         "o" + kDefaults, false},
        {"a FIFO, which would keep an open waiting",
         [&](const TempDir& dir, const std::string& leftover, const std::string&) {
             mkfifo(leftover.c_str(), 0600);
             return source_of(dir);
         },
         "o" + kDefaults, false},
        {"a folder",
         [&](const TempDir& dir, const std::string& leftover, const std::string&) {
             std::filesystem::create_directory(leftover);
             return source_of(dir);
         },
         "o" + kDefaults, false},
        {"a marked file with a second name",
         [&](const TempDir& dir, const std::string& leftover, const std::string& destination) {
             real_leftover(dir, leftover, destination);
             // Name and mark are those of a real leftover; the second hard link is the only
             // difference from the first case.
             std::filesystem::create_hard_link(leftover, dir.path("second"));
             return source_of(dir);
         },
         "o" + kDefaults, false},
        {"a file that only has the name",
         [&](const TempDir& dir, const std::string& leftover, const std::string&) {
             write_file(leftover, converted_file(pcb_file({"KEEP ME"})));
             return source_of(dir);
         },
         "o" + kDefaults, false},
        // As after another tool replaced the destination: a run's users, named for the sysop.
        {"a leftover for another destination",
         [&](const TempDir& dir, const std::string& leftover, const std::string&) {
             write_file(leftover, converted_file(pcb_file({"HALF"})));
             write_file(dir.path("OTHER.DAT"), {});
             mark_for(leftover, dir.path("OTHER.DAT"));
             return source_of(dir);
         },
         "o" + kDefaults,
         false,
         {},
         " was left by a run for a file this name no longer leads to"},
    };
    for (const LeftoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string destination = dir.path("USERS.DAT");
        // Written before `make` is called, because marking a leftover reads the identity of this
        // file.
        write_file(destination, converted_file(pcb_file({"OLD"})));
        const std::string leftover = dir.path(kLeftoverName);
        const std::string source = c.make(dir, leftover, destination);
        // lstat looks at a link rather than at its target, and does not open a FIFO, which could
        // block the test.
        struct stat before {};
        ASSERT_EQ(lstat(leftover.c_str(), &before), 0);
        ScriptedConsole console(c.keys, 200, 60);
        FaultyFileSystem files(c.fault);
        const int status = run_converter(std::vector<std::string>{source, destination}, console, files);
        // Closing gives up the lock. The exchange sets the descriptor back to -1, so later cases
        // do not close a number that may by then belong to another file.
        if (held_fd >= 0) close(std::exchange(held_fd, -1));

        // Only the full key string reaches the writing. "q" and the string without the start key
        // must both end with status 1 and leave the old users in place.
        const bool wrote = c.keys == "o" + kDefaults;
        EXPECT_EQ(status, wrote ? 0 : 1);
        struct stat after {};
        EXPECT_EQ(lstat(leftover.c_str(), &after) != 0, c.removed);
        // The message and the removal must go together: a removal in silence fails the comparison
        // below just as a claim without a removal does.
        bool said = false;
        for (const std::string& row : console.rows())
            said |= row.find(" removed: left by a run that was cut short") != std::string::npos;
        EXPECT_EQ(said, c.removed);
        std::string text;  // a warning goes on, indented, on the next row
        // Dropping one of the two leading blanks joins a wrapped warning with a single blank: "■ a
        // long" and "  warning" become "■ a long warning". Other rows start on a new line, so
        // texts of separate messages do not run together.
        for (const std::string& row : console.rows()) text += row.starts_with("  ") ? row.substr(1) : "\n" + row;
        EXPECT_EQ(text.find(" was left by a run for a file") != std::string::npos, !c.named.empty()) << text;
        if (!c.named.empty()) {
            EXPECT_NE(text.find("■ " + leftover + c.named), std::string::npos) << text;
        }
        if (!c.removed) {
            // The same inode shows that the entry was not removed and made anew under its name. It
            // is compared only here because `after` is not filled when lstat fails.
            EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was";
        }
        EXPECT_EQ(read_file(destination), wrote ? converted_file(users) : converted_file(pcb_file({"OLD"})));
    }
}

// A leftover that cannot be removed is named as such, never said to be removed.
TEST(Leftovers, ALeftoverThatCannotBeRemovedIsNamedNotClaimed) {
    TempDir dir;
    const std::string destination = dir.path("USERS.DAT");
    write_file(destination, converted_file(pcb_file({"OLD"})));
    const std::string leftover = dir.path(kLeftoverName);
    // An empty file is enough: the mark, not the content, makes it a leftover.
    write_file(leftover, {});
    mark_for(leftover, destination);
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    ScriptedConsole console("o" + kDefaults, 200, 60);
    // The removal fails with EPERM, whose system text is the "Operation not permitted" expected
    // below. The conversion itself still has to succeed with status 0.
    FaultyFileSystem files({Operation::Remove, 1, EPERM});
    EXPECT_EQ(run_converter(std::vector<std::string>{dir.path("users"), destination}, console, files), 0);
    std::string text;  // a warning goes on, indented, on the next row
    for (const std::string& row : console.rows()) text += row.starts_with("  ") ? row.substr(1) : "\n" + row;
    EXPECT_NE(text.find("■ " + leftover +
                        " was left by a run that was cut short and could not be removed (Operation "
                        "not permitted)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(" removed: left by"), std::string::npos) << text;
    EXPECT_TRUE(file_exists(leftover));
}

}  // namespace
}  // namespace kestovan::testing
