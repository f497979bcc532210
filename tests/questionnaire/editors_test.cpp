/*
 * Drives the questionnaire's answer editors with scripted keys on a simulated console and checks
 * the result, the value, the screen and the beeps. Most tests are tables of cases run by
 * expect_cases, which writes a prompt, runs a fresh editor to its end and inspects what is left.
 * Tests of a state in the middle of an answer call feed key by key instead. The last ones cover
 * KeySource, which hands out keys given beforehand and then reads the console.
 */
#include "questionnaire/editors.h"

#include <csignal>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "questionnaire/option_table.h"
#include "support/scripted_console.h"

namespace kestovan {
namespace {

constexpr std::string_view kPrompt = "Q:";
// Screen columns count from 1, so behind the two characters of Q: the cursor stands in column 3.
constexpr int kAfterPrompt = static_cast<int>(kPrompt.size()) + 1;

// One run of an editor, with the value of that editor's own type.
template <class Value>
struct EditorCase {
    std::string_view keys;
    Edit result;
    // Checked after Esc as well: an escaped editor still has a value, either what was typed or its
    // default.
    Value value;
    std::string_view shown;  // what stands behind the prompt afterwards, UTF-8
    size_t beeps = 0;
};

// Runs each case on its own console and its own copy of the editor, so no typed digits or beeps
// carry over. value_of reads the value, since the editors name their accessors differently.
template <class Editor, class Value, class ValueOf>
void expect_cases(const Editor& fresh, std::span<const EditorCase<Value>> cases, ValueOf value_of) {
    for (const EditorCase<Value>& c : cases) {
        // Puts the keys into every failure message, which would otherwise not tell which case
        // failed.
        SCOPED_TRACE(::testing::Message() << "keys " << ::testing::PrintToString(std::string(c.keys)));
        ScriptedConsole console(c.keys);
        console.write(kPrompt);
        Editor editor = fresh;
        EXPECT_EQ(run_editor(editor, console), c.result);
        EXPECT_EQ(value_of(editor), c.value);
        EXPECT_EQ(console.row(1), std::string(kPrompt) + std::string(c.shown));
        EXPECT_EQ(console.beeps().size(), c.beeps);
        for (const Beep& beep : console.beeps()) EXPECT_EQ(beep, (Beep{1000, std::chrono::milliseconds(50)}));
        // An answer that is shown ends its line, even when Esc ended it: 42 and Esc leave the
        // cursor on row 2. An editor that shows nothing must leave the cursor where it was.
        if (c.shown.empty()) {
            EXPECT_EQ(console.where_y(), 1) << "nothing shown, so the cursor stays behind the prompt";
            EXPECT_EQ(console.where_x(), kAfterPrompt);
        } else {
            EXPECT_EQ(console.where_y(), 2) << "the answer ends its line";
            EXPECT_EQ(console.where_x(), 1);
        }
    }
}

// Value cannot be deduced from an array when the parameter is a span, so this overload deduces it
// and the length, then passes the array on.
template <class Editor, class Value, size_t N, class ValueOf>
void expect_cases(const Editor& fresh, const EditorCase<Value> (&cases)[N], ValueOf value_of) {
    expect_cases(fresh, std::span<const EditorCase<Value>>(cases), value_of);
}

uint64_t number(const NumberEditor& editor) { return editor.value(); }

TEST(KeyChoiceEditor, WaitsForOneOfTheQuestionsKeys) {
    // Lower case is accepted and the value is the capital, as the set itself is written. Enter
    // counts only because \r is in the set.
    const EditorCase<uint8_t> cases[] = {
        {"y", Edit::Done, 'Y', ""},
        {"x5\x7f"
         "j",
         Edit::Done, 'J', ""},  // keys outside the set are ignored without a beep
        {"\r", Edit::Done, kEnterKey, ""},
        {"q\x1b", Edit::Escaped, kEscKey, ""},
        {"2", Edit::Escaped, kEscKey, ""},  // not accepted here; the script then runs out, which is Esc
    };
    expect_cases(KeyChoiceEditor("\rYJN"), cases, [](const KeyChoiceEditor& e) { return e.key(); });
}

TEST(MenuChoiceEditor, NamesTheRatioType) {
    // A valid digit ends the editor at once, without Enter. 5 and X are ignored without a beep,
    // and Enter then takes the default, BYTES. After Esc that default is still the value, but it
    // is not shown.
    const EditorCase<RatioType> cases[] = {
        {"5X\r", Edit::Done, RatioType::Bytes, "BYTES"},
        {"1", Edit::Done, RatioType::FilesAndBytes, "FILES & BYTES"},
        {"2", Edit::Done, RatioType::Files, "FILES"},
        {"3", Edit::Done, RatioType::Bytes, "BYTES"},
        {"4", Edit::Done, RatioType::Disabled, "DISABLED"},
        {"0\x1b", Edit::Escaped, RatioType::Bytes, ""},
    };
    expect_cases(MenuChoiceEditor{}, cases, [](const MenuChoiceEditor& e) { return e.value(); });
}

TEST(NumberEditor, RatioTakesZeroTo255InThreeDigits) {
    // In 2561 the 6 makes 256, which is refused with a beep and clears the field, so the last 1
    // starts a new number. 999999 is cleared twice, and Enter on the empty field gives the default
    // 3. Backspace on an empty field is silent here, unlike in ShortTextEditor.
    const EditorCase<uint64_t> cases[] = {
        {"\r", Edit::Done, 3, "3"},
        {"0\r", Edit::Done, 3, "3"},  // a lone 0 cannot be entered
        {"12\b5\r", Edit::Done, 15, "15"},
        {"10\b0\r", Edit::Done, 10, "10"},  // a 0 after another digit is taken
        {"9\b0\r", Edit::Done, 3, "3"},     // ...but not once the field is empty again
        {"255\r", Edit::Done, 255, "255"},
        {"256", Edit::Escaped, 3, "3", 1},  // refused at the 6; the script then runs out
        {"2561\r", Edit::Done, 1, "1", 1},
        {"999999\r", Edit::Done, 3, "3", 2},    // each 999 is refused at once
        {"1234\r", Edit::Done, 123, "123", 1},  // a fourth digit beeps
        {"\b1x\b\b7\r", Edit::Done, 7, "7"},
        {"42\x1b", Edit::Escaped, 42, "42"},
        {"\x1b", Edit::Escaped, 3, "3"},
    };
    expect_cases(NumberEditor(kRatioField), cases, number);
}

TEST(NumberEditor, RatioRefusesAnOverLargeNumberAsItsThirdDigitIsTyped) {
    ScriptedConsole console;
    console.write(kPrompt);
    // Fed by hand, because run_editor returns only at the end and the cleared field has to be seen
    // before another key arrives.
    NumberEditor editor(kRatioField);
    for (uint8_t key : {uint8_t{'2'}, uint8_t{'5'}}) EXPECT_EQ(editor.feed(key, console), Edit::Editing);
    EXPECT_EQ(console.row(1), "Q:25");
    EXPECT_EQ(editor.feed('6', console), Edit::Editing);
    // The refusal erases the digits already shown but not the prompt, and the editor goes on
    // waiting.
    EXPECT_EQ(console.row(1), "Q:");
    EXPECT_EQ(console.where_x(), kAfterPrompt);
    EXPECT_EQ(console.beeps().size(), 1u);
}

TEST(NumberEditor, BytesAvailTakesTenDigitsUpToTwoBillionRightAligned) {
    // While typing, only the number of digits is limited, so 2000000001 can be entered in full and
    // is refused at Enter. The finished number is padded to ten columns, which puts one blank
    // before the nine digits of the default.
    const EditorCase<uint64_t> cases[] = {
        {"\r", Edit::Done, 100000000, " 100000000"},
        {"0\r", Edit::Done, 100000000, " 100000000"},
        {"2000000000\r", Edit::Done, 2000000000, "2000000000"},
        {"20000000001\r", Edit::Done, 2000000000, "2000000000", 1},       // an eleventh digit beeps
        {"2000000001\r5\r", Edit::Done, 5, "         5", 1},              // out of range: beep, clear, again
        {"9999999999\x1b\r", Edit::Escaped, 100000000, " 100000000", 1},  // Esc too waits again, still escaped
        {"12\b\b\b3\r", Edit::Done, 3, "         3"},
        {"42\x1b", Edit::Escaped, 42, "        42"},
    };
    expect_cases(NumberEditor(kBytesAvailField), cases, number);
}

TEST(NumberEditor, TimeADayIsRightAlignedInTenColumns) {
    const EditorCase<uint64_t> cases[] = {
        {"\r", Edit::Done, 3600, "      3600"},
        {"500\r", Edit::Done, 500, "       500"},
        {"2000000000\r", Edit::Done, 2000000000, "2000000000"},
    };
    expect_cases(NumberEditor(kTimeADayField), cases, number);
}

TEST(NumberEditor, MenuSetAndProtocolCheckTheRangeOnlyOnEnter) {
    // 300 stands until the first Enter, which beeps and clears it, and the second Enter takes the
    // default 1. In the ratio field the third digit would have been refused at once.
    const EditorCase<uint64_t> cases[] = {
        {"\r", Edit::Done, 1, "1"},
        {"0\r", Edit::Done, 1, "1"},
        {"255\r", Edit::Done, 255, "255"},
        {"300\r\r", Edit::Done, 1, "1", 1},
        {"12345\r7\r", Edit::Done, 7, "7", 1},       // five digits are typed, then refused
        {"9999999999\r", Edit::Escaped, 1, "1", 1},  // refused; then the script runs out
    };
    expect_cases(NumberEditor(kMenuSetField), cases, number);
    // The same cases must hold for both fields, so a change to the default or range of one alone
    // breaks this test.
    expect_cases(NumberEditor(kProtocolField), cases, number);
}

TEST(NumberEditor, RefusedValueLeavesThePromptIntact) {
    // The prompt ends in a digit and punctuation close to the field, so erasing one character too
    // many would show in the row.
    constexpr std::string_view prompt = "Enter default menuset [1]:";
    ScriptedConsole console;
    console.write(prompt);
    NumberEditor editor(kMenuSetField);
    for (char key : std::string_view("300\r"))
        EXPECT_EQ(editor.feed(static_cast<uint8_t>(key), console), Edit::Editing);
    EXPECT_EQ(console.row(1), prompt);
    EXPECT_EQ(console.where_x(), static_cast<int>(prompt.size()) + 1);
    EXPECT_EQ(console.beeps().size(), 1u);
}

TEST(ShortTextEditor, TakesThreeCharactersUpperCased) {
    // The fourth key beeps and is dropped, so abcd gives ABC. In the case with 0x1F that byte
    // takes the third place and the s after it beeps. 0x82 is é in code page 437 and stays as it
    // is, while the z behind it becomes Z.
    const EditorCase<std::string_view> cases[] = {
        {"\r", Edit::Done, "NOR", "NOR"},
        {"\b\r", Edit::Done, "NOR", "NOR", 1},  // Backspace on an empty field beeps
        {"abcd\r", Edit::Done, "ABC", "ABC", 1},
        {"ab\bx\r", Edit::Done, "AX", "AX"},
        {"s\x01y\x1fs\r", Edit::Done, "SY\x1f", "SY▼", 1},  // below 31 ignored; 31 is a character
        {"\x82z\r", Edit::Done, "\x82Z", "éZ"},
        {"ab\x1b", Edit::Escaped, "AB", "AB"},
    };
    expect_cases(ShortTextEditor{}, cases, [](const ShortTextEditor& e) { return e.text().view(); });
}

TEST(Editors, KeysWithoutACharacterAreNeverTyped) {
    // Up is 0 'H', End 0 'O', Home 0 'G', Delete 0 'S': the scan codes must not pass for letters.
    const std::string specials("\0H\0O\0G\0S", 8);
    ScriptedConsole text_console(specials + "n\r");
    ShortTextEditor text;
    EXPECT_EQ(run_editor(text, text_console), Edit::Done);
    // N alone proves that nothing came before it. Had the scan codes been typed, H, O and G would
    // have filled the three places.
    EXPECT_EQ(text.text().view(), "N");

    ScriptedConsole choice_console(std::string("\0P", 2) + "2");  // Down carries the scan code 'P'
    MenuChoiceEditor menu;
    EXPECT_EQ(run_editor(menu, choice_console), Edit::Done);
    EXPECT_EQ(menu.value(), RatioType::Files);

    ScriptedConsole key_console(specials + "y");
    KeyChoiceEditor yes_no("\rYJN");
    EXPECT_EQ(run_editor(yes_no, key_console), Edit::Done);
    EXPECT_EQ(yes_no.key(), 'Y');
}

TEST(KeySource, GivenKeysComeFirstThenTheConsoles) {
    ScriptedConsole console("4\r");
    // Three keys' worth of bytes but two keys: the zero and the H belong together and must be
    // taken in one call, or the H would come next as a letter.
    const std::string given("1\0H", 3);
    KeySource keys(console, given);
    EXPECT_EQ(keys.next(), '1');
    EXPECT_EQ(keys.next(), std::nullopt) << "a key without a character, given whole";
    EXPECT_EQ(console.keys_left(), 2u) << "nothing read from the console while given keys last";
    EXPECT_EQ(keys.next(), '4');
    EXPECT_EQ(keys.next(), kEnterKey);
}

TEST(KeySource, GivenKeysGiveWayToTheEscOfAnEndingProgram) {
    ScriptedConsole console;
    console.interrupt_after_polls(1, SIGTERM);
    // This is the one poll after which the signal arrives, so it has to come before the first
    // next(). It reports a key although the script is empty, because the Esc is now waiting.
    ASSERT_TRUE(console.key_pressed());
    KeySource keys(console, "123\r");
    // The Esc overtakes 123, or a program told to end would go on answering from the given keys.
    EXPECT_EQ(keys.next(), kEscKey);
}

TEST(KeySource, EditorTakesTheRestOfABadAnswerFromTheConsole) {
    ScriptedConsole console("5\r");
    console.write(kPrompt);
    NumberEditor editor(kRatioField);
    // 1 comes from the given keys and 5 and Enter from the console, but the editor sees one stream
    // and makes 15 of it.
    EXPECT_EQ(run_editor(editor, console, "1"), Edit::Done);
    EXPECT_EQ(editor.value(), 15u);
    EXPECT_EQ(console.row(1), "Q:15");
}

TEST(KeySource, KeysLeftOverOnceTheEditorEndsAreNotUsed) {
    ScriptedConsole console("y");
    KeyChoiceEditor editor("\rYJN");
    // n ends the editor, so j is dropped and is not put back. The y on the console remains for
    // whoever reads next.
    EXPECT_EQ(run_editor(editor, console, "nj"), Edit::Done);
    EXPECT_EQ(editor.key(), 'N');
    EXPECT_EQ(console.keys_left(), 1u);
}

}  // namespace
}  // namespace kestovan
