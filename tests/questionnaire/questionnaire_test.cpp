/*
 * Runs the questionnaire on consoles fed with prepared keys and checks the options it fills in,
 * the rows it leaves on the screen and where the cursor ends. The first tests type the answers:
 * all defaults, all different, keys that are ignored, and Esc at various questions. The later ones
 * split the same lists of answers into keys given in advance and keys typed, and compare the
 * outcome with a run in which everything was typed. Such a list must keep the order in which the
 * questions are asked, because the typed keys are simply joined into one stream.
 */
#include "questionnaire/questionnaire.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/keys.h"
#include "support/scripted_console.h"
#include "support/transcript_console.h"

namespace kestovan {
namespace {

using testing::kAllDefaultAnswers;
using testing::TranscriptConsole;

// High enough for the longest run, 26 rows with the ACP name and the empty line after them, so
// nothing scrolls away before the rows are compared.
constexpr int kRows = 40;

// One question's answer as typed.
struct Answer {
    Question question;
    // Holds the whole answer with its Enter where the question needs one. It is a view, so it must
    // refer to text that outlives the list, as the literals here do.
    std::string_view keys;
};
using Answers = std::vector<Answer>;

// Joins the keys without separators. An answer with one key too many or too few would shift the
// rest onto the wrong questions.
std::string typed_keys(const Answers& answers) {
    std::string keys;
    for (const Answer& answer : answers) keys += answer.keys;
    return keys;
}

// The question for the ACP name is asked only because the one before it is answered with n. Yes/no
// questions and the ratio type take a single key, while texts and numbers end with Enter. The mix
// of n and N, y and j is deliberate coverage of the keys accepted.
const Answers kEveryAnswerDiffers{
    {Question::NetmailFromHandle, "n"},
    {Question::RealNameFromHandle, "N"},
    {Question::Phone, "2"},
    {Question::AcpFromSecurityLevel, "n"},
    {Question::AcpName, "sy\r"},
    {Question::RatioType, "1"},
    {Question::Ratio, "42\r"},
    {Question::BytesAvail, "123\r"},
    {Question::TimeADay, "60\r"},
    {Question::MenuSet, "7\r"},
    {Question::Protocol, "9\r"},
    {may_change_question(Changeable::Handle), "y"},
    {may_change_question(Changeable::RealName), "n"},
    {may_change_question(Changeable::NetmailName), "N"},
    {may_change_question(Changeable::Location), "n"},
    {may_change_question(Changeable::PhoneNumber), "n"},
    {may_change_question(Changeable::Password), "n"},
    {may_change_question(Changeable::ScreenLength), "n"},
    {may_change_question(Changeable::CpuType), "n"},
    {may_change_question(Changeable::MenuSet), "n"},
    {may_change_question(Changeable::Protocol), "n"},
    {Question::MayEnterEall, "j"},
};

// The 25 rows of a run with Enter at every question: 4 questions, the 4 rows of the ratio menu,
// then 17 more questions. BytesAvail and TimeADay are written right-aligned in 10 columns, which
// is why 3600 has six spaces before it.
const std::vector<std::string> kDefaultScreen{
    "Use handle as netmail name [YES]:YES",
    "Use handle as realname [YES]:YES",
    "Use 1st or 2nd telnr as phonenr [1ST]:1ST",
    "Use seclevl as ACP name [YES]:YES",
    "Ratio types:    1 files and bytes",
    "                2 files",
    "                3 bytes",
    "                4 disabled",
    "Enter default ratio type [3]:BYTES",
    "Enter default ratio [3]:3",
    "Enter default BytesAvail [100000000]: 100000000",
    "Enter default TimeADay [3600]:      3600",
    "Enter default menuset [1]:1",
    "Enter default protocol nr [1]:1",
    "Are users allowed to change their handle [NO]:NO",
    "Are users allowed to change their real name [YES]:YES",
    "Are users allowed to change their netmail name [YES]:YES",
    "Are users allowed to change their location [YES]:YES",
    "Are users allowed to change their phone number [YES]:YES",
    "Are users allowed to change their password [YES]:YES",
    "Are users allowed to change their screenlength [YES]:YES",
    "Are users allowed to change their CPU type [YES]:YES",
    "Are users allowed to change their menuset [YES]:YES",
    "Are users allowed to change their protocol [YES]:YES",
    "Are users allowed to enter EALL messages [NO]:NO",
};

// Starts from options that differ from the defaults, so an answer that is accepted but not stored
// would show. XYZ has to survive, as its question is not asked.
TEST(Questionnaire, EnterEverywhereGivesTheDefaults) {
    ScriptedConsole console(kAllDefaultAnswers, 80, kRows);
    // Every answer must be written, not left as it was.
    ConversionOptions options{.netmail_from_handle = false,
                              .default_acp_name = ShortString<3>("XYZ"),
                              .may_change = {}};
    ASSERT_TRUE(ask_conversion_options(console, options));
    // The ACP name is only asked when it does not come from the security level.
    EXPECT_EQ(options, (ConversionOptions{.default_acp_name = ShortString<3>("XYZ")}));

    EXPECT_EQ(console.rows(), kDefaultScreen);
    // The last question is on row 25, the closing empty line is row 26, and the cursor waits on
    // row 27.
    EXPECT_EQ(console.where_y(), 27);  // below the empty line that closes the questionnaire
    EXPECT_EQ(console.colour_at(1, 1), kWhite);
    // The prompt of the first question is 33 characters long, so its answer starts at column 34.
    // The ratio type's prompt takes 29, which puts its answer at column 30 of row 9, below the
    // menu.
    EXPECT_EQ(console.colour_at(34, 1), kLightBlue);
    EXPECT_EQ(console.colour_at(1, 5), kWhite);
    EXPECT_EQ(console.colour_at(30, 9), kLightBlue);
    // The colour must be back to that of the prompts, or whatever is written after the
    // questionnaire would appear in the colour of the answers.
    EXPECT_EQ(console.screen().foreground(), kWhite);
    // A key left over would mean that a question was skipped or took fewer keys than it should.
    EXPECT_EQ(console.keys_left(), 0u);
}

TEST(Questionnaire, EveryAnswerCanDifferFromItsDefault) {
    ScriptedConsole console(typed_keys(kEveryAnswerDiffers), 80, kRows);
    ConversionOptions options;
    ASSERT_TRUE(ask_conversion_options(console, options));
    // The ACP name is typed as sy and stored as SY. In `may_change` the first entry, for the
    // handle, is true and the other nine are false, the reverse of the defaults.
    const ConversionOptions expected{
        .netmail_from_handle = false,
        .real_name_from_handle = false,
        .use_first_phone = false,
        .acp_from_security_level = false,
        .default_acp_name = ShortString<3>("SY"),
        .ratio_type = RatioType::FilesAndBytes,
        .ratio = 42,
        .bytes_avail = 123,
        .time_a_day = 60,
        .menu_set = 7,
        .protocol = 9,
        .may_change = {true, false, false, false, false, false, false, false, false, false},
        .may_enter_eall = true,
    };
    EXPECT_EQ(options, expected);

    // These indices count from 0, while `row` counts from 1. The extra row for the ACP name moves
    // the later ones down by one: the ratio type is at index 9 here and at index 8 on the default
    // screen.
    const auto rows = console.rows();
    EXPECT_EQ(rows[0], "Use handle as netmail name [YES]:NO");
    EXPECT_EQ(rows[2], "Use 1st or 2nd telnr as phonenr [1ST]:2ND");
    EXPECT_EQ(rows[3], "Use seclevl as ACP name [YES]:NO");
    EXPECT_EQ(rows[4], "Enter default ACP name [NOR]:SY");
    EXPECT_EQ(rows[9], "Enter default ratio type [3]:FILES & BYTES");
    EXPECT_EQ(rows[12], "Enter default TimeADay [3600]:        60");
    EXPECT_EQ(rows[15], "Are users allowed to change their handle [NO]:YES");
    EXPECT_EQ(rows[25], "Are users allowed to enter EALL messages [NO]:YES");
}

TEST(Questionnaire, AcpNameQuestionShowsNorWhenLeftEmpty) {
    // Three Enters, n to have the ACP name asked, Enter for the empty name, then 17 Enters for the
    // questions that remain.
    ScriptedConsole console("\r\r\rn\r" + std::string(17, '\r'), 80, kRows);
    ConversionOptions options;
    ASSERT_TRUE(ask_conversion_options(console, options));
    EXPECT_EQ(console.row(5), "Enter default ACP name [NOR]:NOR");
    // The name compares equal to the default of the options: leaving it empty shows NOR and
    // changes nothing but the choice before it.
    EXPECT_EQ(options, (ConversionOptions{.acp_from_security_level = false}));
}

TEST(Questionnaire, OtherKeysAtAYesNoQuestionAreIgnored) {
    // The literal is in two parts because a hex escape takes in every hex digit that follows:
    // "\x7f2" in one piece would be a single escape and not two keys.
    ScriptedConsole console(
        "x5\x7f"
        "2",
        80, kRows);
    ConversionOptions options;
    // None of these answers question 1; then the script runs out, which is Esc.
    EXPECT_FALSE(ask_conversion_options(console, options));
    EXPECT_TRUE(console.ran_out_of_keys());
    // Esc at this question is echoed as NO, although Enter would give YES. One row only also shows
    // that the four ignored keys wrote nothing.
    EXPECT_EQ(console.rows(), std::vector<std::string>{"Use handle as netmail name [YES]:NO"});
}

struct EscCase {
    size_t answered;        // questions answered with Enter before Esc
    std::string last_row;   // the row the Esc leaves behind
    // 0 where the cursor stays on the row of the prompt, 1 where the answer is followed by a line
    // end, and 2 at the last question, which also writes the closing empty line.
    int cursor_row_offset;  // the cursor's row relative to that row
};

TEST(Questionnaire, EscAtAnyQuestionEndsItWithThatQuestionsEcho) {
    // Rows: questions 1-4 on rows 1-4, the ratio menu on 5-8, questions 5-10 on 9-14, 11-21 on 15-25.
    const std::vector<EscCase> cases{
        {0, "Use handle as netmail name [YES]:NO", 1},
        {2, "Use 1st or 2nd telnr as phonenr [1ST]:2ND", 1},
        {3, "Use seclevl as ACP name [YES]:", 0},
        {4, "Enter default ratio type [3]:", 0},
        {5, "Enter default ratio [3]:3", 1},
        {6, "Enter default BytesAvail [100000000]: 100000000", 1},
        {11, "Are users allowed to change their real name [YES]:YES", 1},
        {12, "Are users allowed to change their netmail name [YES]:", 0},
        {18, "Are users allowed to change their menuset [YES]:YES", 1},
        {19, "Are users allowed to change their protocol [YES]:NO", 1},
        {20, "Are users allowed to enter EALL messages [NO]:NO", 2},
    };
    for (const EscCase& c : cases) {
        SCOPED_TRACE(c.answered);
        // Each default answer is a single Enter, so the first `answered` characters answer exactly
        // that many questions, and the Esc meets the next one.
        ScriptedConsole console(std::string(kAllDefaultAnswers.substr(0, c.answered)) + "\x1b", 80, kRows);
        ConversionOptions options;
        EXPECT_FALSE(ask_conversion_options(console, options));
        // From the ratio type on, the four rows of the menu stand above the question. After 3
        // answers the prompt is on row 3 + 1 = 4, after 4 answers on row 4 + 5 = 9. The ACP name
        // takes no row, as Enter leaves it unasked.
        const int row = static_cast<int>(c.answered) + (c.answered >= 4 ? 5 : 1);
        EXPECT_EQ(console.row(row), c.last_row);
        EXPECT_EQ(console.where_y(), row + c.cursor_row_offset);
        EXPECT_EQ(console.rows().size(), static_cast<size_t>(row)) << "no prompt after the Esc";
    }
}

TEST(Questionnaire, EscAtTheAcpNameShowsWhatWasTyped) {
    // n at the fourth question brings up the ACP name, and Esc comes after two letters. They stay
    // on the screen as capitals, and no sixth row follows.
    ScriptedConsole console("\r\r\rnab\x1b", 80, kRows);
    ConversionOptions options;
    EXPECT_FALSE(ask_conversion_options(console, options));
    EXPECT_EQ(console.row(5), "Enter default ACP name [NOR]:AB");
    EXPECT_EQ(console.rows().size(), 5u);
}

// Answers given in advance, as the command line gives them, against the same
// answers typed.

struct Outcome {
    bool answered;
    ConversionOptions options;
    std::string transcript;
    std::vector<std::string> rows;
    int x;
    int y;
    // True when the questionnaire asked for a key after the script had ended. As that counts as
    // Esc, a script that is too short would otherwise look like a run that was broken off.
    bool read_past_the_keys;
};

// Each run has a fresh console and fresh options, so two outcomes can differ only through the keys
// and the preset.
Outcome run_questionnaire(std::string_view typed, const PresetAnswers& preset = {}) {
    TranscriptConsole console(typed, 80, kRows);
    ConversionOptions options;
    const bool answered = ask_conversion_options(console, options, preset);
    // The values are matched to the members of `Outcome` by position, so a new member has to be
    // added at the same place in both. `x` and `y` could be exchanged without a complaint from the
    // compiler.
    return {answered,          options,           console.transcript(),     console.rows(),
            console.where_x(), console.where_y(), console.ran_out_of_keys()};
}

void expect_same_run(const Outcome& actual, const Outcome& typed) {
    EXPECT_EQ(actual.answered, typed.answered);
    EXPECT_EQ(actual.options, typed.options);
    EXPECT_EQ(actual.transcript, typed.transcript) << "what is written, its colours and its beeps";
    EXPECT_EQ(actual.rows, typed.rows);
    EXPECT_EQ(actual.x, typed.x);
    EXPECT_EQ(actual.y, typed.y);
    // Only the run under test is checked. A reference run that was too short must be ruled out by
    // the caller if that matters.
    EXPECT_FALSE(actual.read_past_the_keys) << "every key came from the answers";
}

// The answers of the questions in `given` become the preset; the others are typed.
std::pair<std::string, PresetAnswers> split(const Answers& answers, const std::vector<Question>& given) {
    // The first part keeps the remaining keys in their order, since the console reads them one
    // after the other. The second is indexed by the question's number, so there the order does not
    // matter.
    std::pair<std::string, PresetAnswers> split;
    for (const Answer& answer : answers) {
        if (std::find(given.begin(), given.end(), answer.question) != given.end())
            split.second[static_cast<size_t>(answer.question)] = std::string(answer.keys);
        else
            split.first += answer.keys;
    }
    return split;
}

std::vector<Question> questions_of(const Answers& answers) {
    std::vector<Question> questions;
    for (const Answer& answer : answers) questions.push_back(answer.question);
    return questions;
}

// With `first` 0 this takes the 1st, 3rd, 5th answer and so on, with 1 the 2nd, 4th, 6th. Together
// the two calls let every question be given once and typed once.
std::vector<Question> every_other(const Answers& answers, size_t first) {
    std::vector<Question> questions;
    for (size_t i = first; i < answers.size(); i += 2) questions.push_back(answers[i].question);
    return questions;
}

Answers all_defaults() {
    Answers answers;
    // The ACP name is left out because the default before it takes the name from the security
    // level. Its Enter would be read by the ratio type, and one key would be left at the end.
    for (size_t q = 0; q < kQuestionCount; ++q)
        if (static_cast<Question>(q) != Question::AcpName) answers.push_back({static_cast<Question>(q), "\r"});
    return answers;
}

// Answers that an operator corrects as they type: ignored keys, refused values
// with their beeps, backspaces.
const Answers kCorrectedAnswers{
    {Question::NetmailFromHandle, "x5y"},
    {Question::RealNameFromHandle, "j"},
    {Question::Phone,
     "9\x7f"
     "1"},
    {Question::AcpFromSecurityLevel, "N"},
    {Question::AcpName, "\babcd\b\bq\r"},
    {Question::RatioType, "9x4"},
    {Question::Ratio, "2561\b7\r"},
    {Question::BytesAvail, "20000000001\r"},
    {Question::TimeADay, "9999999999\r500\r"},
    {Question::MenuSet, "300\r12\r"},
    {Question::Protocol, "\b0\r"},
    {may_change_question(Changeable::Handle), "5\r"},
    {may_change_question(Changeable::RealName), "Y"},
    {may_change_question(Changeable::NetmailName), "\r"},
    {may_change_question(Changeable::Location), "J"},
    {may_change_question(Changeable::PhoneNumber), "N"},
    {may_change_question(Changeable::Password), "\r"},
    {may_change_question(Changeable::ScreenLength), "y"},
    {may_change_question(Changeable::CpuType), "n"},
    {may_change_question(Changeable::MenuSet), "\r"},
    {may_change_question(Changeable::Protocol), "J"},
    {Question::MayEnterEall, "\r"},
};

// Esc while a refused value waits to be typed again: the questionnaire ends there.
const Answers kEscapedAtBytesAvail{
    {Question::NetmailFromHandle, "y"},
    {Question::RealNameFromHandle, "\r"},
    {Question::Phone, "n"},
    {Question::AcpFromSecurityLevel, "\r"},
    {Question::RatioType, "2"},
    {Question::Ratio, "7\r"},
    {Question::BytesAvail,
     "9999999999\x1b"
     "5\r"},
};

// The list ends with the answer that holds the Esc, at the question about the real name. The
// default for the ACP name is not among the answers, as it is not asked here either.
const Answers kEscapedAtAYesNoQuestion{
    {Question::NetmailFromHandle, "\r"},
    {Question::RealNameFromHandle, "\r"},
    {Question::Phone, "\r"},
    {Question::AcpFromSecurityLevel, "\r"},
    {Question::RatioType, "\r"},
    {Question::Ratio, "\r"},
    {Question::BytesAvail, "\r"},
    {Question::TimeADay, "\r"},
    {Question::MenuSet, "\r"},
    {Question::Protocol, "\r"},
    {may_change_question(Changeable::Handle), "\r"},
    {may_change_question(Changeable::RealName), "\x1b"},
};

// Each set runs once fully typed and then with all, the odd or the even answers given ahead. The
// mixed runs matter most: they switch between preset and keyboard at every question, and a key
// taken from the wrong source upsets the answers after it.
TEST(PresetAnswers, ReadTheSameAsTheSameAnswersTyped) {
    const std::vector<std::pair<std::string_view, Answers>> answer_sets{
        {"all defaults", all_defaults()},
        {"every answer differs", kEveryAnswerDiffers},
        {"corrected answers", kCorrectedAnswers},
        {"escaped at BytesAvail", kEscapedAtBytesAvail},
        {"escaped at a yes/no question", kEscapedAtAYesNoQuestion},
    };
    for (const auto& [name, answers] : answer_sets) {
        const Outcome typed = run_questionnaire(typed_keys(answers));
        // The typed run is the measure for the others, so its own script must be complete before
        // anything is compared with it.
        ASSERT_FALSE(typed.read_past_the_keys) << name;
        const std::vector<std::pair<std::string_view, std::vector<Question>>> presets{
            {"every answer given", questions_of(answers)},
            {"odd answers given", every_other(answers, 0)},
            {"even answers given", every_other(answers, 1)},
        };
        for (const auto& [how, given] : presets) {
            SCOPED_TRACE(::testing::Message() << name << ", " << how);
            const auto [keys, preset] = split(answers, given);
            expect_same_run(run_questionnaire(keys, preset), typed);
        }
    }
}

TEST(PresetAnswers, EveryAnswerGivenNeedsNoKeyboard) {
    const auto [keys, preset] = split(kEveryAnswerDiffers, questions_of(kEveryAnswerDiffers));
    // Makes sure that no answer slipped into the typed part, without which the rest of the test
    // would prove nothing.
    ASSERT_TRUE(keys.empty());
    TranscriptConsole console({}, 80, kRows);
    ConversionOptions options;
    EXPECT_TRUE(ask_conversion_options(console, options, preset));
    EXPECT_FALSE(console.ran_out_of_keys()) << "no key was waited for";
    EXPECT_EQ(console.row(5), "Enter default ACP name [NOR]:SY");
    EXPECT_EQ(options.default_acp_name.view(), "SY");
}

// A preset for a question that is not asked must neither appear on the screen nor reach the
// options. The last check would fail if XYZ were stored without being shown.
TEST(PresetAnswers, AnAcpNameIsIgnoredWhileTheSecurityLevelGivesIt) {
    const Answers answers = all_defaults();
    // Not const, unlike the other calls of `split`, because the preset for the ACP name is added
    // afterwards.
    auto [keys, preset] = split(answers, questions_of(answers));
    preset[static_cast<size_t>(Question::AcpName)] = "XYZ\r";
    expect_same_run(run_questionnaire(keys, preset), run_questionnaire(typed_keys(answers)));
    EXPECT_EQ(run_questionnaire(keys, preset).options, ConversionOptions{});
}

TEST(PresetAnswers, TheConsoleEndsAnAnswerTheGivenKeysLeaveOpen) {
    const std::vector<std::pair<Question, std::string_view>> open_answers{
        {Question::NetmailFromHandle, "x"},  // no key the question accepts
        {Question::Ratio, "1"},              // no Enter
        {Question::MenuSet, "300\r"},        // refused, waits for another value
    };
    for (const auto& [question, given] : open_answers) {
        SCOPED_TRACE(static_cast<size_t>(question));
        PresetAnswers preset;
        preset[static_cast<size_t>(question)] = std::string(given);
        // The given keys and then those typed make the answer, as if all were typed.
        std::string typed;
        // Builds the reference by putting the given keys in front of the typed answer to the same
        // question. For the ratio, 1 and then 42 with Enter make 142. For the menu set, 300 is
        // refused and the 7 that follows is taken.
        for (const Answer& answer : kEveryAnswerDiffers) {
            if (answer.question == question) typed += given;
            typed += answer.keys;
        }
        // The typed part still holds all the answers, also that of the preset question, because
        // its given keys do not finish it.
        expect_same_run(run_questionnaire(typed_keys(kEveryAnswerDiffers), preset), run_questionnaire(typed));
    }
}

TEST(PresetAnswers, GiveWayToTheEscOfAnInterruptedRun) {
    const auto [keys, preset] = split(kEveryAnswerDiffers, questions_of(kEveryAnswerDiffers));
    TranscriptConsole console(keys, 80, kRows);
    console.interrupt_after_polls(1, SIGTERM);
    // This poll uses up the one allowed before the interruption, so the signal is in effect before
    // the first question is asked.
    ASSERT_TRUE(console.key_pressed());
    ConversionOptions options;
    EXPECT_FALSE(ask_conversion_options(console, options, preset));
    // NO alone would not tell the Esc from the preset, whose first answer is n as well. The false
    // result and the missing second row do.
    EXPECT_EQ(console.rows(), std::vector<std::string>{"Use handle as netmail name [YES]:NO"});
}

}  // namespace
}  // namespace kestovan
