// The real binary at the edges of the destination: a name swapped while the
// prompt waits, a disk too small for the new users, a file that is no Zerova
// users file, and what is refused before anything is asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/pty_session.h"
#include "e2e/shell.h"
#include "records/conversion.h"
#include "support/files.h"

namespace kestovan::testing {
namespace {

const std::string kAnswers = std::string(21, '\r') + " ";

Bytes converted(const Bytes& source) { return converted_file(source); }

Bytes joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The binary with `arguments` (already quoted), keys from a file, all output to one.
// Long lines wrap at 80 columns, and a warning breaks at a word with the rest
// indented: read as one line each.
std::string unwrapped(std::string text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
        size_t end = at + 1;
        if (text.compare(end, 2, "  ") == 0) end += 2;
        text.replace(at, end - at, end > at + 1 ? " " : "");
    }
    std::erase(text, '\r');
    return text;
}

Shell run_kestovan(const TempDir& dir, const std::string& arguments, const std::string& keys = "") {
    write_file(dir.path("keys"), Bytes(keys.begin(), keys.end()));
    const std::string command = std::string(KESTOVAN_BINARY) + " " + arguments + " < " + quoted(dir.path("keys")) +
                                " > " + quoted(dir.path("log")) + " 2>&1";
    const int status = std::system(command.c_str());
    const Bytes log = read_file(dir.path("log"));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, unwrapped(std::string(log.begin(), log.end()))};
}

// The file the run opened stays the file it writes, and it is written only while
// its name still leads to it: a hard or symbolic link to the source put in its
// place while the prompt waits, or a name removed, gets nothing, and nothing is
// written where nobody could find it. Users added to it meanwhile (a board
// still up) would be lost to an Append: it is refused too, the file as it is.
TEST(OneFile, ANameSwappedOrRemovedWhileThePromptWaitsIsNeverWritten) {
    const Bytes users = pcb_file({"JOHN", "MARY", "PETER"});
    const Bytes old = converted(pcb_file({"OLD ONE", "OLD TWO"}));
    enum class Swap { HardLink, SymbolicLink, Removed, UsersAdded };
    struct Case {
        std::string name;
        Swap swap;
        std::string key;
    };
    const std::vector<Case> cases{
        {"hard link, overwrite", Swap::HardLink, "o"}, {"symbolic link, overwrite", Swap::SymbolicLink, "o"},
        {"hard link, append", Swap::HardLink, "a"},    {"symbolic link, append", Swap::SymbolicLink, "a"},
        {"removed, overwrite", Swap::Removed, "o"},    {"a user added, append", Swap::UsersAdded, "a"},
    };
    const Bytes added = converted(pcb_file({"NEW ON THE BOARD"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path("users"), users);
        write_file(dir.path("USERS.DAT"), old);
        const int old_file = open(dir.path("USERS.DAT").c_str(), O_RDONLY);  // the file the prompt is about
        ASSERT_GE(old_file, 0);
        PtySession session({dir.path("users"), dir.path("USERS.DAT")});
        ASSERT_TRUE(session.wait_for("(Q)uit :"));
        Bytes expected = old;
        if (c.swap == Swap::UsersAdded) {
            expected.insert(expected.end(), added.begin(), added.end());
            write_file(dir.path("USERS.DAT"), expected);
        } else {
            std::filesystem::remove(dir.path("USERS.DAT"));
        }
        if (c.swap == Swap::HardLink) std::filesystem::create_hard_link(dir.path("users"), dir.path("USERS.DAT"));
        if (c.swap == Swap::SymbolicLink) std::filesystem::create_symlink(dir.path("users"), dir.path("USERS.DAT"));
        session.type(c.key);
        ASSERT_TRUE(session.wait_for("Use handle as netmail name"));
        session.type(kAnswers);
        EXPECT_EQ(session.wait_for_exit(), 2);
        const std::string said = c.swap == Swap::UsersAdded ? " changed while the run waited" : " was removed or";
        EXPECT_NE(session.output().find(said), std::string::npos) << session.output();
        EXPECT_EQ(read_file(dir.path("users")), users) << "the source is untouched";
        Bytes kept(expected.size() + 1);
        EXPECT_EQ(pread(old_file, kept.data(), kept.size(), 0), static_cast<ssize_t>(expected.size()));
        kept.pop_back();
        EXPECT_EQ(kept, expected) << "the file the prompt was about is as it was";
        if (c.swap == Swap::UsersAdded) {
            EXPECT_EQ(read_file(dir.path("USERS.DAT")), expected) << "the user added is not lost";
        }
        close(old_file);
    }
}

// A link that leads nowhere names no users to keep: the file it names is
// created as a new destination is, without a "found" or a question, and a
// script needs no --overwrite for it.
TEST(OneFile, ALinkToNothingIsANewDestination) {
    const Bytes users = pcb_file({"JOHN", "MARY"});
    for (const std::string options : {"", "--yes"}) {
        SCOPED_TRACE(options);
        TempDir dir;
        write_file(dir.path("users"), users);
        std::filesystem::create_symlink(dir.path("nothing"), dir.path("USERS.DAT"));
        const Shell run = run_kestovan(dir,
                                       options + " " + quoted(dir.path("users")) + " " + quoted(dir.path("USERS.DAT")),
                                       kAnswers);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find(" found"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("(Q)uit"), std::string::npos);
        EXPECT_EQ(read_file(dir.path("nothing")), converted(users));
        struct stat st {};
        ASSERT_EQ(stat(dir.path("nothing").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// A tmpfs of a known size, mounted for the test and always unmounted.
class SmallDisk {
public:
    SmallDisk(const TempDir& dir, size_t bytes) : root_(dir.path("disk")) {
        std::filesystem::create_directory(root_);
        const std::string size = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = mount("kestovan-test", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(root_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    std::string path(const std::string& name) const { return root_ + "/" + name; }

private:
    std::string root_;
    bool mounted_ = false;
};

uint64_t allocated_bytes(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_blocks) * 512;
}

// A 2 MiB disk: the new users either fit beside the old ones, or the run stops
// before they are touched.
TEST(FullDisk, TheSpaceForTheNewUsersIsSecuredBeforeTheOldOnesGo) {
    constexpr size_t kDiskBytes = 2 << 20;
    const Bytes thousand_old = converted(pcb_file(std::vector<std::string>(1000, "OLD")));
    const Bytes twelve_old = converted(pcb_file(std::vector<std::string>(12, "OLD")));
    struct Case {
        std::string name;
        std::string choice;
        const Bytes& old;
        size_t users;
        bool fits;
    };
    const std::vector<Case> cases{
        {"overwrite, no room even with the old users' space", "--overwrite", thousand_old, 2200, false},
        // The old users stay until the new ones are all written: both must fit.
        {"overwrite, room only with the old users' space", "--overwrite", thousand_old, 1500, false},
        {"overwrite, room for both", "--overwrite", twelve_old, 1500, true},
        {"append, no room", "--append", twelve_old, 2100, false},
        {"append, room", "--append", twelve_old, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SmallDisk disk(dir, kDiskBytes);
        if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        const Bytes users = pcb_file(std::vector<std::string>(c.users, "NEW"));
        write_file(dir.path("users"), users);
        write_file(disk.path("USERS.DAT"), c.old);
        const Shell run = run_kestovan(dir, "--yes " + c.choice + " " + quoted(dir.path("users")) + " " +
                                                quoted(disk.path("USERS.DAT")));
        const Bytes after = read_file(disk.path("USERS.DAT"));
        EXPECT_TRUE(new_files_beside(disk.path("USERS.DAT")).empty()) << "no file is left beside it";
        if (c.fits) {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(after, c.choice == "--append" ? joined(c.old, converted(users)) : converted(users));
            EXPECT_LT(allocated_bytes(disk.path("USERS.DAT")), after.size() + 4096) << "nothing held past the end";
        } else {
            EXPECT_EQ(run.status, 101);
            EXPECT_NE(run.output.find("Runtime error 101 at reserving " + disk.path("USERS.DAT") +
                                      ": No space left on device."),
                      std::string::npos)
                << run.output;
            EXPECT_EQ(run.output.find("■ done."), std::string::npos);
            EXPECT_EQ(after, c.old) << "the old users are all there";
            EXPECT_LE(allocated_bytes(disk.path("USERS.DAT")), c.old.size() + 4096);
        }
    }
}

// A copy of the PCBoard file, a text: the operator is told before the choice, a
// script is stopped unless it says --force.
TEST(ForeignDestination, IsNamedBeforeTheChoiceAndStopsAScriptWithoutForce) {
    const Bytes users = pcb_file({"JOHN", "MARY"});
    const Bytes pcboard = pcb_file({"OLD ONE", "OLD TWO"});
    const std::string passwd_text =
        "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
    const Bytes text(passwd_text.begin(), passwd_text.end());
    const Bytes zerova = converted(pcb_file({"OLD ONE"}));
    const std::string warning = " does not look like a Zerova users file (";
    const std::string stop = "■ not converted: give --force as well to go on despite the warning";
    const std::string swapped = " looks like a PCBoard users file: are the two paths swapped?";
    struct Case {
        std::string name;
        Bytes old;
        std::string options;
        std::string keys;
        int status;
        std::string line;  // "" for no warning at all
        Bytes after;       // empty: the old file as it was
    };
    const std::vector<Case> cases{
        {"a PCBoard file, asked", pcboard, "", "o", 2, swapped, {}},
        {"a PCBoard file, --yes", pcboard, "--yes --append", "", 2, swapped, {}},
        {"a PCBoard file, --yes --force", pcboard, "--yes --force --append", "", 0,
         warning + "a PCBoard users file of 2 users)", converted(users)},
        {"text, --yes", text, "--yes --overwrite", "", 2, stop, {}},
        {"text, --yes --force", text, "--force --yes --overwrite", "", 0, warning, converted(users)},
        {"an empty file", {}, "--yes --append", "", 0, "", converted(users)},
        {"a Zerova users file", zerova, "--yes --append", "", 0, "", joined(zerova, converted(users))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path("users"), users);
        write_file(dir.path("OUT"), c.old);
        const Shell run = run_kestovan(dir, c.options + " " + quoted(dir.path("users")) + " " + quoted(dir.path("OUT")),
                                       c.keys);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.line.empty()) {
            EXPECT_EQ(run.output.find("does not look like"), std::string::npos) << run.output;
        } else {
            EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
            // Standard error is the same file here (2>&1): the warning stands once.
            const size_t first = run.output.find("does not look like");
            EXPECT_EQ(run.output.find("does not look like", first + 1), std::string::npos) << run.output;
        }
        if (c.status != 0) {
            EXPECT_EQ(run.output.find("Use handle"), std::string::npos) << "nothing more is asked";
        }
        EXPECT_EQ(read_file(dir.path("OUT")), c.after.empty() ? c.old : c.after);
    }
}

TEST(ForeignDestination, TheWarningStandsBetweenFoundAndThePrompt) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    const std::string text = "not a users file\nbut a text\n";
    write_file(dir.path("OUT"), Bytes(text.begin(), text.end()));
    PtySession session({dir.path("users"), dir.path("OUT")}, 200, 25);
    ASSERT_TRUE(session.wait_for("(Q)uit :"));
    const std::string& out = session.output();
    const size_t found = out.find(" found");
    const size_t warned = out.find("does not look like a Zerova users file");
    const size_t prompt = out.find("(O)verwrite/(A)ppend/(Q)uit :");
    EXPECT_LT(found, warned);
    EXPECT_LT(warned, prompt);
    session.type("q");
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_EQ(read_file(dir.path("OUT")), Bytes(text.begin(), text.end()));
}

// A loop device over a scratch image, detached at the end; empty when none can be had.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& image) {
        FILE* losetup = popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
        if (losetup == nullptr) return;
        char line[256] = {};
        if (fgets(line, sizeof line, losetup) != nullptr) path_ = line;
        pclose(losetup);
        if (!path_.empty() && path_.back() == '\n') path_.pop_back();
    }
    ~LoopDevice() {
        if (path_.empty()) return;
        [[maybe_unused]] const int detached = std::system(("losetup -d " + path_).c_str());
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A disk named by mistake holds a file system, not users: it is named before the
// choice, and a script stops there unless it says --force.
TEST(ForeignDestination, ABlockDeviceIsNamedAndStopsAScript) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    Bytes disk(1 << 20, 0);
    for (size_t k = 1024; k < 2048; ++k) disk[k] = static_cast<uint8_t>(k * 7);  // a superblock of sorts
    write_file(dir.path("disk.img"), disk);
    LoopDevice device(dir.path("disk.img"));
    if (device.path().empty()) GTEST_SKIP() << "no loop device can be set up here";
    const std::string warning = " does not look like a Zerova users file (a block device)";
    struct Case {
        std::string options;
        std::string keys;
        int status;
    };
    for (const Case& c : std::vector<Case>{{"--yes --overwrite", "", 2}, {"--yes --append", "", 2}, {"", "q", 1}}) {
        SCOPED_TRACE(c.options + c.keys);
        const Shell run = run_kestovan(dir, c.options + " " + quoted(dir.path("users")) + " " + device.path(), c.keys);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(shown(device.path()) + warning), std::string::npos) << run.output;
        EXPECT_EQ(read_file(dir.path("disk.img")), disk) << "the disk is untouched";
    }
}

// What cannot be a source or destination is refused at once, before a question.
TEST(Refused, SourcesThatAreNoFilesAndADirectoryAsDestination) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    std::filesystem::create_directory(dir.path("folder"));
    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
    write_file(dir.path("passwd"), Bytes(passwd.begin(), passwd.end()));
    struct Case {
        std::string name;
        std::string command;  // the arguments, or a whole pipeline when it holds a '|'
        std::string line;
    };
    const std::string users = quoted(dir.path("users"));
    const std::string out = quoted(dir.path("OUT"));
    const std::vector<Case> cases{
        {"a directory as destination", users + " " + quoted(dir.path("folder")),
         "■ " + shown(dir.path("folder")) + " is a directory"},
        {"a directory as destination, --yes --overwrite",
         "--yes --overwrite " + users + " " + quoted(dir.path("folder")), " is a directory"},
        {"a file whose reported size is 0", "--yes /proc/self/status " + out,
         "■ /PROC/SELF/STATUS does not look like a PCBoard users file (text lines, not records)"},
        {"text down a pipe", "cat " + quoted(dir.path("passwd")) + " | " + KESTOVAN_BINARY + " --yes /dev/stdin " + out,
         "■ /DEV/STDIN does not look like a PCBoard users file (text lines, not records)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell run;
        if (c.command.find('|') != std::string::npos) {
            const int status = std::system((c.command + " > " + quoted(dir.path("log")) + " 2>&1").c_str());
            const Bytes log = read_file(dir.path("log"));
            run = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, unwrapped(std::string(log.begin(), log.end()))};
        } else {
            run = run_kestovan(dir, c.command, std::string(21, '\n') + " ");
        }
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("(Q)uit"), std::string::npos);
        EXPECT_EQ(run.output.find("Use handle"), std::string::npos);
        EXPECT_FALSE(file_exists(dir.path("OUT")));
        EXPECT_TRUE(std::filesystem::is_directory(dir.path("folder")));
    }
}

// The operator's keys would become users, and Esc would stop nothing.
TEST(Refused, TheTerminalAsSource) {
    TempDir dir;
    PtySession session({"/dev/tty", dir.path("OUT")});
    EXPECT_EQ(session.wait_for_exit(), 2);
    EXPECT_NE(session.output().find("■ /DEV/TTY is a terminal!"), std::string::npos) << session.output();
    EXPECT_FALSE(file_exists(dir.path("OUT")));
}

}  // namespace
}  // namespace kestovan::testing
