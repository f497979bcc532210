#include "questionnaire/questionnaire.h"

#include <gtest/gtest.h>

#include "console/scripted_console.h"

namespace kestovan {
namespace {

constexpr int kRows = 40;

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

TEST(Questionnaire, EnterEverywhereGivesTheDefaults) {
    ScriptedConsole console(std::string(21, '\r'), 80, kRows);
    ConversionOptions options;
    options.netmail_from_handle = false;  // every answer must be written, not left as it was
    options.may_change.fill(false);
    options.default_acp_name.assign("XYZ");
    ASSERT_TRUE(ask_conversion_options(console, options));
    ConversionOptions defaults;
    defaults.default_acp_name.assign("XYZ");  // only asked when the ACP name is not the security level
    EXPECT_EQ(options, defaults);

    EXPECT_EQ(console.rows(), kDefaultScreen);
    EXPECT_EQ(console.where_y(), 27);  // below the empty line that closes the questionnaire
    EXPECT_EQ(console.colour_at(1, 1), kWhite);
    EXPECT_EQ(console.colour_at(34, 1), kLightBlue);
    EXPECT_EQ(console.colour_at(1, 5), kWhite);
    EXPECT_EQ(console.colour_at(30, 9), kLightBlue);
    EXPECT_EQ(console.screen().foreground(), kWhite);
    EXPECT_EQ(console.keys_left(), 0u);
}

TEST(Questionnaire, EveryAnswerCanDifferFromItsDefault) {
    //                      1   2   3   4   4a      5   6      7       8      9    10   11..21
    const std::string keys = "n" "N" "2" "n" "sy\r" "1" "42\r" "123\r" "60\r" "7\r" "9\r" "y" "n" "N" "n" "n" "n" "n" "n" "n" "n" "j";
    ScriptedConsole console(keys, 80, kRows);
    ConversionOptions options;
    ASSERT_TRUE(ask_conversion_options(console, options));
    ConversionOptions expected;
    expected.netmail_from_handle = false;
    expected.real_name_from_handle = false;
    expected.use_first_phone = false;
    expected.acp_from_security_level = false;
    expected.default_acp_name.assign("SY");
    expected.ratio_type = RatioType::FilesAndBytes;
    expected.ratio = 42;
    expected.bytes_avail = 123;
    expected.time_a_day = 60;
    expected.menu_set = 7;
    expected.protocol = 9;
    expected.may_change = {true, false, false, false, false, false, false, false, false, false};
    expected.may_enter_eall = true;
    EXPECT_EQ(options, expected);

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
    ScriptedConsole console("\r\r\rn\r" + std::string(17, '\r'), 80, kRows);
    ConversionOptions options;
    ASSERT_TRUE(ask_conversion_options(console, options));
    EXPECT_EQ(console.row(5), "Enter default ACP name [NOR]:NOR");
    EXPECT_EQ(options.default_acp_name.view(), "NOR");
    EXPECT_FALSE(options.acp_from_security_level);
}

TEST(Questionnaire, OtherKeysAtAYesNoQuestionAreIgnored) {
    ScriptedConsole console("x5\x7f" "2", 80, kRows);
    ConversionOptions options;
    // None of these answers question 1; then the script runs out, which is Esc.
    EXPECT_FALSE(ask_conversion_options(console, options));
    EXPECT_TRUE(console.ran_out_of_keys());
    EXPECT_EQ(console.rows(), std::vector<std::string>{"Use handle as netmail name [YES]:NO"});
}

struct EscCase {
    size_t answered;          // questions answered with Enter before Esc
    std::string last_row;     // the row the Esc leaves behind
    int cursor_row_offset;    // the cursor's row relative to that row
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
        ScriptedConsole console(std::string(c.answered, '\r') + "\x1b", 80, kRows);
        ConversionOptions options;
        EXPECT_FALSE(ask_conversion_options(console, options)) << c.answered;
        const int row = static_cast<int>(c.answered) + (c.answered >= 4 ? 5 : 1);
        EXPECT_EQ(console.row(row), c.last_row) << c.answered;
        EXPECT_EQ(console.where_y(), row + c.cursor_row_offset) << c.answered;
        EXPECT_EQ(console.rows().size(), static_cast<size_t>(row)) << "no prompt after the Esc";
    }
}

TEST(Questionnaire, EscAtTheAcpNameShowsWhatWasTyped) {
    ScriptedConsole console("\r\r\rnab\x1b", 80, kRows);
    ConversionOptions options;
    EXPECT_FALSE(ask_conversion_options(console, options));
    EXPECT_EQ(console.row(5), "Enter default ACP name [NOR]:AB");
    EXPECT_EQ(console.rows().size(), 5u);
}

}  // namespace
}  // namespace kestovan
