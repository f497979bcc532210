/*
 * Checks how a list of arguments becomes a CommandLine: its kind, the problem text of a refused
 * one, and the request with the keystrokes kept for each question. Most tests are tables whose
 * rows go through parse, after which the fields that matter for that kind are compared. The number
 * test goes a step further and plays the stored keys into the question editors through a
 * ScriptedConsole, so parser and editors are held to the same limits. The help test reads the
 * printed text against kAnswerOptions, the table the number test walks too. The tests share no
 * state and can run in any order.
 */
#include "command/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "base/exit_status.h"
#include "questionnaire/editors.h"
#include "questionnaire/option_table.h"
#include "support/scripted_console.h"

namespace kestovan {
namespace {

using Kind = CommandLine::Kind;

// Taking the vector by value lets a test write its arguments as a braced list. The list holds no
// program name: its first element is already an option or a path.
CommandLine parse(std::vector<std::string> arguments) { return parse_command_line(arguments); }

// The answers stand in an array indexed by the numeric value of Question. An empty optional means
// that no option answered the question, which differs from an answer of a bare Enter, "\r".
std::optional<std::string> keys_for(const CommandLine& command, Question question) {
    return command.request.answers[static_cast<size_t>(question)];
}

// The rows pin down three rules. Options may stand before, between or after the paths. After "--"
// even "--yes" is a path. Help and version win over a wrong number of paths, so A B C --help is
// Help although A B C alone is Invalid.
TEST(CommandLine, OptionsStandAnywhereAmongThePathsUntilDashDash) {
    struct Case {
        std::vector<std::string> arguments;
        Kind kind;
        std::string source, destination;  // Run
        // The default lets rows that expect no message leave it out; the loop below relies on it
        // being empty for them.
        std::string problem = {};         // Invalid
    };
    // A "-" is read by its position: as source it becomes /dev/stdin, as destination it is
    // refused. "--" does not change that, since --yes OUT -- - still ends in the refusal. With
    // several paths too many, the message names the first surplus one, C and not D.
    const std::vector<Case> cases{
        {{"USERS", "USERS.DAT"}, Kind::Run, "USERS", "USERS.DAT"},
        {{"--phone=2", "USERS", "USERS.DAT"}, Kind::Run, "USERS", "USERS.DAT"},
        {{"USERS", "--phone=2", "USERS.DAT"}, Kind::Run, "USERS", "USERS.DAT"},
        {{"USERS", "USERS.DAT", "--phone=2"}, Kind::Run, "USERS", "USERS.DAT"},
        {{"USERS", "USERS.DAT", "--ratio", "10"}, Kind::Run, "USERS", "USERS.DAT"},
        {{"--", "--odd name", "-odd too"}, Kind::Run, "--odd name", "-odd too"},
        {{"USERS", "--", "-odd"}, Kind::Run, "USERS", "-odd"},
        {{"-", "OUT"}, Kind::Run, "/dev/stdin", "OUT"},
        {{"--yes", "OUT", "--", "-"},
         Kind::Invalid,
         "",
         "",
         "- as destination: give a file (standard output "
         "carries the dialogue)"},
        {{}, Kind::TooFewArguments, "", ""},
        {{"-"}, Kind::TooFewArguments, "", ""},
        {{"--yes", "USERS"}, Kind::TooFewArguments, "", ""},
        {{"USERS", "--", "--yes"}, Kind::Run, "USERS", "--yes"},
        {{"USERS", "OUT", "--help"}, Kind::Help, "", ""},
        {{"USERS", "-h", "OUT"}, Kind::Help, "", ""},
        {{"A", "B", "C", "--help"}, Kind::Help, "", ""},
        {{"-h"}, Kind::Help, "", ""},
        {{"USERS", "OUT", "--version"}, Kind::Version, "", ""},
        {{"A", "B", "C"}, Kind::Invalid, "", "", "a third path C: give one source and one destination"},
        {{"A", "--", "B", "C"}, Kind::Invalid, "", "", "a third path C: give one source and one destination"},
        {{"A", "B", "--eall=no", "C", "D"},
         Kind::Invalid,
         "",
         "",
         "a third path C: give one source and one destination"},
        {{"USERS", "-"}, Kind::Invalid, "", "", "- as destination: give a file (standard output carries the dialogue)"},
        {{"-", "-"}, Kind::Invalid, "", "", "- as destination: give a file (standard output carries the dialogue)"},
        {{"USERS", "OUT", "--colour"}, Kind::Invalid, "", "", "unknown option --colour (--help lists them)"},
        {{"USERS", "OUT", "--ratio"}, Kind::Invalid, "", "", "--ratio needs a value: a whole number from 1 to 255"},
    };
    for (const Case& c : cases) {
        const CommandLine command = parse(c.arguments);
        const std::string shown = ::testing::PrintToString(c.arguments);
        // A row with a problem text is checked as Invalid whatever else it holds, and its empty
        // source and destination are not looked at.
        if (!c.problem.empty()) {
            EXPECT_EQ(command.kind, Kind::Invalid) << shown;
            EXPECT_EQ(command.problem, c.problem) << shown;
            continue;
        }
        // The problem is printed along with the arguments, so a row refused by surprise shows the
        // parser's reason.
        EXPECT_EQ(command.kind, c.kind) << shown << ": " << command.problem;
        // Paths are compared for runs alone; the rows for help, version and too few arguments
        // leave theirs empty.
        if (c.kind != Kind::Run) continue;
        EXPECT_EQ(command.request.source, c.source) << shown;
        EXPECT_EQ(command.request.destination, c.destination) << shown;
    }
}

// The two lists also differ in -y against --yes, so the short and the long form are shown to do
// the same.
TEST(CommandLine, OptionsAfterThePathsCountAsThoseBefore) {
    const CommandLine before = parse({"--yes", "--phone=2", "--acp-name=new", "--overwrite", "IN", "OUT"});
    const CommandLine after = parse({"IN", "OUT", "--phone=2", "--acp-name=new", "-y", "--overwrite"});
    // Fatal, because the request means nothing to the checks below unless the arguments were
    // accepted.
    ASSERT_EQ(after.kind, Kind::Run) << after.problem;
    EXPECT_TRUE(after.request.yes);
    EXPECT_EQ(after.request.destination_answer, DestinationAnswer::Overwrite);
    // This compares the whole array, so the questions that --yes answers with defaults must agree
    // as well as the two named ones.
    EXPECT_EQ(after.request.answers, before.request.answers);
    EXPECT_EQ(keys_for(after, Question::AcpName), "NEW\r");
}

// A question answered by one keystroke gets that key alone, while a name or a number gets its text
// and then "\r" for Enter. A stray or missing "\r" would shift the keys of the questions after it.
TEST(CommandLine, EachOptionBecomesTheKeysThatAnswerItsQuestion) {
    struct Case {
        std::string option;
        Question question;
        std::string keys;
    };
    // Values are normalised on the way: "new" becomes "NEW\r", 007 becomes "7\r", "disabled"
    // becomes the menu key 4, and the two UTF-8 bytes of é become the single code page 437 byte
    // 0x82. An empty ACP name is still an answer, a bare Enter. One --may-change list answers
    // several questions, hence its two rows.
    const std::vector<Case> cases{
        {"--netmail-from-handle=yes", Question::NetmailFromHandle, "Y"},
        {"--netmail-from-handle=NO", Question::NetmailFromHandle, "N"},
        {"--real-name-from-handle=n", Question::RealNameFromHandle, "N"},
        {"--phone=2", Question::Phone, "2"},
        {"--acp-from-level=no", Question::AcpFromSecurityLevel, "N"},
        {"--acp-name=new", Question::AcpName, "NEW\r"},
        {"--acp-name=é", Question::AcpName, "\x82\r"},
        {"--acp-name=", Question::AcpName, "\r"},
        {"--ratio-type=1", Question::RatioType, "1"},
        {"--ratio-type=disabled", Question::RatioType, "4"},
        {"--ratio-type=Files-And-Bytes", Question::RatioType, "1"},
        {"--ratio=255", Question::Ratio, "255\r"},
        {"--ratio=007", Question::Ratio, "7\r"},
        {"--bytes-avail=2000000000", Question::BytesAvail, "2000000000\r"},
        {"--time-a-day=1", Question::TimeADay, "1\r"},
        {"--menu-set=255", Question::MenuSet, "255\r"},
        {"--protocol=9", Question::Protocol, "9\r"},
        {"--may-change=handle,protocol", Question::MayChangeHandle, "Y"},
        {"--may-change=handle,protocol", may_change_question(Changeable::Protocol), "Y"},
        {"--no-change=cpu-type", may_change_question(Changeable::CpuType), "N"},
        {"--eall=yes", Question::MayEnterEall, "Y"},
    };
    for (const Case& c : cases) {
        // Each option is parsed alone with two plain paths, so a key found can only come from that
        // option.
        const CommandLine command = parse({c.option, "IN", "OUT"});
        ASSERT_EQ(command.kind, Kind::Run) << c.option << ": " << command.problem;
        // An optional compared with a string is unequal when empty, so an option that answers
        // nothing fails here too.
        EXPECT_EQ(keys_for(command, c.question), c.keys) << c.option;
    }
    // The value may also be the next argument.
    EXPECT_EQ(keys_for(parse({"--ratio", "10", "IN", "OUT"}), Question::Ratio), "10\r");
}

// A value the command line takes must be one its question's editor takes too, or
// the run would wait at a question the user thinks answered; the first value
// past either end must be refused.
TEST(CommandLine, EveryNumberTakenIsOneItsEditorTakesAndTheNextIsRefused) {
    for (const AnswerOption& option : kAnswerOptions) {
        // The field is dereferenced from here on, which is meant for number options; the other
        // kinds are passed over first.
        if (option.value != OptionValue::Number) continue;
        // The limit is taken from the table the editor is built from, so a number option added
        // there is covered without a change here.
        const uint64_t highest = option.field->maximum;
        const std::string name(option.name);
        const CommandLine command = parse({name + "=" + std::to_string(highest), "IN", "OUT"});
        ASSERT_EQ(command.kind, Kind::Run) << name;
        const std::string keys = *keys_for(command, option.question);
        ScriptedConsole console(keys);
        NumberEditor editor(*option.field);
        EXPECT_EQ(run_editor(editor, console), Edit::Done) << name;
        EXPECT_EQ(editor.value(), highest) << name;
        // No keys left over means the editor stopped exactly at the Enter; a key remaining would
        // go to the next question.
        EXPECT_EQ(console.keys_left(), 0u) << name;
        // These are the neighbours of the range. For --ratio, with its range of 1 to 255, they are
        // 0 and 256.
        for (const uint64_t refused : {kLeastNumber - 1, highest + 1})
            EXPECT_EQ(parse({name + "=" + std::to_string(refused), "IN", "OUT"}).kind, Kind::Invalid) << name;
        EXPECT_NE(option_summary().find(name + "=N"), std::string::npos) << name;
    }
    // The same check for the one text option: a name of the greatest length, 3 characters, must
    // fill the editor without a beep, which would mean a refused key, and one more x must be
    // refused by the parser.
    const std::string longest(kAcpNameLength, 'x');
    const CommandLine named = parse({"--acp-name=" + longest, "IN", "OUT"});
    ScriptedConsole console(*keys_for(named, Question::AcpName));
    ShortTextEditor editor;
    EXPECT_EQ(run_editor(editor, console), Edit::Done);
    EXPECT_EQ(editor.text().size(), kAcpNameLength);
    EXPECT_TRUE(console.beeps().empty());
    EXPECT_EQ(parse({"--acp-name=" + longest + "x", "IN", "OUT"}).kind, Kind::Invalid);
}

// Only text closed by a line feed counts as a line: "a\nb" gives just "a". The help test therefore
// asserts that the help ends in "\n" before it relies on the result.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    // The condition both finds the next line feed and stores it in end, and the step starts the
    // next line just after it.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is the number of
// characters: é has two bytes and counts once. Each character is taken as one column wide.
size_t columns_of(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// --help is written from the table: each option stands in it, a number with its
// range and unit on its own line, and every line fits an 80-column terminal
// however long the values it is written from.
TEST(CommandLine, TheHelpGivesUsageOptionsWithRangesAndExitStatusesInLinesThatFit) {
    const std::string help = help_text();
    ASSERT_TRUE(help.starts_with("Usage: kestovan [OPTION]... SOURCE DESTINATION\n")) << help;
    ASSERT_TRUE(help.ends_with("\n")) << "the help ends its last line";
    const std::vector<std::string> lines = lines_of(help);
    // The limit is 79 rather than 80, which leaves the last column of the terminal free.
    for (const std::string& line : lines) EXPECT_LE(columns_of(line), 79u) << line;
    // Gives the first line with that beginning, or an empty string when there is none, so a
    // missing line shows as empty() or as a find that fails.
    const auto line_starting = [&lines](const std::string& start) {
        const auto found = std::find_if(lines.begin(), lines.end(),
                                        [&start](const std::string& line) { return line.starts_with(start); });
        return found == lines.end() ? std::string() : *found;
    };
    for (const AnswerOption& option : kAnswerOptions) {
        // The "=" belongs to the search: without it "  --ratio" could also match the line of
        // --ratio-type.
        const std::string line = line_starting("  " + std::string(option.name) + "=");
        ASSERT_FALSE(line.empty()) << option.name;
        EXPECT_NE(line.find(option.what), std::string::npos) << line;
        if (option.value != OptionValue::Number) continue;
        // Builds the words the line must hold, such as "1 to 255", or "1 to 2000000000 bytes" when
        // the option has a unit.
        std::string range = std::to_string(kLeastNumber) + " to " + std::to_string(option.field->maximum);
        if (!option.unit.empty()) range += " " + std::string(option.unit);
        EXPECT_NE(line.find(range), std::string::npos) << line;
    }
    // These two are spelled out as literals, so a wrong maximum or unit in the table is noticed;
    // the loop above takes its expectations from that same table.
    EXPECT_NE(line_starting("  --bytes-avail=N").find("2000000000 bytes"), std::string::npos);
    EXPECT_NE(line_starting("  --time-a-day=N").find("2000000000 seconds"), std::string::npos);
    // The space after the number keeps status 1 from being satisfied by the line for 128+N.
    for (const int status :
         {kExitConverted, kExitAbandoned, kExitRefused, kExitNothingConverted, kExitReadFailed, kExitWriteFailed})
        EXPECT_FALSE(line_starting("  " + std::to_string(status) + " ").empty()) << status;
    EXPECT_FALSE(line_starting("  128+N ").empty());
    EXPECT_NE(help.find("See man kestovan"), std::string::npos);
    // The summary --help holds is the one the man page is checked against.
    EXPECT_NE(help.find(option_summary()), std::string::npos);
}

// An unanswered question stays empty so that the run can ask it. With -y the remaining ones get
// "\r", the Enter that takes the default, and --phone=2 keeps its own key.
TEST(CommandLine, OnlyTheQuestionsGivenAreAnsweredUnlessYesTakesTheDefaults) {
    const CommandLine some = parse({"--phone=1", "IN", "OUT"});
    for (size_t q = 0; q < kQuestionCount; ++q)
        EXPECT_EQ(some.request.answers[q].has_value(), static_cast<Question>(q) == Question::Phone) << q;
    const CommandLine yes = parse({"-y", "--phone=2", "IN", "OUT"});
    EXPECT_TRUE(yes.request.yes);
    for (size_t q = 0; q < kQuestionCount; ++q)
        EXPECT_EQ(yes.request.answers[q], static_cast<Question>(q) == Question::Phone ? "2" : "\r") << q;
}

// Without the implied "N" the name would be given for a question that the run does not reach.
// Saying --acp-from-level=no as well is allowed and changes nothing.
TEST(CommandLine, AnAcpNameOfOurOwnMeansTheSecurityLevelDoesNotGiveIt) {
    EXPECT_EQ(keys_for(parse({"--acp-name=ABC", "IN", "OUT"}), Question::AcpFromSecurityLevel), "N");
    EXPECT_EQ(keys_for(parse({"--acp-from-level=no", "--acp-name=ABC", "IN", "OUT"}), Question::AcpFromSecurityLevel),
              "N");
}

// With neither option the choice stays Ask; --append stands between the paths here to show that
// position does not matter for it either.
TEST(CommandLine, TheDestinationAnswer) {
    EXPECT_EQ(parse({"IN", "OUT"}).request.destination_answer, DestinationAnswer::Ask);
    EXPECT_EQ(parse({"--overwrite", "IN", "OUT"}).request.destination_answer, DestinationAnswer::Overwrite);
    EXPECT_EQ(parse({"IN", "--append", "OUT"}).request.destination_answer, DestinationAnswer::Append);
}

// The two options work in opposite directions: force starts false and is set, sync starts true and
// is cleared.
TEST(CommandLine, ForceAndNoSyncAreFlagsOfTheirOwn) {
    const RunRequest plain = parse({"IN", "OUT"}).request;
    EXPECT_FALSE(plain.force);
    EXPECT_TRUE(plain.sync);
    const RunRequest both = parse({"--force", "IN", "--no-sync", "OUT"}).request;
    EXPECT_TRUE(both.force);
    EXPECT_FALSE(both.sync);
    EXPECT_FALSE(both.yes) << "--force answers nothing by itself";
}

TEST(CommandLine, BadOptionsAreRefusedNamingTheOptionAndWhatItTakes) {
    // The message repeats the option as it was typed: --ratio=256 keeps its "=", while a value
    // given as the next argument is shown after a space, as in "--ratio 300". Conflicts between
    // two options are refused even when each is valid alone. The map is keyed by the arguments, so
    // a repeated list would silently be dropped.
    const std::map<std::vector<std::string>, std::string> cases{
        {{"--colour", "IN", "OUT"}, "unknown option --colour (--help lists them)"},
        {{"-x", "IN", "OUT"}, "unknown option -x (--help lists them)"},
        {{"--phone=3", "IN", "OUT"}, "--phone=3: give 1 or 2"},
        {{"--eall=maybe", "IN", "OUT"}, "--eall=maybe: give yes or no"},
        {{"--ratio=0", "IN", "OUT"}, "--ratio=0: give a whole number from 1 to 255"},
        {{"--ratio=256", "IN", "OUT"}, "--ratio=256: give a whole number from 1 to 255"},
        {{"--ratio=-1", "IN", "OUT"}, "--ratio=-1: give a whole number from 1 to 255"},
        {{"--menu-set=1x", "IN", "OUT"}, "--menu-set=1x: give a whole number from 1 to 255"},
        {{"--bytes-avail=2000000001", "IN", "OUT"},
         "--bytes-avail=2000000001: give a whole number from 1 to 2000000000"},
        {{"--time-a-day=99999999999", "IN", "OUT"},
         "--time-a-day=99999999999: give a whole number from 1 to 2000000000"},
        {{"--ratio-type=5", "IN", "OUT"}, "--ratio-type=5: give 1, 2, 3, 4, files-and-bytes, files, bytes or disabled"},
        {{"--acp-name=ABCD", "IN", "OUT"}, "--acp-name=ABCD: give at most 3 characters of code page 437"},
        {{"--acp-name=日", "IN", "OUT"}, "--acp-name=日: give at most 3 characters of code page 437"},
        {{"--may-change=handle,shoe", "IN", "OUT"},
         "--may-change=handle,shoe: shoe is not an item; give a comma-separated list of handle,real-name,"
         "netmail-name,location,phone,password,screen-length,cpu-type,menu-set,protocol"},
        {{"--may-change=,handle", "IN", "OUT"},
         "--may-change=,handle: an empty item; give a comma-separated list of handle,real-name,netmail-name,"
         "location,phone,password,screen-length,cpu-type,menu-set,protocol"},
        {{"--no-change", "phone,,", "IN", "OUT"},
         "--no-change phone,,: an empty item; give a comma-separated list of handle,real-name,netmail-name,"
         "location,phone,password,screen-length,cpu-type,menu-set,protocol"},
        {{"--ratio", "300", "IN", "OUT"}, "--ratio 300: give a whole number from 1 to 255"},
        {{"--colour=red", "IN", "OUT"}, "unknown option --colour=red (--help lists them)"},
        {{"--may-change=phone", "--no-change=phone", "IN", "OUT"}, "phone is in both --may-change and --no-change"},
        {{"--overwrite", "--append", "IN", "OUT"}, "--overwrite and --append exclude each other"},
        {{"--acp-name=ABC", "--acp-from-level=yes", "IN", "OUT"}, "--acp-name goes with --acp-from-level=no"},
        {{"--yes=no", "IN", "OUT"}, "--yes=no: --yes takes no value"},
        {{"IN", "--ratio"}, "--ratio needs a value: a whole number from 1 to 255"},
    };
    for (const auto& [arguments, problem] : cases) {
        // No row here is merely short of paths except the last, where --ratio lacks its value:
        // that problem is reported rather than too few arguments.
        const CommandLine command = parse(arguments);
        EXPECT_EQ(command.kind, Kind::Invalid) << problem;
        EXPECT_EQ(command.problem, problem);
    }
}

}  // namespace
}  // namespace kestovan
