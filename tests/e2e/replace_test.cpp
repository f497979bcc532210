// An overwrite on the real binary: the destination's name leads to the old users
// or to every new one, whatever ends the run, SIGKILL included; the new file
// keeps the old one's mode, owner and group; where a rename cannot keep the
// file as it was, it is written in place and the run says so.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <tuple>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "e2e/pty_session.h"
#include "e2e/record_feed.h"
#include "e2e/shell.h"
#include "support/files.h"

namespace kestovan::testing {
namespace {

using namespace std::chrono_literals;

// `command` through the shell, its output joined into one line of text (long lines wrap).
Shell run_shell(const TempDir& dir, const std::string& command) {
    const int status = std::system((command + " < /dev/null > " + quoted(dir.path("log")) + " 2>&1").c_str());
    const Bytes log = read_file(dir.path("log"));
    std::string text(log.begin(), log.end());
    // A warning goes on, indented, on the next line.
    for (size_t at = text.find("\n  "); at != std::string::npos; at = text.find("\n  ", at)) text.replace(at, 3, " ");
    std::erase(text, '\n');
    std::erase(text, '\r');
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::string overwrite_command(const std::string& source, const std::string& destination) {
    return std::string("timeout 20 ") + KESTOVAN_BINARY + " --yes --overwrite " + quoted(source) + " " +
           quoted(destination);
}

enum class Syncing { Yes, No, Gone };

constexpr int kTriesToCatchTheSync = 5;

// Whether a thread of the process is giving the file to the disk (from /proc):
// the final sync runs on a thread of its own, and the write-back of each window
// as the users are written.
Syncing syncing(pid_t pid) {
    std::error_code error;
    Syncing seen = Syncing::Gone;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string stat_line;
    // A run that has ended waits as a zombie to be reaped: it syncs no more.
    if (std::getline(stat, stat_line) && stat_line.find(") Z ") != std::string::npos) return Syncing::Gone;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream syscall(task.path() / "syscall");
        std::string call;  // its number, or "running"
        if (!(syscall >> call)) continue;
        if (call == std::to_string(SYS_fdatasync) || call == std::to_string(SYS_sync_file_range)) return Syncing::Yes;
        seen = Syncing::No;
    }
    return seen;
}

uint64_t inode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// SIGKILL at one point of an Overwrite or an Append, and what the name leads to
// after it: the old users, or (once renamed) every new one, never a mix.
TEST(Replace, AKilledRunLeavesTheOldUsersOrEveryNewOne) {
    const Bytes old = converted_file(pcb_file({"OLD ONE", "OLD TWO", "OLD THREE"}));
    const Bytes users = pcb_file(std::vector<std::string>(20000, "NEW USER"));
    Bytes appended = old;
    const Bytes all_new = converted_file(users);
    appended.insert(appended.end(), all_new.begin(), all_new.end());
    enum class Point { BeforeTheFirstWrite, MidRun, DuringTheSync, AfterTheRename };
    struct Case {
        std::string name;
        std::string way;
        Point point;
    };
    std::vector<Case> cases;
    for (const std::string way : {"--overwrite", "--append"}) {
        cases.push_back({way + ", before the first write", way, Point::BeforeTheFirstWrite});
        cases.push_back({way + ", mid-run", way, Point::MidRun});
        cases.push_back({way + ", during the sync", way, Point::DuringTheSync});
        cases.push_back({way + ", after the rename", way, Point::AfterTheRename});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sync takes milliseconds: on a loaded machine a run may end between two
        // looks, and is run again.
        for (int attempt = 1;; ++attempt) {
            TempDir dir;
            const std::string destination = dir.path("USERS.DAT");
            const Bytes& done = c.way == "--append" ? appended : all_new;
            write_file(destination, old);
            const uint64_t old_inode = inode_of(destination);
            const bool fed = c.point == Point::BeforeTheFirstWrite || c.point == Point::MidRun;
            RecordFeed feed(dir.path("fifo"));
            if (!fed) write_file(dir.path("users"), users);
            PtySession session({"--yes", c.way, fed ? feed.path() : dir.path("users"), destination});
            const pid_t pid = session.program_pid();
            if (fed) {
                feed.open_for_writing();
                // Fewer than one write holds; more than three writes' worth are written.
                ASSERT_TRUE(feed.write_records(c.point == Point::MidRun ? 2000 : 100, "NEW USER"));
                ASSERT_TRUE(session.wait_for("■ converting"));
                std::this_thread::sleep_for(200ms);  // waiting for more of the source now
            } else if (c.point == Point::DuringTheSync) {
                const auto until = std::chrono::steady_clock::now() + 10s;
                Syncing now = Syncing::No;
                while ((now = syncing(pid)) == Syncing::No && std::chrono::steady_clock::now() < until) {
                }
                if (now == Syncing::Gone && attempt < kTriesToCatchTheSync) continue;
                ASSERT_EQ(now, Syncing::Yes) << "the kill was to come during the sync, which was not caught";
            } else {
                const auto until = std::chrono::steady_clock::now() + 10s;
                while (inode_of(destination) == old_inode && std::chrono::steady_clock::now() < until) {
                }
            }
            kill(pid, SIGKILL);
            session.wait_for_exit();
            const Bytes after = read_file(destination);
            EXPECT_TRUE(after == old || after == done) << after.size() << " bytes";
            const std::vector<std::string> left = new_files_beside(destination);
            if (fed) {
                EXPECT_EQ(after, old);
                ASSERT_EQ(left.size(), 1u) << "killed, the run could not take its new file away";
                const Bytes leftover = read_file(dir.path(left.front()));
                EXPECT_EQ(leftover.size() % 1000, 0u) << "whole users only";
                const size_t kept = c.way == "--append" ? old.size() : 0;
                EXPECT_GE(leftover.size(), kept) << "an Append's new file starts with the old users";
                if (c.point == Point::MidRun) {
                    EXPECT_GT(leftover.size(), kept);
                }
            }
            if (c.point == Point::AfterTheRename) {
                EXPECT_EQ(after, done);
            }

            // The next run that writes to that destination takes the leftover away, and says so.
            write_file(dir.path("few"), pcb_file({"NEXT ONE"}));
            const Shell next = run_shell(dir, overwrite_command(dir.path("few"), destination));
            EXPECT_EQ(next.status, 0) << next.output;
            for (const std::string& name : left) {
                EXPECT_NE(next.output.find(shown(dir.path(name)) + " removed: left by a run that was cut short"),
                          std::string::npos)
                    << next.output;
            }
            EXPECT_TRUE(new_files_beside(destination).empty());
            EXPECT_EQ(read_file(destination), converted_file(pcb_file({"NEXT ONE"})));
            break;
        }
    }
}

// The new file's name is cut to fit beside a name as long as the folder takes:
// such a destination is replaced by rename as any other.
TEST(Replace, ANameAsLongAsTheFolderTakesIsReplacedByRenameToo) {
    for (const size_t length : {size_t{250}, size_t{255}}) {
        SCOPED_TRACE(length);
        TempDir dir;
        write_file(dir.path("users"), pcb_file({"JOHN", "MARY"}));
        const std::string destination = dir.path(std::string(length, 'U'));
        write_file(destination, converted_file(pcb_file({"OLD"})));
        const uint64_t old_inode = inode_of(destination);
        const Shell run = run_shell(dir, overwrite_command(dir.path("users"), destination));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("in place"), std::string::npos) << run.output;
        EXPECT_NE(inode_of(destination), old_inode) << "a new file took the name";
        EXPECT_EQ(read_file(destination), converted_file(pcb_file({"JOHN", "MARY"})));
        EXPECT_TRUE(new_files_beside(destination).empty());
    }
}

// Root gives the old file to another user first: the new one is theirs too.
TEST(Replace, TheNewFileKeepsTheOldOnesModeOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give the old file to another user";
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN", "MARY"}));
    const std::string destination = dir.path("USERS.DAT");
    write_file(destination, converted_file(pcb_file({"OLD"})));
    ASSERT_EQ(chown(destination.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(destination.c_str(), 0640), 0);
    const Shell run = run_shell(dir, overwrite_command(dir.path("users"), destination));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("in place"), std::string::npos) << run.output;
    EXPECT_EQ(read_file(destination), converted_file(pcb_file({"JOHN", "MARY"})));
    struct stat st {};
    ASSERT_EQ(stat(destination.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// An access list in the kernel's form: its version, then tag, permissions and id
// for each entry (owner rw, `user` rw, owning group none, mask rw, others none).
std::string access_list_for(uint32_t user) {
    std::string list;
    const auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) list += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    const uint32_t none = 0xFFFFFFFF;
    for (const auto& [tag, permissions, id] :
         {std::tuple{0x01u, 6u, none}, {0x02u, 6u, user}, {0x04u, 0u, none}, {0x10u, 6u, none}, {0x20u, 0u, none}}) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return list;
}

std::optional<std::string> access_list_of(const std::string& path, const char* name = "system.posix_acl_access") {
    std::string list(256, '\0');
    const ssize_t size = getxattr(path.c_str(), name, list.data(), list.size());
    if (size < 0) return std::nullopt;
    list.resize(static_cast<size_t>(size));
    return list;
}

// The BBS's own user is often let in through an access list: the new file has the
// old one's, and no other (not the one its folder's default would give it).
TEST(Replace, TheNewFileKeepsTheOldOnesAccessList) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN", "MARY"}));
    const std::string folder = dir.path("bbs");
    std::filesystem::create_directory(folder);
    const std::string destination = folder + "/USERS.DAT";
    write_file(destination, converted_file(pcb_file({"OLD"})));
    const std::string list = access_list_for(65534);
    if (setxattr(destination.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no access lists: " << std::strerror(errno);
    const std::string kept = *access_list_of(destination);
    Shell run = run_shell(dir, overwrite_command(dir.path("users"), destination));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("in place"), std::string::npos) << run.output;
    EXPECT_EQ(read_file(destination), converted_file(pcb_file({"JOHN", "MARY"})));
    EXPECT_EQ(access_list_of(destination), kept) << "the BBS's user still reaches its users";

    // A file without one stays without one, whatever its folder gives new files.
    ASSERT_EQ(setxattr(folder.c_str(), "system.posix_acl_default", list.data(), list.size(), 0), 0);
    ASSERT_EQ(removexattr(destination.c_str(), "system.posix_acl_access"), 0);
    run = run_shell(dir, overwrite_command(dir.path("users"), destination));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(access_list_of(destination), std::nullopt);
}

// Takes a mount away at the end of a scope, before the folder it is in goes.
struct Unmounted {
    std::string path;
    ~Unmounted() {
        if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
    }
};

// A rename would leave a second name with the old users, or a file its owner
// cannot keep, or the name is a mount point (a container's users file bound in
// from outside): written in place, with its line before the start prompt.
TEST(Replace, WhereARenameCannotKeepTheFileItIsWrittenInPlaceAndSaysSo) {
    const bool root = geteuid() == 0;
    // Root may create files anywhere and give them to anyone: the cases about
    // permissions run as an ordinary user.
    const std::string as_user = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    enum class Setup { SecondLink, FolderTakesNoFile, GroupNotOurs, MountedOver };
    struct Case {
        std::string name;
        Setup setup;
        std::string why;
    };
    const std::vector<Case> cases{
        {"a second hard link", Setup::SecondLink, "it has more than one hard link"},
        {"a folder the user may not create files in", Setup::FolderTakesNoFile, "its folder takes no new file"},
        {"a group the user is not in", Setup::GroupNotOurs, "its owner cannot be kept"},
        {"a file mounted over the name", Setup::MountedOver, "it is a mount point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setup == Setup::GroupNotOurs && !root) {
            std::cout << "[ skipped ] " << c.name << ": only root can make such a file\n";
            continue;
        }
        TempDir dir;
        std::filesystem::permissions(dir.root(), std::filesystem::perms(0755));
        write_file(dir.path("users"), pcb_file({"JOHN", "MARY"}));
        const std::string folder = dir.path("bbs");
        std::filesystem::create_directory(folder);
        const std::string destination = folder + "/USERS.DAT";
        write_file(destination, converted_file(pcb_file({"OLD"})));
        Unmounted mounted;
        if (c.setup == Setup::MountedOver) {
            write_file(dir.path("outside"), converted_file(pcb_file({"OLD"})));
            if (mount(dir.path("outside").c_str(), destination.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                std::cout << "[ skipped ] " << c.name << ": no file can be mounted here\n";
                continue;
            }
            mounted.path = destination;
        }
        std::string user = "";
        if (c.setup == Setup::SecondLink) {
            std::filesystem::create_hard_link(destination, dir.path("USERS.BAK"));
        } else if (c.setup != Setup::MountedOver) {
            user = as_user;
            // The file is the user's, the folder is not (or is, with a group not theirs).
            if (root) {
                const bool folder_theirs = c.setup == Setup::GroupNotOurs;
                ASSERT_EQ(chown(folder.c_str(), folder_theirs ? 65534 : 0, 0), 0);
                ASSERT_EQ(chown(destination.c_str(), 65534, c.setup == Setup::GroupNotOurs ? 0 : 65534), 0);
                ASSERT_EQ(chmod(destination.c_str(), 0660), 0);
            } else {
                std::filesystem::permissions(folder, std::filesystem::perms(0555));
            }
        }
        const Shell run = run_shell(dir, "timeout 20 " + user + KESTOVAN_BINARY + " --yes --overwrite " +
                                             quoted(dir.path("users")) + " " + quoted(destination));
        if (!root) std::filesystem::permissions(folder, std::filesystem::perms(0755));
        EXPECT_EQ(run.status, 0) << run.output;
        const size_t said = run.output.find("■ " + shown(destination) + " is written in place: " + c.why);
        EXPECT_NE(said, std::string::npos) << run.output;
        EXPECT_LT(said, run.output.find("Press a key to start the conversion")) << run.output;
        EXPECT_EQ(read_file(destination), converted_file(pcb_file({"JOHN", "MARY"})));
        if (c.setup == Setup::SecondLink) {
            EXPECT_EQ(read_file(dir.path("USERS.BAK")), read_file(destination));
        }
        if (c.setup == Setup::MountedOver) {
            EXPECT_EQ(read_file(dir.path("outside")), read_file(destination)) << "the file mounted there took them";
        }
        struct stat st {};
        ASSERT_EQ(stat(destination.c_str(), &st), 0);
        if (c.setup == Setup::GroupNotOurs) {
            EXPECT_EQ(st.st_gid, 0u) << "the group is still the old one";
        }
        EXPECT_TRUE(new_files_beside(destination).empty());
    }
}

// Keys that run out before the start leave the new destination empty: it holds
// no users to lose, so a script's next run converts into it without --overwrite.
TEST(Replace, AnEmptyDestinationIsANewOne) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN", "MARY"}));
    const std::string destination = dir.path("USERS.DAT");
    const Shell called_off = run_shell(dir, std::string("timeout 20 ") + KESTOVAN_BINARY + " " +
                                                quoted(dir.path("users")) + " " + quoted(destination));
    EXPECT_EQ(called_off.status, 1) << called_off.output;
    ASSERT_TRUE(file_exists(destination));
    EXPECT_EQ(read_file(destination).size(), 0u);
    const Shell next = run_shell(dir, std::string("timeout 20 ") + KESTOVAN_BINARY + " --yes " +
                                          quoted(dir.path("users")) + " " + quoted(destination));
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(next.output.find(" found"), std::string::npos) << next.output;
    EXPECT_EQ(read_file(destination), converted_file(pcb_file({"JOHN", "MARY"})));
}

// ramfs reserves nothing and reports no blocks at all: that is no full disk.
TEST(Replace, RamfsTakesTheUsersThoughItReportsNoBlocks) {
    TempDir dir;
    const std::string root = dir.path("ram");
    std::filesystem::create_directory(root);
    if (mount("kestovan-test", root.c_str(), "ramfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0)
        GTEST_SKIP() << "no ramfs can be mounted here";
    write_file(dir.path("users"), pcb_file({"JOHN", "MARY"}));
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "overwritten" : "new");
        const std::string destination = root + "/USERS.DAT";
        if (existing) write_file(destination, converted_file(pcb_file({"OLD"})));
        const Shell run = run_shell(dir, overwrite_command(dir.path("users"), destination));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(read_file(destination), converted_file(pcb_file({"JOHN", "MARY"})));
        std::filesystem::remove(destination);
    }
    umount2(root.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace kestovan::testing
