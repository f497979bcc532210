// Whatever the disk does, a run reports a failure as a failure, and the
// destination holds whole records only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "console/terminal_console.h"
#include "driver/faulty_file_system.h"
#include "driver/file_name.h"
#include "driver/run.h"
#include "files/record_files.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/scripted_console.h"

namespace kestovan::testing {
namespace {

const std::string kDefaults = std::string(kAllDefaultAnswers) + std::string(kStartKey);
// A block and a half of each file: the failures hit the second read or write,
// whatever sizes the machine gives them.
const size_t kRecordsPerWrite = kWriteBytes / 1000;  // the next record crosses the end of the write
const size_t kUsers = std::max(kRecordsPerBlock, kRecordsPerWrite) * 3 / 2;
const std::string kAfterBlock = std::to_string(kRecordsPerBlock + 1);
const std::string kAfterWrite = std::to_string(kRecordsPerWrite + 1);
// Appended to 12 users, the first write ends where the later ones start: at a multiple of its size.
const size_t kFirstAppended = (kWriteBytes - 12000) / 1000;
// What a file system that cannot reserve is counted to need beside the records.
const uint64_t kMargin = kUsers * 1000 / 64 + 65536;
const std::string kAllConverted = "■ done. converted " + std::to_string(kUsers) + " users.";
// A failure after which the destination is byte for byte what it was.
constexpr size_t kAsItWas = SIZE_MAX;

struct FaultCase {
    std::string name;
    Fault fault;
    size_t existing_size;  // of the destination before the run; 0: none, and no destination choice
    std::string choice;
    int status;
    std::string fatal_line;  // how the line starts; "" for no fatal line
    size_t records_in_file;
    std::string option = "";   // before the two paths
    bool second_name = false;  // the destination has a second hard link: it is written in place
};

std::string last_row(const ScriptedConsole& console) {
    const auto rows = console.rows();
    return rows.empty() ? "" : rows.back();
}

// kUsers users to convert into a destination of three old users; the old users' bytes.
Bytes lay_out_users_and_three_old(const TempDir& dir) {
    write_file(dir.path("users"), numbered_users(kUsers));
    const Bytes old = converted_file(pcb_file({"OLD ONE", "OLD TWO", "OLD THREE"}));
    write_file(dir.path("out"), old);
    return old;
}

// What arrives while the disk works: signal `signal_number` as the run next
// looks at its keys, or Esc when it is 0.
std::function<void()> arrival_of(ScriptedConsole& console, int signal_number) {
    return [&console, signal_number] {
        if (signal_number != 0) {
            console.interrupt_after_polls(console.polls(), signal_number);
        } else {
            console.type(std::string(1, static_cast<char>(kEscKey)));
        }
    };
}

TEST(Faults, EveryFileFailureIsFatalAndLeavesWholeRecords) {
    const std::vector<FaultCase> cases{
        {"first source read", {Operation::Read, 1, EIO}, 0, "", 100, "Runtime error 100 at reading record 1 of ", 0},
        // A new file is filled beside it and put in its place whole: a failure leaves it empty.
        {"a later source read",
         {Operation::Read, 2, EIO},
         0,
         "",
         100,
         "Runtime error 100 at reading record " + kAfterBlock + " of ",
         0},
        {"first block write",
         {Operation::Write, 1, ENOSPC},
         0,
         "",
         101,
         "Runtime error 101 at writing record 1 of ",
         0},
        {"short write",
         {Operation::Write, 1, ENOSPC, 1500},
         0,
         "",
         101,
         "Runtime error 101 at writing record 2 of ",
         0},
        {"second block write",
         {Operation::Write, 2, EDQUOT},
         0,
         "",
         101,
         "Runtime error 101 at writing record " + kAfterWrite + " of ",
         0},
        {"closing the destination", {Operation::Close, 1, EIO}, 0, "", 101, "Runtime error 101 at closing ", 0},
        {"closing the new file of an overwrite",
         {Operation::Close, 1, EIO},
         3000,
         "o",
         101,
         "Runtime error 101 at closing ",
         3},
        {"creating the destination",
         {Operation::CreateNew, 1, EACCES},
         0,
         "",
         101,
         "Runtime error 101 at creating ",
         0},
        // A disk with no room or inode left for the new file is no folder that takes none:
        // written in place, a kill or the full disk would take the old users.
        {"no room beside it for the new file",
         {Operation::CreateNew, 1, ENOSPC},
         3000,
         "o",
         101,
         "Runtime error 101 at creating the new file beside ",
         kAsItWas},
        {"no room beside a new destination, which has nothing to lose",
         {Operation::CreateNew, 2, ENOSPC},
         0,
         "",
         0,
         "",
         kUsers},
        {"no quota left for the new file of an Append",
         {Operation::CreateNew, 1, EDQUOT},
         3000,
         "a",
         101,
         "Runtime error 101 at creating the new file beside ",
         kAsItWas},
        {"opening it to overwrite",
         {Operation::OpenForWriting, 1, EROFS},
         3000,
         "o",
         101,
         "Runtime error 101 at opening ",
         3},
        {"putting the new file in its place",
         {Operation::Rename, 1, EIO},
         3000,
         "o",
         101,
         "Runtime error 101 at replacing ",
         3},
        {"opening it to append",
         {Operation::OpenForWriting, 1, EACCES},
         3000,
         "a",
         101,
         "Runtime error 101 at opening ",
         3},
        // An Append is written beside the destination too: a failure leaves it as it was.
        {"appending after a fragment, nothing written",
         {Operation::Write, 1, EFBIG},
         2500,
         "a",
         101,
         "Runtime error 101 at writing record 3 of ",
         kAsItWas},
        {"appending, numbered in the file",
         {Operation::Write, 2, ENOSPC},
         12000,
         "a",
         101,
         "Runtime error 101 at writing record " + std::to_string(12 + kFirstAppended + 1) + " of ",
         kAsItWas},
        {"copying the users an Append keeps",
         {Operation::CopyStart, 1, ENOSPC},
         12000,
         "a",
         101,
         "Runtime error 101 at copying the users of ",
         kAsItWas},
        {"syncing an Append", {Operation::Sync, 1, EIO}, 3000, "a", 101, "Runtime error 101 at syncing ", kAsItWas},
        {"putting an Append in its place",
         {Operation::Rename, 1, EIO},
         3000,
         "a",
         101,
         "Runtime error 101 at replacing ",
         kAsItWas},
        {"the name removed while an Append writes",
         {Operation::NameGone},
         3000,
         "a",
         101,
         "Runtime error 101 at replacing ",
         kAsItWas},
        {"syncing the destination", {Operation::Sync, 1, EIO}, 0, "", 101, "Runtime error 101 at syncing ", 0},
        {"syncing an overwrite", {Operation::Sync, 1, EIO}, 3000, "o", 101, "Runtime error 101 at syncing ", 3},
        {"syncing a new file's folder",
         {Operation::SyncFolder, 1, EIO},
         0,
         "",
         101,
         "Runtime error 101 at syncing the folder of ",
         kUsers},
        {"the name removed while the run writes",
         {Operation::NameGone},
         0,
         "",
         101,
         "Runtime error 101 at replacing ",
         0},
        {"a sync that would fail, left out", {Operation::Sync, 1, EIO}, 0, "", 0, "", kUsers, "--no-sync"},
        {"closing after appending",
         {Operation::Close, 1, EDQUOT},
         3000,
         "a",
         101,
         "Runtime error 101 at closing ",
         kAsItWas},
        {"no room for a new file", {Operation::Reserve, 1, ENOSPC}, 0, "", 101, "Runtime error 101 at reserving ", 0},
        {"no room to overwrite", {Operation::Reserve, 1, ENOSPC}, 3000, "o", 101, "Runtime error 101 at reserving ", 3},
        {"no room to append", {Operation::Reserve, 1, EDQUOT}, 3000, "a", 101, "Runtime error 101 at reserving ", 3},
        // A file system that cannot reserve: the free space is counted instead.
        {"too little free for a new file",
         {Operation::Reserve, 1, EOPNOTSUPP, 0, true, 0},
         0,
         "",
         101,
         "Runtime error 101 at reserving ",
         0},
        {"the free space alone is just enough, without the file system's margin",
         {Operation::Reserve, 1, EOPNOTSUPP, 0, true, kUsers * 1000},
         0,
         "",
         101,
         "Runtime error 101 at reserving ",
         0},
        // The old users stay until the new ones are all written: both must fit.
        {"free space and the old users' blocks, an overwrite",
         {Operation::Reserve, 1, EOPNOTSUPP, 0, true, kUsers * 1000 - 1},
         3000,
         "o",
         101,
         "Runtime error 101 at reserving ",
         3},
        // Written over, the old users' blocks count: one byte short without them.
        {"free space and the old users' blocks, an overwrite in place",
         {Operation::Reserve, 1, EOPNOTSUPP, 0, true, kUsers * 1000 + kMargin - 1},
         3000,
         "o",
         0,
         "",
         kUsers,
         "",
         true},
        {"closing after an overwrite in place",
         {Operation::Close, 1, EIO},
         3000,
         "o",
         101,
         "Runtime error 101 at closing ",
         kUsers,
         "",
         true},
        {"free space alone is not enough to append",
         {Operation::Reserve, 1, EOPNOTSUPP, 0, true, kUsers * 1000 - 1},
         3000,
         "a",
         101,
         "Runtime error 101 at reserving ",
         3},
        // What says a file system offers no reservation, or a folder no sync, is no failure.
        {"a reservation the file system does not offer (EINVAL)",
         {Operation::Reserve, 1, EINVAL},
         0,
         "",
         0,
         "",
         kUsers},
        {"a folder that cannot be synced (EINVAL)", {Operation::SyncFolder, 1, EINVAL}, 3000, "o", 0, "", kUsers},
        {"a write a signal interrupted", {Operation::Write, 1, EINTR}, 0, "", 0, "", kUsers},
        // Past the new users stand the old ones: a file not cut holds both.
        {"cutting an overwrite in place after its last user",
         {Operation::Truncate, 1, EIO},
         (kUsers + 11) * 1000,
         "o",
         101,
         "Runtime error 101 at trimming ",
         kUsers + 11,
         "",
         true},
        {"closing the source", {Operation::Close, 2, EIO, 0, false}, 0, "", 0, "", kUsers},
        {"a signal while the source is read", {Operation::Read, 2, EINTR}, 0, "", 0, "", kUsers},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path("users"), numbered_users(kUsers));
        if (c.existing_size > 0) write_file(dir.path("out"), Bytes(c.existing_size, 1));
        if (c.second_name) std::filesystem::create_hard_link(dir.path("out"), dir.path("out2"));
        ScriptedConsole console(c.choice + kDefaults, 200, 60);
        FaultyFileSystem files(c.fault);
        std::vector<std::string> arguments{dir.path("users"), dir.path("out")};
        if (!c.option.empty()) arguments.insert(arguments.begin(), c.option);
        const int status = run_converter(arguments, console, files);

        EXPECT_EQ(status, c.status);
        if (c.fatal_line.empty()) {
            EXPECT_EQ(last_row(console), kAllConverted);
        } else {
            EXPECT_EQ(last_row(console).rfind(c.fatal_line, 0), 0u) << last_row(console);
            EXPECT_EQ(last_row(console).back(), '.');
            for (const std::string& row : console.rows()) EXPECT_EQ(row.find("■ done."), std::string::npos);
        }
        const bool asked = c.fatal_line.find("creating") == std::string::npos &&
                           c.fatal_line.find("opening") == std::string::npos;
        bool questions_shown = false;
        for (const std::string& row : console.rows()) questions_shown |= row.find("Use handle") != std::string::npos;
        EXPECT_EQ(questions_shown, asked) << "a destination that cannot be had fails before any question";
        EXPECT_TRUE(new_files_beside(dir.path("out")).empty()) << "the new file goes with the run";
        if (c.records_in_file == kAsItWas) {
            EXPECT_EQ(read_file(dir.path("out")), Bytes(c.existing_size, 1)) << "the old users stay, byte for byte";
        } else if (file_exists(dir.path("out"))) {
            const Bytes out = read_file(dir.path("out"));
            EXPECT_EQ(out.size(), c.records_in_file * 1000);
            if (c.existing_size > 0 && c.records_in_file * 1000 == c.existing_size && !c.second_name) {
                EXPECT_EQ(out, Bytes(c.existing_size, 1)) << "the old users stay";
            }
        }
    }
}

// The destination goes to the disk a window at a time while the run writes.
// A window the disk could not take is fatal as a failed final sync is; a file
// or system that has no write-back of a range leaves it all to the final sync.
// A window the disk refused is not in the file for the final sync either: the run
// fails as a failed sync does, and the new destination is as it was, empty.
TEST(Faults, WriteBackTheDiskRefusesIsFatalAndWriteBackTheFileHasNotIsLeftOut) {
    const size_t users = 2 * kWriteBackWindow / 1000 + kWriteBytes / 1000 + 10;
    const std::string all_converted = "■ done. converted " + std::to_string(users) + " users.";
    const std::vector<FaultCase> cases{
        {"starting the first window",
         {Operation::StartWriteBack, 1, EIO},
         0,
         "",
         101,
         "Runtime error 101 at syncing ",
         0},
        {"waiting for the first window",
         {Operation::WaitWriteBack, 1, ENOSPC},
         0,
         "",
         101,
         "Runtime error 101 at syncing ",
         0},
        {"nothing to write back", {Operation::StartWriteBack, 1, ESPIPE}, 0, "", 0, "", users},
        {"no write-back here", {Operation::StartWriteBack, 1, ENOSYS}, 0, "", 0, "", users},
        {"nothing to wait for", {Operation::WaitWriteBack, 1, EINVAL}, 0, "", 0, "", users},
        {"no write-back without a sync", {Operation::StartWriteBack, 1, EIO}, 0, "", 0, "", users, "--no-sync"},
    };
    TempDir dir;
    write_file(dir.path("users"), numbered_users(users));
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path("out"));
        ScriptedConsole console(kDefaults, 200, 60);
        FaultyFileSystem files(c.fault);
        std::vector<std::string> arguments{dir.path("users"), dir.path("out")};
        if (!c.option.empty()) arguments.insert(arguments.begin(), c.option);
        EXPECT_EQ(run_converter(arguments, console, files), c.status);
        EXPECT_EQ(last_row(console).rfind(c.fatal_line.empty() ? all_converted : c.fatal_line, 0), 0u)
            << last_row(console);
        EXPECT_EQ(read_file(dir.path("out")).size(), c.records_in_file * 1000);
        EXPECT_TRUE(new_files_beside(dir.path("out")).empty());
    }
}

// Esc during an Append keeps the users written so far, and the last of them are
// written as the run ends: a write the disk refuses then fails the run as it
// would have before the Esc, and the old users stay.
TEST(Faults, AWriteTheDiskRefusesAfterEscDuringAnAppendIsFatal) {
    // Esc inside a block, so that the block is written only as the run ends.
    const uint64_t old_bytes = 3000;
    uint64_t esc_after = (2 * kWriteBackWindow - old_bytes) / 1000 + 1;
    if ((old_bytes + esc_after * 1000) % kWriteBytes == 0) ++esc_after;
    // The first write ends where the later ones start, at a multiple of kWriteBytes.
    const uint64_t first_write = (kWriteBytes - old_bytes) / 1000;
    const int last_write = static_cast<int>(esc_after < first_write ? 1
                                                                    : 2 + (esc_after - first_write) / kRecordsPerWrite);
    const std::vector<std::pair<std::string, Fault>> cases{
        {"the last block's write", {Operation::Write, last_write, ENOSPC}},
        {"a short write of the last block", {Operation::Write, last_write, EIO, 1500}},
    };
    TempDir dir;
    write_file(dir.path("users"), numbered_users(esc_after + kRecordsPerWrite));
    const Bytes old = converted_file(pcb_file({"OLD ONE", "OLD TWO", "OLD THREE"}));
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name);
        write_file(dir.path("out"), old);
        ScriptedConsole console("a" + kDefaults, 200, 60);
        console.type_after_polls(esc_after + 1, std::string(1, static_cast<char>(kEscKey)));
        FaultyFileSystem files(fault);
        EXPECT_EQ(run_converter(std::vector<std::string>{dir.path("users"), dir.path("out")}, console, files), 101);
        EXPECT_EQ(last_row(console).rfind("Runtime error 101 at writing record ", 0), 0u) << last_row(console);
        EXPECT_EQ(read_file(dir.path("out")), old);
        EXPECT_TRUE(new_files_beside(dir.path("out")).empty());
    }
}

TEST(Faults, SignalWhileTheSourceKeepsUsWaitingEndsTheRun) {
    TempDir dir;
    write_file(dir.path("users"), numbered_users(kUsers));
    ScriptedConsole console(kDefaults, 80, 60);
    // One look for keys before the first record and one after each: this arrives
    // with the block's last record, as the next read waits.
    console.interrupt_after_polls(kRecordsPerBlock + 1, SIGTERM);
    FaultyFileSystem files({Operation::Read, 2, EINTR});
    const int status = run_converter(std::vector<std::string>{dir.path("users"), dir.path("out")}, console, files);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(read_file(dir.path("out")).size(), 0u) << "a new file is filled whole or left empty";
    EXPECT_EQ(last_row(console), "■ stopped after " + std::to_string(kRecordsPerBlock) +
                                     " users: " + FileName(dir.path("out")).shown() + " is left empty");
}

// Securing the space for a large file takes a while, and so does syncing it:
// Esc or Ctrl-C meanwhile calls the run off before the old users are touched.
TEST(Faults, EscOrASignalWhileTheSpaceIsSecuredOrTheUsersSyncedLeavesTheOldUsers) {
    struct Case {
        std::string name;
        std::string choice;
        int signal_number;  // 0: Esc
        int status;
        bool while_syncing = false;
    };
    const std::vector<Case> cases{
        {"Esc, overwrite", "o", 0, kExitAbandoned},
        {"Esc, append", "a", 0, kExitAbandoned},
        {"SIGINT, overwrite", "o", SIGINT, 128 + SIGINT},
        {"SIGTERM, append", "a", SIGTERM, 128 + SIGTERM},
        {"Esc while syncing an overwrite", "o", 0, kExitAbandoned, true},
        {"SIGHUP while syncing an overwrite", "o", SIGHUP, 128 + SIGHUP, true},
        {"SIGTERM while syncing an append", "a", SIGTERM, 128 + SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes old = lay_out_users_and_three_old(dir);
        ScriptedConsole console(c.choice + kDefaults, 200, 60);
        FaultyFileSystem files(Fault{});
        const std::function<void()> arrival = arrival_of(console, c.signal_number);
        if (c.while_syncing) {
            files.while_syncing(arrival);
        } else {
            files.while_reserving(arrival);
        }
        const int status = run_converter(std::vector<std::string>{dir.path("users"), dir.path("out")}, console, files);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(read_file(dir.path("out")), old);
        EXPECT_TRUE(new_files_beside(dir.path("out")).empty());
        EXPECT_EQ(last_row(console), c.while_syncing ? "■ stopped after " + std::to_string(kUsers) + " users: " +
                                                           FileName(dir.path("out")).shown() + " is as it was"
                                                     : "■ aborted");
        const std::vector<std::string> rows = console.rows();
        EXPECT_NE(std::find(rows.begin(), rows.end(), "■ aborted"), rows.end()) << "called off, the run says so";
    }
}

// Users added to the destination while an Append is written (a board still up)
// would go with the old file: it stays, with them, and the run says so.
TEST(Faults, UsersAddedWhileAnAppendIsWrittenAreNotLost) {
    TempDir dir;
    write_file(dir.path("users"), numbered_users(kUsers));
    const Bytes old = converted_file(pcb_file({"OLD ONE"}));
    write_file(dir.path("out"), old);
    Bytes added = old;
    const Bytes newcomer = converted_file(pcb_file({"NEW ON THE BOARD"}));
    added.insert(added.end(), newcomer.begin(), newcomer.end());
    ScriptedConsole console("a" + kDefaults, 200, 60);
    FaultyFileSystem files(Fault{});
    files.while_syncing([&] { write_file(dir.path("out"), added); });
    const int status = run_converter(std::vector<std::string>{dir.path("users"), dir.path("out")}, console, files);
    EXPECT_EQ(status, kExitRefused);
    EXPECT_EQ(read_file(dir.path("out")), added);
    EXPECT_TRUE(new_files_beside(dir.path("out")).empty());
    const std::string shown = FileName(dir.path("out")).shown();
    const std::vector<std::string> rows = console.rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "■ " + shown + " changed while the run wrote"), rows.end());
    EXPECT_EQ(last_row(console), "■ stopped after " + std::to_string(kUsers) + " users: " + shown + " is as it was");
}

// Once the new file has the destination's name, the run is done: a signal that
// comes during the rename or the folder's sync changes nothing of that, and Esc
// while an Append is synced keeps the users it wrote.
TEST(Faults, WhatComesOnceTheNewUsersAreInPlaceLeavesThemThere) {
    struct Case {
        std::string name;
        std::string choice;
        int signal_number;  // 0: Esc
        int arrives_at;     // 1: the rename, 2: the folder's sync; 0: the file's sync
        int status;
        bool placed;
    };
    const std::vector<Case> cases{
        {"SIGTERM during the rename of an overwrite", "o", SIGTERM, 1, 0, true},
        {"SIGINT during the folder's sync of an overwrite", "o", SIGINT, 2, 0, true},
        {"SIGHUP during the rename of an append", "a", SIGHUP, 1, 0, true},
        {"SIGTERM during the folder's sync of an append", "a", SIGTERM, 2, 0, true},
        {"Esc while an append is synced", "a", 0, 0, kExitConverted, true},
        {"SIGTERM while an append is synced", "a", SIGTERM, 0, 128 + SIGTERM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes old = lay_out_users_and_three_old(dir);
        ScriptedConsole console(c.choice + kDefaults, 200, 60);
        FaultyFileSystem files(Fault{});
        const std::function<void()> arrival = arrival_of(console, c.signal_number);
        int renaming_calls = 0;
        if (c.arrives_at == 0) {
            files.while_syncing(arrival);
        } else {
            files.while_renaming([&] {
                if (++renaming_calls == c.arrives_at) arrival();
            });
        }
        const int status = run_converter(std::vector<std::string>{dir.path("users"), dir.path("out")}, console, files);
        EXPECT_EQ(status, c.status);
        Bytes placed = c.choice == "a" ? old : Bytes{};
        const Bytes users = converted_file(numbered_users(kUsers));
        placed.insert(placed.end(), users.begin(), users.end());
        EXPECT_EQ(read_file(dir.path("out")), c.placed ? placed : old);
        EXPECT_TRUE(new_files_beside(dir.path("out")).empty());
        if (c.placed) {
            EXPECT_EQ(last_row(console), kAllConverted);
        }
    }
}

// The new users are under the destination's name, but the folder's new entry
// is not on the disk: the run says both, and fails.
TEST(Faults, AFolderSyncThatFailsAfterTheRenameSaysTheNewUsersAreInPlace) {
    TempDir dir;
    write_file(dir.path("users"), numbered_users(12));
    write_file(dir.path("out"), converted_file(pcb_file({"OLD"})));
    ScriptedConsole console("o" + kDefaults, 200, 60);
    FaultyFileSystem files({Operation::SyncFolder, 1, EIO});
    EXPECT_EQ(run_converter(std::vector<std::string>{dir.path("users"), dir.path("out")}, console, files), 101);
    EXPECT_EQ(read_file(dir.path("out")), converted_file(numbered_users(12)));
    std::string text;  // a warning goes on, indented, on the next row
    for (const std::string& row : console.rows()) text += row.starts_with("  ") ? row.substr(1) : "\n" + row;
    EXPECT_NE(text.find("■ " + FileName(dir.path("out")).shown() +
                        " holds the new users, but its folder could not be synced: a power cut now may bring the "
                        "old file back"),
              std::string::npos)
        << text;
    EXPECT_EQ(last_row(console),
              "Runtime error 101 at syncing the folder of " + dir.path("out") + ": Input/output error.");
}

// On a real terminal the keys are looked at between records only at the pace of
// frames, and a lone Esc waits out its timeout: after a reservation that kept the
// run a while, an Esc typed meanwhile must still be seen before the first record.
TEST(Faults, EscTypedOnATerminalWhileTheSpaceIsSecuredIsSeenBeforeAnyRecord) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file(std::vector<std::string>(kUsers, "JOHN")));
    const Bytes old = converted_file(pcb_file({"OLD ONE", "OLD TWO", "OLD THREE"}));
    write_file(dir.path("out"), old);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string keys = "o" + kDefaults;
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    TerminalSetup setup;
    setup.input_fd = slave;
    setup.input_is_terminal = true;
    setup.output_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    FaultyFileSystem files(Fault{});
    files.while_reserving([&] {
        ASSERT_EQ(write(master, "\x1b", 1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a large file's reservation
    });
    int status = -1;
    std::vector<std::string> rows;
    {
        TerminalConsole console(setup);
        status = run_converter(std::vector<std::string>{dir.path("users"), dir.path("out")}, console, files);
        for (int y = 1; y <= console.screen().rows(); ++y) rows.push_back(console.screen().row_text(y));
    }
    close(setup.output_fd);
    close(slave);
    close(master);
    EXPECT_EQ(status, kExitAbandoned);
    EXPECT_EQ(read_file(dir.path("out")), old);
    EXPECT_TRUE(new_files_beside(dir.path("out")).empty());
    bool aborted = false;
    for (const std::string& row : rows) {
        EXPECT_EQ(row.find("■ converting JOHN"), std::string::npos) << "no user was converted";
        EXPECT_EQ(row.find("■ stopped"), std::string::npos) << row;
        aborted |= row == "■ aborted";
    }
    EXPECT_TRUE(aborted);
}

// A console that knows when the sync's status line has reached the screen.
class SyncWatched : public ScriptedConsole {
public:
    using ScriptedConsole::ScriptedConsole;
    void write_host_text(std::string_view utf8) override {
        ScriptedConsole::write_host_text(utf8);
        if (utf8.starts_with("syncing ")) seen = true;
    }
    std::atomic<bool> seen = false;
};

// A sync that lasts (by the console's clock, which moves at each reading) until
// its line is on the screen: the operator sees what the run waits for.
TEST(Faults, ASyncPastASecondSaysSoAboveTheSummary) {
    TempDir dir;
    write_file(dir.path("users"), numbered_users(3));
    SyncWatched console(kDefaults, 200, 60);
    console.move_clock_at_each_reading(std::chrono::milliseconds(300));
    FaultyFileSystem files(Fault{});
    files.while_syncing([&] {
        for (int waited = 0; !console.seen && waited < 5000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(run_converter(std::vector<std::string>{dir.path("users"), dir.path("out")}, console, files), 0);
    const std::vector<std::string> rows = console.rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[rows.size() - 3], "■ converting USER 3");
    EXPECT_EQ(rows[rows.size() - 2], "■ syncing " + FileName(dir.path("out")).shown() + " to the disk");
    EXPECT_EQ(rows.back(), "■ done. converted 3 users.");
    EXPECT_EQ(read_file(dir.path("out")).size(), 3000u);
}

}  // namespace
}  // namespace kestovan::testing
