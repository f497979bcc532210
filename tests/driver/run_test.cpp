/*
 * Drives whole runs of run_converter with scripted keys and, for the most part, real files in a
 * temporary folder, then judges the exit status, the screen and the bytes on disk. run() makes the
 * plain run; tests that need a signal, late keys or a moving clock set up the console first and
 * call the converter themselves. Expected files come from converted(), expected path texts from
 * shown(). The statuses tell outcomes apart: 0 finished, 1 called off, 2 refused, 3 no whole user,
 * 100 and 101 runtime errors, 128 plus the number for a signal.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/file_name.h"
#include "records/conversion.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/records.h"
#include "support/scripted_console.h"

namespace kestovan {
namespace {

using testing::Bytes;
using testing::convert_user;
using testing::converted_file;
using testing::file_exists;
using testing::new_files_beside;
using testing::pcb_file;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Fits a destination that does not exist yet. Where one does, the run asks what to do with it
// first, so the tests put "o" or "a" before these keys.
const std::string kDefaults = std::string(testing::kAllDefaultAnswers) + std::string(testing::kStartKey);
// A screen tall enough that nothing scrolls, so rows are where the run put them.
constexpr int kRows = 60;

// Keeps the console itself, so a test can still ask for colours, the cursor and unread keys when
// the run is over.
struct Outcome {
    ScriptedConsole console;
    int status = -1;

    std::vector<std::string> rows() const { return console.rows(); }
    bool shows(std::string_view text) const {
        for (const std::string& row : console.rows())
            if (row.find(text) != std::string::npos) return true;
        return false;
    }
    // The row holding `text`, from 1; 0 when none does.
    int row_of(std::string_view text) const {
        const auto rows = console.rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(text) != std::string::npos) return static_cast<int>(i + 1);
        return 0;
    }
};

// Runs the converter on the real file system. Tests that compare whole messages ask for 200
// columns, because a long temporary path could wrap the message in 80.
std::unique_ptr<Outcome> run(std::vector<std::string> arguments, std::string_view keys, int columns = 80) {
    auto outcome = std::make_unique<Outcome>(Outcome{ScriptedConsole(keys, columns, kRows)});
    PosixFileSystem files;
    outcome->status = run_converter(arguments, outcome->console, files);
    return outcome;
}

// The path as the run's own messages show it, in upper case. The "Runtime error" lines are the
// exception: they give the path as it was typed.
std::string shown(const std::string& path) {
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The expected content of a destination. Only whole records count: of 799 bytes the record at 0 is
// converted, and the loop ends at 400 because 800 is past the end.
Bytes converted(const Bytes& source, const ConversionOptions& options = {}) {
    Bytes out;
    for (size_t at = 0; at + 400 <= source.size(); at += 400) {
        PcbUserRecord record;
        std::copy_n(source.begin() + static_cast<long>(at), 400, record.begin());
        const ZerovaUserRecord zerova = convert_user(record, options);
        out.insert(out.end(), zerova.begin(), zerova.end());
    }
    return out;
}

// Only the folder exists at first; `source` and `destination` are just names in it. `dir` has to
// come first because the two paths are built from it.
class RunTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string source = dir.path("users");
    std::string destination = dir.path("USERS.DAT");
};

TEST_F(RunTest, TooFewArgumentsShowUsageAndTouchNothing) {
    // With a single argument the destination's name is known, and still no file may appear in the
    // folder.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {destination}}) {
        const auto outcome = run(arguments, "");
        EXPECT_EQ(outcome->status, 2);
        const auto& console = outcome->console;
        EXPECT_EQ(console.row(1), "PCBoard(tm) to zERoVA Userbase Converter v1.0 by tOrMELLA/vARNEs");
        std::string rule;
        for (int i = 0; i < 75; ++i) rule += "─";
        EXPECT_EQ(console.row(2), rule);
        EXPECT_EQ(console.text_at(1, 3, 47), "■ Usage:   KESTOVAN Sourcefile Destinationfile ");
        EXPECT_EQ(console.text_at(1, 4, 43), "  KESTOVNA PCB_USERS_File Zerova_USERS.DAT ");
        EXPECT_EQ(console.row(5), "");
        EXPECT_EQ(console.row(6), " i.e.  KESTOVAN \\PCB\\MAIN\\USERS \\ZEROVA\\DATA\\USERS.DAT");
        EXPECT_EQ(console.colour_at(1, 3), kWhite);
        EXPECT_TRUE(std::filesystem::is_empty(dir.root()));
    }
}

// --help speaks of the Unix command, not of the DOS one the usage shows.
TEST_F(RunTest, HelpShowsTheUnixUsageAndTouchesNothing) {
    // Both paths are given and the source does not even exist: --help must win before either of
    // them is looked at.
    const auto outcome = run({"--help", source, destination}, "");
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(outcome->row_of("Usage: kestovan [OPTION]... SOURCE DESTINATION"), 3);
    EXPECT_FALSE(outcome->shows("KESTOVAN"));
    EXPECT_TRUE(outcome->shows("See man kestovan"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.root()));
}

TEST_F(RunTest, OnlyAMissingSourceIsNotFoundAndTheDestinationIsLeftAlone) {
    std::filesystem::create_directory(dir.path("folder"));
    // A regular file used as a folder makes "file/users" fail with another error than a missing
    // name does, yet it counts as not found. A source that is a folder is there but cannot be
    // read, which is a runtime error.
    write_file(dir.path("file"), Bytes{});
    struct Case {
        std::string source;
        int status;
        std::string line;
    };
    const std::vector<Case> cases{
        {source, 2, "■ " + shown(source) + " not found!"},
        {dir.path("file/users"), 2, "■ " + shown(dir.path("file/users")) + " not found!"},
        {dir.path("folder"), 100, "Runtime error 100 at opening " + dir.path("folder") + ": Is a directory."},
    };
    for (const Case& c : cases) {
        const auto outcome = run({c.source, destination}, kDefaults, 200);
        EXPECT_EQ(outcome->status, c.status) << c.source;
        EXPECT_EQ(outcome->console.row(3), c.line);
        EXPECT_FALSE(testing::file_exists(destination));
    }
}

TEST_F(RunTest, ConvertsEveryRecordShowingEachHandleAndCountsThem) {
    // The names have runs of blanks inside. The row expected below shows "PETER   PAN" with a
    // single one.
    const Bytes users = pcb_file({"JOHN  DOE", "MARY SMITH", "PETER   PAN"});
    write_file(source, users);
    const auto outcome = run({source, destination}, kDefaults);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(read_file(destination), converted(users));

    const auto& console = outcome->console;
    const int progress = outcome->row_of("■ converting");
    ASSERT_GT(progress, 0);
    // Each handle is written over the one before it, so only the last user is left on the row when
    // the run is over.
    EXPECT_EQ(console.row(progress), "■ converting PETER PAN");
    EXPECT_EQ(console.colour_at(1, progress), kWhite);
    // "■ converting " takes 13 columns, so the handle starts in column 14.
    EXPECT_EQ(console.colour_at(14, progress), kLightBlue);
    EXPECT_EQ(console.row(progress + 1), "■ done. converted 3 users.");
    EXPECT_EQ(console.colour_at(1, progress + 1), kWhite);
    EXPECT_TRUE(console.screen().cursor_visible());
    EXPECT_EQ(console.keys_left(), 0u);
}

// The clock moves a millisecond with each record, so 3000 users take three
// seconds: the count shows beside the handle from the first second on.
TEST_F(RunTest, ARunPastASecondShowsHowFarItIsBesideTheHandle) {
    write_file(source, testing::numbered_users(3000));
    // The row up to the count: 13 columns of text, 9 of the handle and 21 blanks make 43. With the
    // blank that opens the count's text, the number starts in column 45.
    const std::string handle = "■ converting " + std::string("USER 3000") + std::string(21, ' ');
    struct Case {
        int columns;
        std::string row;
    };
    // Where it does not fit after the handle's field it ends before the last
    // column, over the field's end, shorter where it must be.
    const std::vector<Case> cases{
        {80, handle + " 3000 users, 100%"},
        {52, "■ converting USER 3000" + std::string(13, ' ') + "3000 users, 100%"},
        {40, "■ converting USER 3000 3000 users, 100%"},
        {30, "■ converting USER 3000   100%"},
        {16, "■ converting US"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(destination);
        auto outcome = std::make_unique<Outcome>(Outcome{ScriptedConsole(kDefaults, c.columns, kRows)});
        // The run polls the keyboard after each record, so this clock passes one second after
        // about a thousand users without any real waiting.
        outcome->console.move_clock_at_each_poll(std::chrono::milliseconds(1));
        PosixFileSystem files;
        outcome->status = run_converter(std::vector<std::string>{source, destination}, outcome->console, files);
        EXPECT_EQ(outcome->status, 0);
        const int progress = outcome->row_of("■ converting");
        EXPECT_EQ(outcome->console.row(progress), c.row) << c.columns << " columns";
        // Counts columns, not bytes: the bytes after the first in a UTF-8 character have 10 as
        // their top bits and are left out, so the three bytes of "■" count once.
        const int row_end = static_cast<int>(
            std::count_if(c.row.begin(), c.row.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
        EXPECT_EQ(outcome->console.colour_at(row_end, progress), kLightBlue) << c.columns;
        // The closing line takes 29 columns, so on a screen of 16 it cannot stand on one row.
        if (c.columns >= 30) {
            EXPECT_EQ(outcome->console.row(progress + 1), "■ done. converted 3000 users.");
        }
    }
}

TEST_F(RunTest, TheAnswersShapeEveryConvertedRecord) {
    const Bytes users = pcb_file({"JOHN  DOE", "MARY SMITH"});
    write_file(source, users);
    // The answers run together: "nn2" are three questions, "nab\r" refuses the level and names the
    // ACP, and in "4250\r" the 4 is the ratio type, taken without Enter, and 250 the ratio. "0\r"
    // is the protocol, the eleven y's are the last questions, and the blank starts the conversion.
    const auto outcome = run({source, destination}, "nn2nab\r4250\r1\r2000000000\r9\r0\ryyyyyyyyyyy ");
    const ConversionOptions options{
        .netmail_from_handle = false,
        .real_name_from_handle = false,
        .use_first_phone = false,
        .acp_from_security_level = false,
        .default_acp_name = ShortString<3>("AB"),
        .ratio_type = RatioType::Disabled,
        .ratio = 250,
        .bytes_avail = 1,
        .time_a_day = 2000000000,
        .menu_set = 9,
        .protocol = 1,  // a lone 0 is not taken: Enter gives the default
        .may_change = {true, true, true, true, true, true, true, true, true, true},
        .may_enter_eall = true,
    };
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(read_file(destination), converted(users, options));
}

// A source whose size tells it holds no whole user is said so before any
// question, and nothing is created: a script tells that run from a success.
TEST_F(RunTest, WholeRecordsOnlyAndAnEmptySourceConvertsNothing) {
    for (const auto& [size, records] :
         std::vector<std::pair<size_t, size_t>>{{0, 0}, {399, 0}, {400, 1}, {799, 1}, {1200, 3}}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        Bytes users = pcb_file({"A", "B", "C", "D"});
        // Cuts the four users, 1600 bytes, down to the size of the case. 399 and 799 lie one byte
        // below a record's end, where a rounding mistake would show.
        users.resize(size);
        write_file(source, users);
        std::filesystem::remove(destination);
        // The full set of keys is given even for an empty source, so a run that stops early does
        // so because of the source.
        const auto outcome = run({source, destination}, kDefaults, 200);
        EXPECT_EQ(outcome->status, records > 0 ? 0 : 3);
        EXPECT_EQ(outcome->shows("■ done."), records > 0);
        EXPECT_EQ(outcome->shows("■ converting"), records > 0);
        if (records > 0) {
            // Each 400-byte source record becomes 1000 bytes in the destination.
            EXPECT_EQ(read_file(destination).size(), records * 1000);
            const std::string counted = "■ " + shown(source) + ": " + std::to_string(records) +
                                        (records == 1 ? " PCBoard user" : " PCBoard users");
            // The remainder is told in bytes: 799 gives one user "and 399 bytes that are not a",
            // and the sentence goes on in the next row.
            EXPECT_EQ(outcome->console.row(3),
                      size % 400 ? counted + ", and " + std::to_string(size % 400) + " bytes that are not a" : counted);
            if (size % 400) {
                EXPECT_EQ(outcome->console.row(4), "  whole user: they are not converted");
            }
        } else {
            EXPECT_EQ(outcome->console.row(3), "■ " + shown(source) + " holds no whole user: nothing to convert");
            EXPECT_FALSE(outcome->shows("Use handle"));
            EXPECT_FALSE(testing::file_exists(destination));
        }
    }
}

// A pipe tells nothing before it is read: one that brings no whole user (its
// writer failed) has no users to take the place of those the destination holds.
// They stay, whether the new users go beside it or, for a second hard link, in
// place; a new destination stays empty. The last line says so, and the status
// is no success.
TEST_F(RunTest, APipeWithoutAWholeUserLeavesTheDestinationAsItWasAndSaysSo) {
    const Bytes old = converted_file(pcb_file({"OLD ONE", "OLD TWO"}));
    const std::string pipe = dir.path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    enum class Before { Users, UsersAndASecondLink, Nothing };
    for (const Before before : {Before::Users, Before::UsersAndASecondLink, Before::Nothing}) {
        // Nothing at all, and less than one 400-byte record; neither holds a whole user.
        for (const size_t size : {size_t{0}, size_t{100}}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, before: " + std::to_string(static_cast<int>(before)));
            std::filesystem::remove(destination);
            // The second link has to go as well, or making it again for the next size would fail
            // because the name exists.
            std::filesystem::remove(destination + ".bak");
            if (before != Before::Nothing) write_file(destination, old);
            // A new file moved over the destination would leave the .bak name on the old one, so
            // with two links the users have to be written in place.
            if (before == Before::UsersAndASecondLink)
                std::filesystem::create_hard_link(destination, destination + ".bak");
            // Opening a FIFO to write waits until it is opened to read, so the writer needs a
            // thread of its own. It is joined only after the run, which has to open the pipe for
            // the writer to finish.
            std::thread writer([&] { write_file(pipe, Bytes(size, ' ')); });
            const auto outcome = run({"--overwrite", pipe, destination}, kDefaults);
            writer.join();
            EXPECT_EQ(outcome->status, 3);
            EXPECT_EQ(read_file(destination), before == Before::Nothing ? Bytes{} : old);
            // The new users would have been gathered in a file beside the destination; none may be
            // left when the run gives up.
            EXPECT_TRUE(new_files_beside(destination).empty());
            const int converting = outcome->row_of("■ converting");
            // With 100 bytes one more row stands between the progress row and this message; with
            // none it follows directly.
            const int kept = converting + (size > 0 ? 2 : 1);
            EXPECT_EQ(outcome->console.row(kept), "■ no whole user to convert: " + shown(destination) +
                                                      (before == Before::Nothing ? " is left empty" : " is as it was"));
        }
    }
}

TEST_F(RunTest, NewDestinationIsCreatedBeforeTheFirstQuestion) {
    write_file(source, pcb_file({"JOHN"}));
    // Esc at the first question ends the run with status 1. The empty destination is there by then
    // and stays.
    const auto outcome = run({source, destination}, "\x1b");
    EXPECT_EQ(outcome->status, 1);
    ASSERT_TRUE(testing::file_exists(destination));
    EXPECT_EQ(read_file(destination).size(), 0u);
    const int aborted = outcome->row_of("■ aborted");
    // Counted back from the "aborted" line: the question, answered NO by Esc, then an empty line,
    // then the message.
    EXPECT_EQ(outcome->console.row(aborted - 2), "Use handle as netmail name [YES]:NO");
    EXPECT_EQ(outcome->console.row(aborted - 1), "");
    EXPECT_EQ(outcome->console.colour_at(1, aborted), kWhite);
}

struct ChoiceCase {
    std::string keys;
    std::string echo;      // the answer shown after the prompt; "" for none
    bool aborted_line;     // "■ aborted" follows
    size_t records_after;  // destination size in records once the run is over
    int status;
};

// Each choice is tried on a destination with two whole records and a piece of a third. The file is
// written anew for every case because overwrite and append change it.
TEST_F(RunTest, ExistingDestinationAsksWhatToDo) {
    const Bytes users = pcb_file({"JOHN", "MARY"});
    write_file(source, users);
    Bytes existing = converted(pcb_file({"OLD ONE", "OLD TWO"}));
    // 2500 bytes are two records of 1000 and 500 bytes over, which the run reports as "2 users and
    // 500 more bytes".
    existing.resize(2500, 0xAA);  // two whole records and a fragment
    // Lower and upper case both answer, Enter means overwrite, and U stands for append. The last
    // case gives its length because the string holds zero bytes: a zero and the code after it make
    // one extended key, whose second byte must not be taken for the letter O or Q.
    const std::vector<ChoiceCase> cases{
        {"o" + kDefaults, "OverWrite", false, 2, 0},
        {"\r" + kDefaults, "OverWrite", false, 2, 0},
        {"a" + kDefaults, "Update", false, 4, 0},
        {"U" + kDefaults, "Update", false, 4, 0},
        {"q", "QUIT", true, 2, 1},
        {"\x1b", "", false, 2, 1},
        {std::string("x5\0O\0Qq", 7), "QUIT", true, 2, 1},  // End and PgDn carry the scan codes of O and Q
    };
    for (const ChoiceCase& c : cases) {
        write_file(destination, existing);
        const auto outcome = run({source, destination}, c.keys);
        const auto& console = outcome->console;
        EXPECT_EQ(outcome->status, c.status) << c.keys;
        EXPECT_EQ(console.row(3), "■ " + shown(source) + ": 2 PCBoard users");
        EXPECT_EQ(console.row(4), "■ " + shown(destination) + " found: 2 users and 500 more bytes");
        EXPECT_EQ(console.row(5), "   (O)verwrite/(A)ppend/(Q)uit :" + c.echo);
        if (!c.echo.empty()) {
            // The prompt takes 32 columns, so the answer starts in column 33.
            EXPECT_EQ(console.colour_at(33, 5), kLightBlue);
        }
        EXPECT_EQ(console.row(6) == "■ aborted", c.aborted_line) << c.keys;
        const Bytes after = read_file(destination);
        if (c.echo == "OverWrite") {
            EXPECT_EQ(after, converted(users));
        } else if (c.echo == "Update") {
            // An append first drops the 500 odd bytes, so the new users start at 2000, on a record
            // boundary. Put after the fragment, every new record would be out of step with the
            // 1000-byte records.
            Bytes expected(existing.begin(), existing.begin() + 2000);
            const Bytes added = converted(users);
            expected.insert(expected.end(), added.begin(), added.end());
            EXPECT_EQ(after, expected);
        } else {
            // A run that was quit leaves even the fragment in place: nothing is trimmed before the
            // conversion starts.
            EXPECT_EQ(after, existing) << "keys " << c.keys;
        }
    }
}

// The only copy of a board's users must not go before the conversion starts.
TEST_F(RunTest, OverwriteKeepsTheOldFileUntilTheConversionStarts) {
    // The run is called off at several points after "o" was chosen, and the old bytes must still
    // be there each time. Choosing to overwrite is not yet overwriting.
    const Bytes users = pcb_file({"JOHN"});
    write_file(source, users);
    struct Case {
        std::string name;
        std::string keys;
        int signal_number;  // arrives once the keys are used up
        int status;
    };
    const std::vector<Case> cases{
        {"Esc at a question", "o\r\r\x1b", 0, 1},
        {"Esc at the start", "o" + std::string(21, '\r') + "\x1b", 0, 1},
        {"the keys end", "o\r\r", 0, 1},
        {"Ctrl-C at a question", "o\r", SIGINT, 130},
    };
    const Bytes old(3000, 1);
    for (const Case& c : cases) {
        write_file(destination, old);
        auto outcome = std::make_unique<Outcome>(Outcome{ScriptedConsole(c.keys, 80, kRows)});
        // The signal comes when the scripted keys are gone, so the run is waiting at a question.
        // SIGINT has number 2, hence the status of 130.
        if (c.signal_number != 0) outcome->console.interrupt_after_polls(0, c.signal_number);
        PosixFileSystem files;
        outcome->status = run_converter(std::vector<std::string>{source, destination}, outcome->console, files);
        EXPECT_EQ(outcome->status, c.status) << c.name;
        EXPECT_EQ(read_file(destination), old) << c.name;
        EXPECT_TRUE(outcome->shows("■ aborted")) << c.name;
    }
    // The counterpart: on the same old file a run that gets its start key does replace it, so the
    // cases above do not pass merely because overwriting fails.
    write_file(destination, old);
    EXPECT_EQ(run({source, destination}, "o" + kDefaults)->status, 0);
    EXPECT_EQ(read_file(destination), converted(users));
}

TEST_F(RunTest, RefusesToWriteOverTheSourceThroughAnyName) {
    const Bytes users = pcb_file({"JOHN", "MARY"});
    write_file(source, users);
    std::filesystem::create_hard_link(source, dir.path("hard"));
    std::filesystem::create_symlink(source, dir.path("soft"));
    // The source's own path, a second hard link to it and a symbolic link all lead to the same
    // file. Comparing names would find only the first of them.
    for (const std::string& same : {source, dir.path("hard"), dir.path("soft")}) {
        const auto outcome = run({source, same}, "o" + kDefaults);
        EXPECT_EQ(outcome->status, 2);
        // Row 3 counts the source's users, so the refusal stands in row 4, ahead of every
        // question.
        EXPECT_EQ(outcome->console.row(4), "■ " + shown(same) + " is the source file!");
        EXPECT_FALSE(outcome->shows("Use handle"));
        EXPECT_EQ(read_file(source), users);
    }
}

TEST_F(RunTest, ATerminalOrADestinationAnotherRunHoldsIsRefusedUntouched) {
    write_file(source, pcb_file({"JOHN"}));
    int master = -1;
    int slave = -1;
    // A pseudo-terminal gives the test a real terminal device to name. What is written to the
    // slave side can be read at the master.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string terminal = ttyname(slave);
    const auto on_terminal = run({source, terminal}, "o" + kDefaults, 200);
    EXPECT_EQ(on_terminal->status, 2);
    EXPECT_EQ(on_terminal->console.row(4), "■ " + shown(terminal) + " is a terminal!");
    int waiting = 0;
    // Counts the bytes waiting at the master. Zero shows that not even part of a record was
    // written before the refusal.
    EXPECT_EQ(ioctl(master, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 0) << "nothing may reach the terminal";
    // As source the operator's keys would become users.
    const auto from_terminal = run({terminal, destination}, kDefaults, 200);
    EXPECT_EQ(from_terminal->status, 2);
    EXPECT_EQ(from_terminal->console.row(3), "■ " + shown(terminal) + " is a terminal!");
    EXPECT_FALSE(testing::file_exists(destination));
    close(slave);
    close(master);

    const Bytes old(2000, 7);
    write_file(destination, old);
    // A flock belongs to the open file description, so this one stands against the run's own
    // descriptor just as that of another process would.
    const int other_run = open(destination.c_str(), O_RDONLY);
    ASSERT_EQ(flock(other_run, LOCK_EX), 0);
    const auto in_use = run({source, destination}, "a" + kDefaults, 200);
    EXPECT_EQ(in_use->status, 2);
    EXPECT_EQ(in_use->console.row(4), "■ " + shown(destination) + " is in use by another run");
    EXPECT_FALSE(in_use->shows("Use handle"));
    EXPECT_EQ(read_file(destination), old);
    // Closing the descriptor gives up the lock. The same command then works, and 2000 old bytes
    // and one new record make 3000.
    close(other_run);
    EXPECT_EQ(run({source, destination}, "a" + kDefaults)->status, 0);
    EXPECT_EQ(read_file(destination).size(), 3000u);
}

TEST_F(RunTest, DestinationThatCannotBeCreatedIsFatalBeforeAnyQuestion) {
    write_file(source, pcb_file({"JOHN"}));
    const std::string nowhere = dir.path("missing/USERS.DAT");
    // The folder itself is missing. Since the destination is created before the first question,
    // the operator learns of it without having answered anything.
    const auto outcome = run({source, nowhere}, kDefaults, 200);
    EXPECT_EQ(outcome->status, 101);
    EXPECT_EQ(outcome->console.row(4), "Runtime error 101 at creating " + nowhere + ": No such file or directory.");
    EXPECT_FALSE(outcome->shows("Use handle"));
}

TEST_F(RunTest, FullDiskIsFatalAndNoSummaryClaimsTheRecords) {
    write_file(source, pcb_file({"JOHN", "MARY"}));
    // /dev/full can be opened, but every write to it fails for lack of space. It exists, so the
    // run asks what to do with it and needs the "o".
    const auto outcome = run({source, "/dev/full"}, "o" + kDefaults);
    EXPECT_EQ(outcome->status, 101);
    const auto rows = outcome->rows();
    // The error has to be the last thing on the screen, with no closing line after it that counts
    // users as converted.
    EXPECT_EQ(rows.back(), "Runtime error 101 at writing record 1 of /dev/full: No space left on device.");
    EXPECT_FALSE(outcome->shows("■ done."));
}

TEST_F(RunTest, EscAtTheStartLeavesAnEmptyLineAndConvertsNothing) {
    write_file(source, pcb_file({"JOHN"}));
    // Enter answers the 21 questions one by one, so Esc meets the start prompt and not a question.
    const auto outcome = run({source, destination}, std::string(21, '\r') + "\x1b");
    const auto& console = outcome->console;
    const int prompt = outcome->row_of("Press a key to start the conversion, press ESC to abort now");
    ASSERT_GT(prompt, 0);
    EXPECT_EQ(console.row(prompt + 1), "");
    EXPECT_EQ(console.row(prompt + 2), "■ aborted");
    EXPECT_EQ(console.colour_at(1, prompt + 2), kWhite);
    EXPECT_EQ(read_file(destination).size(), 0u);
    EXPECT_FALSE(outcome->shows("■ converting"));
}

TEST_F(RunTest, KeysThatRunOutSayWhyTheRunEndedAndHowAScriptGoesOn) {
    write_file(source, pcb_file({"JOHN"}));
    const std::string why =
        "■ the keys ran out before the conversion could start: from a script, give --yes and the answers as options";
    // The keys end at each of the three places where the run waits. Esc also ends the run with
    // status 1, but there the operator chose it, so no explanation is given.
    struct Case {
        std::string name;
        // Only an existing destination brings up the overwrite prompt, which is where a run
        // without any keys stops.
        bool destination_exists;
        std::string keys;
        bool explained;
    };
    const std::vector<Case> cases{
        {"at the destination prompt", true, "", true},
        {"at a question", false, "\r\r", true},
        {"at the start key", false, std::string(21, '\r'), true},
        {"Esc typed", false, "\r\r\x1b", false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(destination);
        if (c.destination_exists) write_file(destination, converted_file(pcb_file({"OLD"})));
        const auto outcome = run({source, destination}, c.keys, 120);
        EXPECT_EQ(outcome->status, 1) << c.name;
        const int line = outcome->row_of(why);
        EXPECT_EQ(line > 0, c.explained) << c.name;
        if (line > 0) {
            // The whole row has to equal the text: at 120 columns the message fits on one row, and
            // it must not be put after an unfinished question.
            EXPECT_EQ(outcome->console.row(line), why) << c.name << ": a line of its own";
        }
    }
}

// A new or overwritten file takes the new users all at once or not at all:
// called off, it is as it was and the line under "aborted" says so; an append
// keeps the records counted.
TEST_F(RunTest, EscDuringTheRunStopsAfterTheCurrentRecordAndOtherKeysAreSwallowed) {
    std::vector<std::string> names;
    // Enough users for the space reserved ahead, 2000 records of 1000 bytes, to stand out clearly
    // in the check of the disk blocks.
    for (int i = 0; i < 2000; ++i) names.push_back("USER " + std::to_string(i));
    write_file(source, pcb_file(names));
    const Bytes old = converted_file(pcb_file({"OLD ONE", "OLD TWO"}));
    Bytes appended = old;
    // Esc comes after the seventh record, which is finished first. An append therefore keeps
    // exactly the first seven users.
    const Bytes seven = converted_file(pcb_file(std::vector<std::string>(names.begin(), names.begin() + 7)));
    appended.insert(appended.end(), seven.begin(), seven.end());
    const struct {
        std::string choice;  // "": a new file
        Bytes after;
        std::string summary;
    } cases[] = {
        {"", {}, "■ stopped after 7 users: " + shown(destination) + " is left empty"},
        {"o", old, "■ stopped after 7 users: " + shown(destination) + " is as it was"},
        {"a", appended, "■ done. converted 7 users."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        std::filesystem::remove(destination);
        if (!c.choice.empty()) write_file(destination, old);
        auto outcome = std::make_unique<Outcome>(Outcome{ScriptedConsole(c.choice + kDefaults, 80, kRows)});
        // One poll before the first record, one after each record, and one more for
        // each key read then: the keys arrive after record 2 and are read there
        // (polls 3-6); Esc comes after record 7.
        outcome->console.type_after_polls(3, "xy\r");
        // The three keys and the empty poll after them use up polls 3 to 6 at record 2. Records 3
        // to 7 then take polls 7 to 11, so poll 11 is the one after record 7.
        outcome->console.type_after_polls(11, "\x1b");
        PosixFileSystem files;
        outcome->status = run_converter(std::vector<std::string>{source, destination}, outcome->console, files);

        EXPECT_EQ(outcome->status, 1);
        EXPECT_EQ(read_file(destination), c.after);
        // The unfinished new file must be gone when the run is called off.
        EXPECT_TRUE(new_files_beside(destination).empty());
        struct stat st {};
        ASSERT_EQ(stat(destination.c_str(), &st), 0);
        // st_blocks counts units of 512 bytes that are really allocated, whatever length the file
        // reports. The slack of 65536 bytes leaves room for the file system's own rounding but is
        // far below the 2,000,000 that were reserved.
        EXPECT_LT(static_cast<size_t>(st.st_blocks) * 512, c.after.size() + 65536)
            << "the space reserved for 2000 users is given back";
        const int progress = outcome->row_of("■ converting");
        // The names count from 0, so the seventh user is USER 6.
        EXPECT_EQ(outcome->console.row(progress), "■ converting USER 6");
        EXPECT_EQ(outcome->console.row(progress + 1), "■ aborted");
        EXPECT_EQ(outcome->console.colour_at(1, progress + 1), kLightBlue);
        EXPECT_EQ(outcome->console.row(progress + 2), "");
        EXPECT_EQ(outcome->console.row(progress + 3), c.summary);
        EXPECT_EQ(outcome->console.keys_left(), 0u);
    }
}

TEST_F(RunTest, SignalDuringTheRunKeepsTheOldFileAndEndsWith128PlusTheSignal) {
    std::vector<std::string> names(1500, "USER");
    write_file(source, pcb_file(names));
    auto outcome = std::make_unique<Outcome>(Outcome{ScriptedConsole(kDefaults, 80, kRows)});
    // The signal falls in the middle of writing, when 700 of the 1500 users are done. A new
    // destination must still show none of them.
    outcome->console.interrupt_after_polls(701, SIGINT);  // the poll after record 700; one comes before the first
    PosixFileSystem files;
    outcome->status = run_converter(std::vector<std::string>{source, destination}, outcome->console, files);
    EXPECT_EQ(outcome->status, 130);
    EXPECT_EQ(read_file(destination).size(), 0u);
    EXPECT_TRUE(outcome->shows("■ stopped after 700 users: " + shown(destination) + " is left empty"));
}

TEST_F(RunTest, WarnsAboveTheFirstQuestionWhenTheSourceIsNoPcboardUsersFile) {
    // A fixed seed gives the same bytes in every run, so the verdict on them cannot change from
    // one to the next. The unsigned state wraps around on overflow, and the top 8 of its 32 bits
    // are taken as the byte.
    Bytes random(4000);
    uint32_t state = 12345;
    for (uint8_t& byte : random) byte = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);
    const std::string passwd =
        "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
        "bin:x:2:2:bin:/bin:/usr/sbin/nologin\nsys:x:3:3:sys:/dev:/usr/sbin/nologin\n";
    Bytes deleted = pcb_file({"JOHN", "MARY", "PETER"});
    // Changes one byte of the second record, at offset 224 within it. A file with such a user and
    // an odd tail is still a users file and must bring no warning.
    deleted[400 + 224] = 'Y';
    deleted.resize(deleted.size() + 123, 'x');  // a short tail
    // Judged by the first 64 records, whatever else the first read brought.
    Bytes random_records(300 * 400);
    for (uint8_t& byte : random_records) byte = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);
    const Bytes sound_records = pcb_file(std::vector<std::string>(300, "JOHN"));
    // Two mirrored files of 364 records: 64 random ones before 300 sound ones, and 64 sound ones
    // before 300 random ones. Judged by all their records, the two would come out the other way
    // round.
    Bytes garbage_first(random_records.begin(), random_records.begin() + 64 * 400);
    garbage_first.insert(garbage_first.end(), sound_records.begin(), sound_records.end());
    Bytes sound_first(sound_records.begin(), sound_records.begin() + 64 * 400);
    sound_first.insert(sound_first.end(), random_records.begin(), random_records.end());
    struct Case {
        std::string name;
        Bytes source;
        bool warned;
    };
    const std::vector<Case> cases{
        {"a Zerova users file", converted(pcb_file({"JOHN", "MARY"})), true},
        {"text", Bytes(passwd.begin(), passwd.end()), true},
        {"random bytes", random, true},
        {"sound users", pcb_file({"JOHN", "MARY"}), false},
        {"deleted users and a short tail", deleted, false},
        {"empty", {}, false},
        {"64 damaged records, then sound users", garbage_first, true},
        {"64 sound users, then damaged records", sound_first, false},
    };
    for (const Case& c : cases) {
        write_file(source, c.source);
        // With the old destination gone there is no overwrite prompt, and the default keys fit the
        // questions exactly.
        std::filesystem::remove(destination);
        const auto outcome = run({source, destination}, kDefaults, 200);
        if (c.source.size() < 400) {  // no whole user: refused before any warning or question
            EXPECT_EQ(outcome->console.row(3), "■ " + shown(source) + " holds no whole user: nothing to convert");
            continue;
        }
        // Below the line that counts the source's users.
        const int first = outcome->row_of(" PCBoard user") + 1;
        const std::string warning = "■ " + shown(source) + " does not look like a PCBoard users file";
        const int warned_at = outcome->row_of(warning);
        EXPECT_EQ(warned_at > 0, c.warned) << c.name;
        // A warning longer than a line goes on indented, right above the first question.
        const int question = outcome->row_of("Use handle as netmail name [YES]:YES");
        if (warned_at > 0) {
            EXPECT_GE(warned_at, first) << c.name << ": below the users counted";
            // Every row between the warning and the question has to start with two blanks, that
            // is, belong to the warning. Anything else there would push it away from the question.
            for (int row = warned_at + 1; row < question; ++row)
                EXPECT_EQ(outcome->console.row(row).rfind("  ", 0), 0u) << c.name;
        }
        EXPECT_EQ(outcome->console.keys_left(), 0u) << c.name << ": the warning asks nothing";
    }
}

// The questions scroll the warnings off a small screen: they stand again right
// above the key that starts the conversion, and Enter alone does not overwrite
// a destination that was warned of.
TEST_F(RunTest, ADoubtfulDestinationTakesNoEnterAndEveryWarningStandsAboveTheStartKey) {
    // A converted file serves as a source that does not look like PCBoard's, and plain text as a
    // destination that does not look like Zerova's, so the run has two warnings to give.
    write_file(source, converted(pcb_file({"JOHN", "MARY"})));
    const std::string text = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
    write_file(destination, Bytes(text.begin(), text.end()));
    // The two Enters are read at the overwrite prompt and answer nothing; "o" does. If Enter were
    // taken, the remaining keys would no longer fit the questions.
    const auto outcome = run({source, destination}, "\r\ro" + kDefaults);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(outcome->console.keys_left(), 0u);
    EXPECT_TRUE(outcome->shows("(O)verwrite/(A)ppend/(Q)uit :OverWrite"));
    const int start = outcome->row_of("Press a key to start the conversion");
    ASSERT_GT(start, 4);  // each warning takes two rows of 80 columns
    // The warnings, then what the run will do, right above the key.
    EXPECT_EQ(outcome->console.row(start - 5).rfind("■ " + shown(source) + " does not look like a PCBoard", 0), 0u);
    EXPECT_EQ(outcome->console.row(start - 3).rfind("■ " + shown(destination) + " does not look like a Zerova", 0), 0u);
    // The source holds two converted records, 2000 bytes, and its users are counted in records of
    // 400, which gives 5.
    EXPECT_EQ(outcome->console.row(start - 1), "■ O: what " + shown(destination) + " holds gives way to 5 new ones");

    write_file(destination, Bytes(text.begin(), text.end()));
    // Were Enter an answer here, it would choose overwrite and "q" would fall to the first
    // question. QUIT in the prompt shows that it was read there.
    const auto quit = run({source, destination}, "\rq");
    EXPECT_EQ(quit->status, 1);
    EXPECT_TRUE(quit->shows("(O)verwrite/(A)ppend/(Q)uit :QUIT"));
    EXPECT_EQ(read_file(destination), Bytes(text.begin(), text.end())) << "Enter answered nothing";
}

// Before the first question and at the start key, the run says what it found
// and what it will do, with the counts.
TEST_F(RunTest, TheRunSaysWhatItFoundAndWhatItWillDo) {
    const Bytes users = pcb_file({"JOHN", "MARY"});
    const Bytes three = converted(pcb_file({"OLD ONE", "OLD TWO", "OLD THREE"}));
    struct Case {
        std::string name;
        Bytes before;  // empty: no destination
        std::string keys;
        std::string found;  // "" for none
        std::string plan;
    };
    const std::vector<Case> cases{
        {"a new destination", {}, kDefaults, "", "■ 2 users go to the new file " + shown(destination)},
        {"an overwrite", three, "o" + kDefaults, " found: 3 users",
         "■ O: the 3 users of " + shown(destination) + " give way to 2 new ones"},
        {"an append", three, "a" + kDefaults, " found: 3 users",
         "■ A: 2 users go after the 3 of " + shown(destination)},
        {"an empty file", Bytes{}, kDefaults, "", "■ 2 users go to the new file " + shown(destination)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(destination);
        if (!c.before.empty()) write_file(destination, c.before);
        write_file(source, users);
        const auto outcome = run({source, destination}, c.keys, 200);
        EXPECT_EQ(outcome->status, 0);
        EXPECT_EQ(outcome->console.row(3), "■ " + shown(source) + ": 2 PCBoard users");
        if (!c.found.empty()) {
            // The destination's line follows the source's in row 3, and tells its count before the
            // operator chooses what to do with it.
            EXPECT_EQ(outcome->console.row(4), "■ " + shown(destination) + c.found);
        }
        const int start = outcome->row_of("Press a key to start the conversion");
        // The plan stands directly above the start prompt, so the counts are the last thing read
        // before the key.
        EXPECT_EQ(outcome->console.row(start - 1), c.plan);
    }
}

// A file that reports a size of 0 yet holds bytes (those of /proc) is counted
// by what is read from it: no count comes before the conversion.
TEST_F(RunTest, ASourceThatReportsNoSizeIsNotCountedByIt) {
    // --force lets a source through that is not a PCBoard users file. Its reported size of 0 must
    // not be taken for an empty source, which would end the run with status 3.
    const auto outcome = run({"--force", "/proc/self/status", destination}, kDefaults, 200);
    EXPECT_EQ(outcome->status, 0);
    const int start = outcome->row_of("Press a key to start the conversion");
    EXPECT_EQ(outcome->console.row(start - 1), "■ the users that come go to the new file " + shown(destination));
    EXPECT_FALSE(outcome->shows("■ /PROC/SELF/STATUS: ")) << "its size counts no user";
}

// Enter at a destination that does not look like a Zerova users file says which
// keys answer, once, and the prompt waits on.
TEST_F(RunTest, EnterAtADoubtfulDestinationSaysWhichKeysAnswer) {
    write_file(source, pcb_file({"JOHN"}));
    const std::string text(3000, 'x');
    write_file(destination, Bytes(text.begin(), text.end()));
    // Three Enters, then "q". The hint comes after the first, and the prompt stands below it once
    // more; the other two Enters add nothing to the screen.
    const auto outcome = run({source, destination}, "\r\r\rq", 200);
    EXPECT_EQ(outcome->status, 1);
    const int hint = outcome->row_of("■ Enter does not answer for a file that does not look like a Zerova users file:");
    ASSERT_GT(hint, 0);
    EXPECT_EQ(outcome->console.row(hint + 1), "  press O to overwrite it, A to append, Q to quit");
    EXPECT_EQ(outcome->console.row(hint + 2), "   (O)verwrite/(A)ppend/(Q)uit :QUIT");
    EXPECT_EQ(outcome->row_of("Enter does not answer"), hint) << "said once";
    EXPECT_EQ(read_file(destination), Bytes(text.begin(), text.end()));
}

// The same users appended a second time would hold every user twice: refused,
// interactively too, unless --force; other answers make other records.
TEST_F(RunTest, AnAppendOfTheUsersTheFileEndsWithIsRefusedUnlessForced) {
    const Bytes users = pcb_file({"JOHN", "MARY"});
    write_file(source, users);
    // The file holds OLD, then the two users just as this source and the default answers would
    // make them, which is the state after one append.
    Bytes once = converted(pcb_file({"OLD"}));
    const Bytes added = converted(users);
    once.insert(once.end(), added.begin(), added.end());
    write_file(destination, once);
    const auto refused = run({source, destination}, "a" + kDefaults, 200);
    EXPECT_EQ(refused->status, 2);
    EXPECT_TRUE(refused->shows("■ " + shown(destination) + " already ends with these 2 users: appended before?"));
    // The refusal comes before the start prompt, once the answers are known, since they decide
    // what the new records would look like.
    EXPECT_FALSE(refused->shows("Press a key"));
    EXPECT_EQ(read_file(destination), once);

    // Another ratio changes the bytes of the new records, so they no longer equal the ones at the
    // end of the file, and the append goes through.
    const auto other_answers = run({"--ratio=7", source, destination}, "a" + kDefaults, 200);
    EXPECT_EQ(other_answers->status, 0) << "records of other answers are other records";
    // The run before has appended to the file, so the state to be forced is set up again.
    write_file(destination, once);
    const auto forced = run({"--force", source, destination}, "a" + kDefaults, 200);
    EXPECT_EQ(forced->status, 0);
    EXPECT_EQ(read_file(destination).size(), once.size() + added.size());
}

// --dry-run goes as far as the start key, as --yes does, and leaves the folder as
// it was: nothing created, nothing written, nothing left beside the destination.
TEST_F(RunTest, ADryRunSaysEverythingAndTouchesNothing) {
    write_file(source, pcb_file({"JOHN", "MARY"}));
    // A picture of the folder: every name with its content. Only regular files are read, because
    // reading the FIFO would wait for a writer; the rest are compared by name. The list is sorted
    // since a directory is read in no fixed order.
    const auto listing = [&] {
        std::vector<std::pair<std::string, Bytes>> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.root()))
            files.emplace_back(entry.path().filename().string(),
                               entry.is_regular_file() ? read_file(entry.path().string()) : Bytes{});
        std::sort(files.begin(), files.end());
        return files;
    };
    enum class Kind { File, LinkToNowhere, Fifo, InAMissingFolder, WithATrailingSlash };
    struct Case {
        std::string name;
        Bytes before;
        std::vector<std::string> options;
        int status;
        std::string line;
        Kind kind = Kind::File;
    };
    const Bytes three = converted(pcb_file({"OLD ONE", "OLD TWO", "OLD THREE"}));
    const std::vector<Case> cases{
        {"a new destination", {}, {}, 0, "■ 2 users go to the new file " + shown(destination)},
        {"an overwrite",
         three,
         {"--overwrite"},
         0,
         "■ O: the 3 users of " + shown(destination) + " give way to 2 new ones"},
        {"no way given", three, {}, 2, "■ " + shown(destination) + " exists: give --overwrite or --append"},
        // The run would create the file the link names.
        {"a link that leads nowhere",
         {},
         {},
         0,
         "■ 2 users go to the new file " + shown(destination),
         Kind::LinkToNowhere},
        // Opened to be read, it would wait for a writer.
        {"a FIFO", {}, {"--overwrite"}, 0, "■ 2 users go to " + shown(destination), Kind::Fifo},
        // Where the run could not create it, the dry run says so as the run would.
        {"a new file in a folder that is not there",
         {},
         {},
         101,
         "Runtime error 101 at creating " + dir.path("missing/USERS.DAT") + ": No such file or directory.",
         Kind::InAMissingFolder},
        {"a file named with a slash after it",
         three,
         {"--overwrite"},
         2,
         "■ " + shown(destination) + "/ is a directory",
         Kind::WithATrailingSlash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes whatever the case before left under this name; for a link that is the link
        // itself.
        std::filesystem::remove(destination);
        if (!c.before.empty()) write_file(destination, c.before);
        if (c.kind == Kind::LinkToNowhere) std::filesystem::create_symlink(dir.path("NOWHERE.DAT"), destination);
        if (c.kind == Kind::Fifo) {
            ASSERT_EQ(mkfifo(destination.c_str(), 0600), 0);
        }
        // Taken after the case is set up, so a difference at the end can only come from the run.
        const auto before = listing();
        std::vector<std::string> arguments{"--dry-run"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        std::string named = destination;
        if (c.kind == Kind::InAMissingFolder) named = dir.path("missing/USERS.DAT");
        if (c.kind == Kind::WithATrailingSlash) named += "/";
        arguments.insert(arguments.end(), {source, named});
        const auto outcome = run(arguments, "", 200);
        EXPECT_EQ(outcome->status, c.status);
        EXPECT_TRUE(outcome->shows(c.line)) << c.line;
        EXPECT_FALSE(outcome->shows("Press a key"));
        // Only a dry run that got to its end says this; a refused one must stop at its reason.
        EXPECT_EQ(outcome->shows("■ a dry run: nothing was created or written"), c.status == 0);
        EXPECT_EQ(listing(), before);
    }
}

// An overwrite written in place ends with its last new user: the old users past
// it go, even where there were more of them than new ones.
TEST_F(RunTest, AnOverwriteInPlaceIsCutAfterItsLastUser) {
    write_file(source, pcb_file({"JOHN", "MARY"}));
    // 23 old users against two new ones: written in place without a cut, the file would keep 23000
    // bytes and 21 old users behind the new.
    write_file(destination, converted(pcb_file(std::vector<std::string>(23, "OLD"))));
    // The second link makes the run write into the file itself, since a new file moved into place
    // would leave USERS.BAK with the old users.
    std::filesystem::create_hard_link(destination, dir.path("USERS.BAK"));
    const auto outcome = run({source, destination}, "o" + kDefaults, 200);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(read_file(destination), converted(pcb_file({"JOHN", "MARY"})));
    EXPECT_EQ(read_file(dir.path("USERS.BAK")), read_file(destination)) << "written in place, through both names";
}

// The handles an Append keeps are read back in blocks: one far past the first
// block is met as surely as the first.
TEST_F(RunTest, AnAppendTellsOfNewUsersOnHandlesHeldFarIntoTheFile) {
    std::vector<std::string> held;
    for (int i = 1; i <= 600; ++i) held.push_back("HELD " + std::to_string(i));
    write_file(destination, converted(pcb_file(held)));
    // Three of the four handles are held already, near the start, in the middle and near the end
    // of the 600, and "NEW ONE" is not, so the run has to count 3.
    write_file(source, pcb_file({"HELD 2", "HELD 300", "HELD 599", "NEW ONE"}));
    const auto outcome = run({source, destination}, "a" + kDefaults, 200);
    EXPECT_EQ(outcome->status, 0);
    EXPECT_TRUE(outcome->shows("■ 3 of the new users have a handle the file held already"));
}

// The two paths swapped: the PCBoard users file is named and left alone, whatever is typed.
TEST_F(RunTest, APcboardUsersFileAsDestinationIsRefusedAtOnce) {
    const Bytes zerova = converted(pcb_file({"JOHN", "MARY"}));
    const Bytes pcboard = pcb_file({"OLD ONE", "OLD TWO"});
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--yes", "--overwrite"}}) {
        SCOPED_TRACE(options.size());
        write_file(source, zerova);
        write_file(destination, pcboard);
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {source, destination});
        // More Enters than the run has questions, so it is not stopped by a lack of keys. With
        // --yes and --overwrite the refusal must hold as well.
        const auto outcome = run(arguments, std::string(40, '\r'));
        EXPECT_EQ(outcome->status, 2);
        EXPECT_EQ(read_file(destination), pcboard);
        EXPECT_FALSE(outcome->shows("Use handle"));
    }
    write_file(destination, pcboard);
    // Run once more at 200 columns so that the whole message fits on one row and can be looked for
    // in one piece.
    const auto outcome = run({source, destination}, std::string(40, '\r'), 200);
    EXPECT_TRUE(
        outcome->shows("■ " + shown(destination) + " looks like a PCBoard users file: are the two paths swapped?"));
}

TEST_F(RunTest, ControlBytesInAHandleAreShownNeverObeyed) {
    // The 12 bytes hold the sequence that clears a screen, a bell, a carriage return, a line feed
    // and a backspace between the letters. The length keeps just these bytes in the name.
    write_file(source, pcb_file({std::string("A\x1b[2J\x07\r\n\bZ\xfe\x82", 12)}));
    const auto outcome = run({source, destination}, kDefaults);
    const auto& console = outcome->console;
    const int progress = outcome->row_of("■ converting");
    // Each byte takes one column and shows as its code page 437 character: 0x1B as an arrow, 0x07
    // as a dot, 0x82 as é.
    EXPECT_EQ(console.text_at(14, progress, 12), "A←[2J•♪◙◘Z■é");
    // The closing line directly below shows that the line feed in the handle did not move the
    // cursor, nor the escape sequence clear the screen.
    EXPECT_EQ(console.row(progress + 1), "■ done. converted 1 users.");
}

}  // namespace
}  // namespace kestovan
