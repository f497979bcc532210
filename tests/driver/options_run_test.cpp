// Whole runs answered by command-line options instead of keys.
#include <gtest/gtest.h>

#include "driver/run.h"
#include "records/conversion.h"
#include "support/files.h"
#include "support/scripted_console.h"

namespace kestovan {
namespace {

using testing::Bytes;
using testing::pcb_file;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Tall enough to keep the early rows on the screen, since tests pick them by index. `rows` counts
// from 0, so rows.at(2) is the third row.
constexpr int kRows = 60;

// What a test needs of a run after its console is gone.
struct Outcome {
    int status;
    std::vector<std::string> rows;
    // Zero means that every scripted key was read, so a question that was wrongly asked or skipped
    // shows up here as well as in the file.
    size_t keys_left;
};

Outcome run(std::vector<std::string> arguments, std::string_view keys) {
    ScriptedConsole console(keys, 80, kRows);
    PosixFileSystem files;
    const int status = run_converter(arguments, console, files);
    return {status, console.rows(), console.keys_left()};
}

// The expected file, made by RecordConverter alone without a run. Each 400 bytes of source give
// one record, and a shorter tail is dropped: 1000 bytes give the records at 0 and 400, and the
// last 200 bytes give none.
Bytes converted(const Bytes& source, const ConversionOptions& options) {
    Bytes out;
    const RecordConverter converter(options);
    for (size_t at = 0; at + 400 <= source.size(); at += 400) {
        ZerovaUserRecord record{};
        converter.convert(std::span<const uint8_t, 400>(source.data() + at, 400), record);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// Gives each test a folder with a source of two users and no destination.
class OptionsRun : public ::testing::Test {
protected:
    OptionsRun() { write_file(source, users); }

    TempDir dir;
    // Both paths are built from `dir`, so `dir` has to be declared before them. All members are
    // ready when the constructor's body writes the source.
    std::string source = dir.path("users");
    std::string destination = dir.path("USERS.DAT");
    Bytes users = pcb_file({"JOHN  DOE", "MARY SMITH"});
};

// For settings that are changed through a call, such as may_change_item, and so cannot stand in a
// braced initializer. It takes a plain function pointer, so the lambdas given to it cannot capture
// anything.
ConversionOptions with(void (*change)(ConversionOptions&)) {
    ConversionOptions options;
    change(options);
    return options;
}

TEST_F(OptionsRun, EachOptionShapesTheConvertedRecords) {
    struct Case {
        std::vector<std::string> options;
        ConversionOptions expected;
    };
    // An empty `expected` stands for the default options. The rows also cover a value given as an
    // argument of its own, a ratio type given by number or by word, and the ends of the range for
    // --ratio.
    const std::vector<Case> cases{
        {{}, {}},
        {{"--netmail-from-handle=no"}, {.netmail_from_handle = false}},
        {{"--real-name-from-handle=no"}, {.real_name_from_handle = false}},
        {{"--phone=2"}, {.use_first_phone = false}},
        {{"--phone", "1"}, {}},
        {{"--acp-from-level=no"}, with([](ConversionOptions& o) { o.acp_from_security_level = false; })},
        {{"--acp-name=abc"}, with([](ConversionOptions& o) {
             // Naming an ACP also turns off taking it from the security level, and the name is
             // stored in upper case: "abc" becomes "ABC".
             o.acp_from_security_level = false;
             o.default_acp_name.assign("ABC");
         })},
        {{"--ratio-type=1"}, {.ratio_type = RatioType::FilesAndBytes}},
        {{"--ratio-type=files"}, {.ratio_type = RatioType::Files}},
        {{"--ratio-type=disabled"}, {.ratio_type = RatioType::Disabled}},
        {{"--ratio=1"}, {.ratio = 1}},
        {{"--ratio=255"}, {.ratio = 255}},
        {{"--bytes-avail=2000000000"}, {.bytes_avail = 2000000000}},
        {{"--time-a-day=1"}, {.time_a_day = 1}},
        {{"--menu-set=255"}, {.menu_set = 255}},
        {{"--protocol=7"}, {.protocol = 7}},
        {{"--may-change=handle"}, with([](ConversionOptions& o) { o.may_change_item(Changeable::Handle) = true; })},
        {{"--no-change=real-name,protocol"}, with([](ConversionOptions& o) {
             o.may_change_item(Changeable::RealName) = false;
             o.may_change_item(Changeable::Protocol) = false;
         })},
        {{"--eall=yes"}, {.may_enter_eall = true}},
    };
    for (const Case& c : cases) {
        // --yes answers whatever the case's options leave open, so the run needs no keys.
        std::vector<std::string> arguments{"--yes"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {source, destination});
        // Without this the second case would find the file of the first, and --yes alone refuses a
        // destination that exists.
        std::filesystem::remove(destination);
        const Outcome outcome = run(arguments, "");
        const std::string name = c.options.empty() ? "no options" : c.options.front();
        EXPECT_EQ(outcome.status, 0) << name;
        EXPECT_EQ(read_file(destination), converted(users, c.expected)) << name;
    }
}

TEST_F(OptionsRun, ABadValueIsAUsageErrorBeforeAnythingIsOpened) {
    // The keys would answer all 21 questions and start the conversion, so the refusal can only
    // come from the value.
    const Outcome outcome = run({"--ratio=0", source, destination}, std::string(21, '\r') + " ");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.rows.at(2), "■ --ratio=0: give a whole number from 1 to 255");
    EXPECT_FALSE(testing::file_exists(destination));
}

TEST_F(OptionsRun, AnsweredByOptionsItReadsAndWritesAsTheTypedRunDoes) {
    // Put back before the second run too, so that both runs find the same destination and their
    // screens can be compared row by row.
    write_file(destination, Bytes(1000, 9));
    // After "o" the keys answer netmail name, real name and phone, then "n" and the ACP name,
    // ratio type, ratio, bytes, time, menu set and protocol. The eleven y's are the ten changeable
    // items and EALL; the blank starts the conversion.
    const Outcome typed = run({source, destination},
                              "o"
                              "nn2"
                              "nab\r"
                              "4"
                              "250\r"
                              "1\r"
                              "2000000000\r"
                              "9\r"
                              "7\r"
                              "yyyyyyyyyyy"
                              " ");
    const Bytes typed_file = read_file(destination);
    write_file(destination, Bytes(1000, 9));
    // The source stands in the middle of the options and the destination at the end: options and
    // paths may be mixed, and only the order of the two paths counts.
    const Outcome given = run({"--overwrite", "--netmail-from-handle=no", "--real-name-from-handle=no", "--phone=2",
                               "--acp-name=ab", "--ratio-type=4", "--ratio=250", "--bytes-avail=1",
                               "--time-a-day=2000000000", source, "--menu-set=9", "--protocol=7",
                               "--may-change=handle,real-name,netmail-name,location,phone,password,screen-length,"
                               "cpu-type,menu-set,protocol",
                               "--eall=y", destination},
                              " ");
    EXPECT_EQ(typed.status, 0);
    EXPECT_EQ(given.status, 0);
    EXPECT_EQ(read_file(destination), typed_file);
    // Questions answered by options must still appear on the screen with their answers, exactly as
    // if they had been typed.
    EXPECT_EQ(given.rows, typed.rows);
    EXPECT_EQ(given.keys_left, 0u) << "only the start key was read";
}

TEST_F(OptionsRun, SomeQuestionsByOptionsTheRestByKeys) {
    // Two of the 21 questions are answered by options, which leaves 19 for Enter and the blank for
    // the start.
    const Outcome outcome = run({"--phone=2", "--ratio=9", source, destination}, std::string(19, '\r') + " ");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(destination), converted(users, {.use_first_phone = false, .ratio = 9}));
    EXPECT_EQ(outcome.keys_left, 0u);
}

// `kestovan USERS OUT.DAT --phone=2 --acp-name=NEW` with the other answers typed.
TEST_F(OptionsRun, OptionsAfterThePathsAnswerTheirQuestions) {
    const Outcome outcome = run({source, destination, "--phone=2", "--acp-name=NEW"}, std::string(19, '\r') + " ");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(destination), converted(users, with([](ConversionOptions& o) {
                                                    o.use_first_phone = false;
                                                    o.acp_from_security_level = false;
                                                    o.default_acp_name.assign("NEW");
                                                })));
    EXPECT_EQ(outcome.keys_left, 0u) << "no key went to a question an option answered";
}

TEST_F(OptionsRun, YesAfterThePathsTakesTheDefaultsAndStartsWithoutAKey) {
    Bytes old = converted(users, {});
    // One changed bit makes the old file differ from the expected one, so the comparison at the
    // end fails if nothing was written.
    old[1] ^= 0x20;  // a Zerova users file, not the one the run writes
    write_file(destination, old);
    const Outcome outcome = run({source, destination, "--overwrite", "--yes"}, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(destination), converted(users, {}));
}

TEST_F(OptionsRun, AThirdPathOrADashAsDestinationIsRefusedBeforeAnythingIsOpened) {
    const std::string third = dir.path("third");
    const std::vector<std::vector<std::string>> refused{
        {source, destination, third},
        {"--yes", source, "-"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        const Outcome outcome = run(arguments, "");
        EXPECT_EQ(outcome.status, 2) << arguments.back();
        EXPECT_FALSE(testing::file_exists(destination));
        EXPECT_FALSE(testing::file_exists(third));
        EXPECT_FALSE(testing::file_exists(dir.path("-")));
    }
    // The message with its path is wider than the 80 columns, so its two rows are put together
    // before they are compared.
    const Outcome three = run({source, destination, third}, "");
    EXPECT_EQ(three.rows.at(2) + three.rows.at(3), "■ a third path " + third + ": give one source and one destination");
}

TEST_F(OptionsRun, YesNeverOverwritesAnExistingFileByDefault) {
    const Bytes old = converted(pcb_file({"OLD ONE"}), {});
    struct Case {
        std::string answer;  // "" for none
        int status;
        Bytes after;
    };
    // An append keeps the old bytes and puts the new records after them; an overwrite leaves the
    // new records alone.
    Bytes appended = old;
    const Bytes added = converted(users, {});
    appended.insert(appended.end(), added.begin(), added.end());
    const std::vector<Case> cases{
        {"", 2, old},
        {"--overwrite", 0, added},
        {"--append", 0, appended},
    };
    for (const Case& c : cases) {
        write_file(destination, old);
        std::vector<std::string> arguments{"-y"};
        if (!c.answer.empty()) arguments.push_back(c.answer);
        arguments.insert(arguments.end(), {source, destination});
        const Outcome outcome = run(arguments, "");
        EXPECT_EQ(outcome.status, c.status) << c.answer;
        EXPECT_EQ(read_file(destination), c.after) << c.answer;
        if (c.answer.empty()) {
            std::string shown = destination;
            // The run shows paths in upper case. The cast to unsigned char is needed because
            // toupper is undefined for negative values other than EOF.
            for (char& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(outcome.rows.at(3), "■ " + shown + " exists: give --overwrite or --append");
        }
    }
}

}  // namespace
}  // namespace kestovan
