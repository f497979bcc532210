#include "questionnaire/editors.h"

#include <gtest/gtest.h>

#include "console/scripted_console.h"

namespace kestovan {
namespace {

constexpr std::string_view kPrompt = "Q:";

struct EditorCase {
    std::string keys;
    Edit result;
    double value;
    std::string shown;  // what stands on the prompt's row afterwards
    size_t beeps;
};

template <class Editor>
void check(Editor editor, const EditorCase& c, auto value_of) {
    ScriptedConsole console(c.keys);
    console.write(kPrompt);
    EXPECT_EQ(run_editor(editor, console), c.result) << "keys " << ::testing::PrintToString(c.keys);
    EXPECT_EQ(value_of(editor), c.value) << "keys " << ::testing::PrintToString(c.keys);
    EXPECT_EQ(console.row(1), std::string(kPrompt) + c.shown) << "keys " << ::testing::PrintToString(c.keys);
    EXPECT_EQ(console.beeps().size(), c.beeps) << "keys " << ::testing::PrintToString(c.keys);
    for (const Beep& beep : console.beeps()) EXPECT_EQ(beep, (Beep{1000, std::chrono::milliseconds(50)}));
    if (c.result != Edit::Escaped || !c.shown.empty()) {
        EXPECT_EQ(console.where_y(), 2) << "the answer ends its line";
    }
}

TEST(SmallNumberEditor, TakesZeroTo255InThreeDigits) {
    const std::vector<EditorCase> cases{
        {"\r", Edit::Done, 3, "3", 0},
        {"0\r", Edit::Done, 3, "3", 0},                 // a lone 0 cannot be entered
        {"12\b5\r", Edit::Done, 15, "15", 0},
        {"255\r", Edit::Done, 255, "255", 0},
        {"256", Edit::Escaped, 3, "3", 1},              // beeps and clears at the 6; the script then ends
        {"2561\r", Edit::Done, 1, "1", 1},
        {"1234\r", Edit::Done, 123, "123", 1},          // a fourth digit beeps
        {"\b1x\b\b7\r", Edit::Done, 7, "7", 0},
        {"42\x1b", Edit::Escaped, 42, "42", 0},
    };
    for (const auto& c : cases) check(SmallNumberEditor{}, c, [](const auto& e) { return static_cast<double>(e.value()); });
}

TEST(SmallNumberEditor, EchoesDigitsAsTheyAreTyped) {
    ScriptedConsole console("25");
    console.write(kPrompt);
    SmallNumberEditor editor;
    for (uint8_t key : {'2', '5'}) EXPECT_EQ(editor.feed(key, console), Edit::Editing);
    EXPECT_EQ(console.row(1), "Q:25");
    EXPECT_EQ(editor.feed('6', console), Edit::Editing);  // 256: refused at once
    EXPECT_EQ(console.row(1), "Q:");
    EXPECT_EQ(console.where_x(), 3);
    EXPECT_EQ(console.beeps().size(), 1u);
}

TEST(DigitStringEditor, TakesNumbersWithinTheFieldsRange) {
    const std::vector<EditorCase> cases{
        {"\r", Edit::Done, 100000000, " 100000000", 0},
        {"0\r", Edit::Done, 100000000, " 100000000", 0},
        {"2000000000\r", Edit::Done, 2000000000, "2000000000", 0},
        {"20000000001\r", Edit::Done, 2000000000, "2000000000", 1},     // an eleventh digit beeps
        {"2000000001\r5\r", Edit::Done, 5, "         5", 1},           // out of range: beep, clear, again
        {"9999999999\x1b\r", Edit::Escaped, 100000000, " 100000000", 1},  // Esc too waits again, still escaped
        {"12\b\b\b3\r", Edit::Done, 3, "         3", 0},
    };
    for (const auto& c : cases) check(DigitStringEditor{kBytesAvailField}, c, [](const auto& e) { return e.value(); });

    check(DigitStringEditor{kTimeADayField}, {"500\r", Edit::Done, 500, "       500", 0},
          [](const auto& e) { return e.value(); });
    check(DigitStringEditor{kTimeADayField}, {"\r", Edit::Done, 3600, "      3600", 0},
          [](const auto& e) { return e.value(); });
    const std::vector<EditorCase> menu_cases{
        {"\r", Edit::Done, 1, "1", 0},
        {"300\r\r", Edit::Done, 1, "1", 1},
        {"12345\r7\r", Edit::Done, 7, "7", 1},
        {"255\r", Edit::Done, 255, "255", 0},
    };
    for (const auto& c : menu_cases) check(DigitStringEditor{kMenuSetField}, c, [](const auto& e) { return e.value(); });
}

TEST(DigitStringEditor, RefusedValueLeavesThePromptIntact) {
    ScriptedConsole console("300\r");
    console.write("Enter default menuset [1]:");
    DigitStringEditor editor(kMenuSetField);
    for (char key : std::string("300\r")) EXPECT_EQ(editor.feed(static_cast<uint8_t>(key), console), Edit::Editing);
    EXPECT_EQ(console.row(1), "Enter default menuset [1]:");
    EXPECT_EQ(console.where_x(), 27);
    EXPECT_EQ(console.beeps().size(), 1u);
}

TEST(ShortTextEditor, TakesThreeCharactersUpperCased) {
    auto text = [](const ShortTextEditor& e) { return e.text().view() == "NOR" ? 1.0 : 0.0; };
    check(ShortTextEditor{}, {"\r", Edit::Done, 1, "NOR", 0}, text);
    check(ShortTextEditor{}, {"\b\r", Edit::Done, 1, "NOR", 1}, text);  // Backspace on an empty field beeps

    const std::vector<std::pair<std::string, std::string>> typed{
        {"abcd\r", "ABC"}, {"ab\bx\r", "AX"}, {"s\x01y\x1fs\r", "SY\x1f"}, {"\x82z\r", "\x82Z"}, {"ab\x1b", "AB"}};
    for (const auto& [keys, expected] : typed) {
        ScriptedConsole console(keys);
        ShortTextEditor editor;
        const Edit edit = run_editor(editor, console);
        EXPECT_EQ(edit, keys.back() == '\x1b' ? Edit::Escaped : Edit::Done);
        EXPECT_EQ(editor.text().view(), expected);
    }
    ScriptedConsole console("abcd");
    ShortTextEditor editor;
    run_editor(editor, console);
    EXPECT_EQ(console.row(1), "ABC");
    EXPECT_EQ(console.beeps().size(), 1u);
}

TEST(MenuChoiceEditor, NamesTheRatioType) {
    const std::vector<EditorCase> cases{
        {"5X\r", Edit::Done, 3, "BYTES", 0},
        {"1", Edit::Done, 1, "FILES & BYTES", 0},
        {"2", Edit::Done, 2, "FILES", 0},
        {"4", Edit::Done, 4, "DISABLED", 0},
        {"0\x1b", Edit::Escaped, 3, "", 0},
    };
    for (const auto& c : cases) check(MenuChoiceEditor{}, c, [](const auto& e) { return static_cast<double>(e.value()); });
}

TEST(Editors, KeysWithoutACharacterAreNeverTyped) {
    // Up is 0 'H', End 0 'O', Home 0 'G', Delete 0 'S': the scan codes must not pass for letters.
    const std::string specials("\0H\0O\0G\0S", 8);
    ScriptedConsole text_console(specials + "n\r");
    ShortTextEditor text;
    run_editor(text, text_console);
    EXPECT_EQ(text.text().view(), "N");

    ScriptedConsole choice_console(std::string("\0P", 2) + "2");  // Down carries the scan code 'P'
    MenuChoiceEditor menu;
    EXPECT_EQ(run_editor(menu, choice_console), Edit::Done);
    EXPECT_EQ(menu.value(), 2);

    ScriptedConsole key_console(specials + "y");
    KeyChoiceEditor yes_no("\rYJN");
    EXPECT_EQ(run_editor(yes_no, key_console), Edit::Done);
    EXPECT_EQ(yes_no.key(), 'Y');
}

}  // namespace
}  // namespace kestovan
