// Whatever the disk does, a run reports a failure as a failure, and the
// destination holds whole records only.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "driver/faulty_file_system.h"
#include "driver/record_files.h"
#include "driver/run.h"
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
const std::string kAllConverted = "■ done. converted " + std::to_string(kUsers) + " users.";

struct FaultCase {
    std::string name;
    Fault fault;
    size_t existing_size;  // of the destination before the run; 0: none, and no destination choice
    std::string choice;
    int status;
    std::string fatal_line;  // how the line starts; "" for no fatal line
    size_t records_in_file;
    std::string option = "";  // before the two paths
};

std::string last_row(const ScriptedConsole& console) {
    const auto rows = console.rows();
    return rows.empty() ? "" : rows.back();
}

TEST(Faults, EveryFileFailureIsFatalAndLeavesWholeRecords) {
    const std::vector<FaultCase> cases{
        {"first source read", {Operation::Read, 1, EIO}, 0, "", 100, "Runtime error 100 at reading record 1 of ", 0},
        {"a later source read",
         {Operation::Read, 2, EIO},
         0,
         "",
         100,
         "Runtime error 100 at reading record " + kAfterBlock + " of ",
         kRecordsPerBlock},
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
         1},
        {"second block write",
         {Operation::Write, 2, EDQUOT},
         0,
         "",
         101,
         "Runtime error 101 at writing record " + kAfterWrite + " of ",
         kRecordsPerWrite},
        {"closing the destination", {Operation::Close, 1, EIO}, 0, "", 101, "Runtime error 101 at closing ", kUsers},
        {"creating the destination",
         {Operation::CreateNew, 1, EACCES},
         0,
         "",
         101,
         "Runtime error 101 at creating ",
         0},
        {"opening it to overwrite",
         {Operation::OpenForWriting, 1, EROFS},
         3000,
         "o",
         101,
         "Runtime error 101 at opening ",
         3},
        {"emptying it at the start",
         {Operation::Truncate, 1, EROFS},
         3000,
         "o",
         101,
         "Runtime error 101 at emptying ",
         3},
        {"opening it to append",
         {Operation::OpenForWriting, 1, EACCES},
         3000,
         "a",
         101,
         "Runtime error 101 at opening ",
         3},
        {"appending after a fragment, nothing written",
         {Operation::Write, 1, EFBIG},
         2500,
         "a",
         101,
         "Runtime error 101 at writing record 3 of ",
         2},
        {"appending, numbered in the file",
         {Operation::Write, 2, ENOSPC},
         12000,
         "a",
         101,
         "Runtime error 101 at writing record " + std::to_string(12 + kFirstAppended + 1) + " of ",
         12 + kFirstAppended},
        {"syncing the destination", {Operation::Sync, 1, EIO}, 0, "", 101, "Runtime error 101 at syncing ", kUsers},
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
         "Runtime error 101 at closing ",
         kUsers},
        {"a sync that would fail, left out", {Operation::Sync, 1, EIO}, 0, "", 0, "", kUsers, "--no-sync"},
        {"closing after appending",
         {Operation::Close, 1, EDQUOT},
         3000,
         "a",
         101,
         "Runtime error 101 at closing ",
         3 + kUsers},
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
        {"free space and the old users' blocks are enough",
         {Operation::Reserve, 1, EOPNOTSUPP, 0, true, kUsers * 1000 - 1},
         3000,
         "o",
         0,
         "",
         kUsers},
        {"free space alone is not enough to append",
         {Operation::Reserve, 1, EOPNOTSUPP, 0, true, kUsers * 1000 - 1},
         3000,
         "a",
         101,
         "Runtime error 101 at reserving ",
         3},
        {"closing the source", {Operation::Close, 2, EIO, 0, false}, 0, "", 0, "", kUsers},
        {"a signal while the source is read", {Operation::Read, 2, EINTR}, 0, "", 0, "", kUsers},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path("users"), pcb_file(std::vector<std::string>(kUsers, "JOHN")));
        if (c.existing_size > 0) write_file(dir.path("out"), Bytes(c.existing_size, 1));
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
        if (file_exists(dir.path("out"))) {
            const Bytes out = read_file(dir.path("out"));
            EXPECT_EQ(out.size(), c.records_in_file * 1000);
            if (c.existing_size > 0 && c.fatal_line.find("reserving") != std::string::npos) {
                EXPECT_EQ(out, Bytes(c.existing_size, 1)) << "the old users stay when there is no room";
            }
        }
    }
}

// The destination goes to the disk a window at a time while the run writes.
// A window the disk could not take is fatal as a failed final sync is; a file
// or system that has no write-back of a range leaves it all to the final sync.
TEST(Faults, WriteBackTheDiskRefusesIsFatalAndWriteBackTheFileHasNotIsLeftOut) {
    // The writes that fill the first and second windows end at multiples of their size.
    const auto records_at = [](uint64_t bytes) { return (bytes + kWriteBytes - 1) / kWriteBytes * kWriteBytes / 1000; };
    const size_t users = records_at(2 * kWriteBackWindow) + 10;
    const std::string all_converted = "■ done. converted " + std::to_string(users) + " users.";
    const std::vector<FaultCase> cases{
        {"starting the first window",
         {Operation::StartWriteBack, 1, EIO},
         0,
         "",
         101,
         "Runtime error 101 at syncing ",
         records_at(kWriteBackWindow)},
        {"waiting for the first window",
         {Operation::WaitWriteBack, 1, ENOSPC},
         0,
         "",
         101,
         "Runtime error 101 at syncing ",
         records_at(2 * kWriteBackWindow)},
        {"nothing to write back", {Operation::StartWriteBack, 1, ESPIPE}, 0, "", 0, "", users},
        {"no write-back here", {Operation::StartWriteBack, 1, ENOSYS}, 0, "", 0, "", users},
        {"nothing to wait for", {Operation::WaitWriteBack, 1, EINVAL}, 0, "", 0, "", users},
        {"no write-back without a sync", {Operation::StartWriteBack, 1, EIO}, 0, "", 0, "", users, "--no-sync"},
    };
    TempDir dir;
    write_file(dir.path("users"), pcb_file(std::vector<std::string>(users, "JOHN")));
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
    }
}

TEST(Faults, SignalWhileTheSourceKeepsUsWaitingEndsTheRun) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file(std::vector<std::string>(kUsers, "JOHN")));
    ScriptedConsole console(kDefaults, 80, 60);
    // One look for keys before the first record and one after each: this arrives
    // with the block's last record, as the next read waits.
    console.interrupt_after_polls(kRecordsPerBlock + 1, SIGTERM);
    FaultyFileSystem files({Operation::Read, 2, EINTR});
    const int status = run_converter(std::vector<std::string>{dir.path("users"), dir.path("out")}, console, files);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(read_file(dir.path("out")).size(), kRecordsPerBlock * 1000);
    EXPECT_EQ(last_row(console), "■ done. converted " + std::to_string(kRecordsPerBlock) + " users.");
}

// Securing the space for a large file takes a while: Esc or Ctrl-C meanwhile
// calls the run off before the old users are emptied, and nothing is written.
TEST(Faults, EscOrASignalWhileTheSpaceIsSecuredLeavesTheOldUsers) {
    struct Case {
        std::string name;
        std::string choice;
        int signal_number;  // 0: Esc
        int status;
    };
    const std::vector<Case> cases{
        {"Esc, overwrite", "o", 0, kExitAbandoned},
        {"Esc, append", "a", 0, kExitAbandoned},
        {"SIGINT, overwrite", "o", SIGINT, 128 + SIGINT},
        {"SIGTERM, append", "a", SIGTERM, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path("users"), pcb_file(std::vector<std::string>(kUsers, "JOHN")));
        const Bytes old = converted_file(pcb_file({"OLD ONE", "OLD TWO", "OLD THREE"}));
        write_file(dir.path("out"), old);
        ScriptedConsole console(c.choice + kDefaults, 200, 60);
        FaultyFileSystem files(Fault{});
        files.while_reserving([&] {
            if (c.signal_number != 0) {
                console.interrupt_after_polls(console.polls(), c.signal_number);
            } else {
                console.type(std::string(1, static_cast<char>(kEscKey)));
            }
        });
        const int status = run_converter(std::vector<std::string>{dir.path("users"), dir.path("out")}, console, files);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(read_file(dir.path("out")), old);
        EXPECT_EQ(last_row(console), "■ aborted");
    }
}

}  // namespace
}  // namespace kestovan::testing
