// Any keys into any editor. Whatever is typed, an editor
// - shows on its row the prompt and then only what it holds: never more than
//   its field is wide, never erasing into the prompt;
// - ends with a value in its range, on a new line, and escaped exactly when an
//   Esc was typed (the number fields: at some point while typing);
// - beeps only at a key it refuses.
// The number editor runs with the questionnaire's fields and with made-up ones,
// so every way of configuring it is tried.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "questionnaire/editors.h"
#include "questionnaire/option_table.h"
#include "support/scripted_console.h"

namespace {

using namespace kestovan;

void check(bool condition) {
    if (!condition) std::abort();
}

constexpr std::string_view kPrompt = "Prompt:";

class Keys {
public:
    Keys(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return next_ == size_; }
    uint8_t take() { return empty() ? 0 : data_[next_++]; }
    size_t left() const { return size_ - next_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
};

std::string row_of(const ScriptedConsole& console) { return console.row(1); }

bool behind_prompt(const ScriptedConsole& console) {
    return console.where_y() == 1 && console.where_x() > static_cast<int>(kPrompt.size()) &&
           row_of(console).rfind(kPrompt, 0) == 0;
}

bool on_next_line(const ScriptedConsole& console) { return console.where_y() == 2 && console.where_x() == 1; }

// Feeds the keys one by one and calls `editing` after each key that did not end
// the editor and `ended` once it ends. Keys without a character are read whole
// and never reach the editor, as the key source does.
template <class Editor, class Editing, class Ended>
void drive(Editor& editor, Keys keys, Editing editing, Ended ended) {
    ScriptedConsole console;
    console.write(kPrompt);
    bool esc_typed = false;
    while (!keys.empty()) {
        const uint8_t key = keys.take();
        if (key == 0) {
            keys.take();
            continue;
        }
        esc_typed = esc_typed || key == kEscKey;
        const size_t beeps_before = console.beeps().size();
        const Edit edit = editor.feed(key, console);
        check(console.beeps().size() <= beeps_before + 1);
        for (const Beep& beep : console.beeps()) check(beep == (Beep{1000, std::chrono::milliseconds(50)}));
        if (edit == Edit::Editing) {
            check(behind_prompt(console));
            editing(console, key);
            continue;
        }
        ended(console, edit, key, esc_typed);
        return;
    }
}

void fuzz_key_choice(Keys keys) {
    constexpr std::string_view accepted = "\rYJN";
    KeyChoiceEditor editor(accepted);
    drive(
        editor, keys, [](const ScriptedConsole& console, uint8_t) { check(row_of(console) == kPrompt); },
        [&](const ScriptedConsole& console, Edit edit, uint8_t key, bool) {
            check(editor.key() == upper_case(key));
            check((edit == Edit::Escaped) == (key == kEscKey));
            check(edit == Edit::Escaped || accepted.find(static_cast<char>(editor.key())) != std::string_view::npos);
            check(row_of(console) == kPrompt && behind_prompt(console));  // the question writes the echo
        });
}

void fuzz_menu_choice(Keys keys) {
    MenuChoiceEditor editor;
    drive(
        editor, keys, [](const ScriptedConsole& console, uint8_t) { check(row_of(console) == kPrompt); },
        [&](const ScriptedConsole& console, Edit edit, uint8_t key, bool) {
            const auto value = static_cast<unsigned>(editor.value());
            check(value >= 1 && value <= 4);
            check((edit == Edit::Escaped) == (key == kEscKey));
            if (edit == Edit::Escaped) check(row_of(console) == kPrompt && behind_prompt(console));
            else
                check(on_next_line(console) && row_of(console).size() <= kPrompt.size() + 13);
        });
}

size_t digits_of(uint64_t value) { return std::to_string(value).size(); }

void fuzz_number(Keys keys, NumberField field) {
    NumberEditor editor(field);
    const size_t widest = kPrompt.size() + std::max({field.max_digits, field.width, digits_of(field.maximum),
                                                     digits_of(field.default_value)});
    drive(
        editor, keys,
        [&](const ScriptedConsole& console, uint8_t) {
            // While typing, the row shows exactly the digits held.
            const uint64_t held = editor.value();
            check(row_of(console) == std::string(kPrompt) + (held == 0 ? "" : std::to_string(held)));
            check(digits_of(held) <= field.max_digits);
            check(!field.refuse_full_field_at_once || held <= field.maximum || digits_of(held) < field.max_digits);
        },
        [&](const ScriptedConsole& console, Edit edit, uint8_t key, bool esc_typed) {
            check(editor.value() <= field.maximum);
            check(key == kEscKey || key == kEnterKey || field.refuse_full_field_at_once);
            check((edit == Edit::Escaped) == esc_typed);
            std::string shown = std::to_string(editor.value());
            if (shown.size() < field.width) shown.insert(0, field.width - shown.size(), ' ');
            check(on_next_line(console) && row_of(console) == std::string(kPrompt) + shown);
            check(row_of(console).size() <= widest);
        });
}

void fuzz_short_text(Keys keys) {
    ShortTextEditor editor;
    drive(
        editor, keys,
        [&](const ScriptedConsole& console, uint8_t) {
            check(console.where_x() == static_cast<int>(kPrompt.size() + editor.text().size()) + 1);
        },
        [&](const ScriptedConsole& console, Edit edit, uint8_t key, bool) {
            check((edit == Edit::Escaped) == (key == kEscKey));
            check(editor.text().size() <= 3);
            for (char c : editor.text().view()) check(static_cast<uint8_t>(c) >= 31 && !(c >= 'a' && c <= 'z'));
            if (edit == Edit::Done) check(!editor.text().empty());
            check(on_next_line(console));
        });
}

// A made-up number field from four bytes of input; its default lies in range.
NumberField made_up_field(Keys& keys) {
    NumberField field{};
    field.max_digits = 1 + keys.take() % 10;
    const uint8_t shape = keys.take();
    field.refuse_full_field_at_once = shape & 1;
    field.width = (shape >> 1) % 12;
    uint64_t maximum = 1;
    for (size_t i = 0; i < field.max_digits; ++i) maximum *= 10;
    field.maximum = (maximum - 1) / (1 + keys.take() % 16);
    field.default_value = field.maximum / (1 + keys.take() % 8);
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Keys keys(data + 1, size - 1);
    switch (data[0] % 9) {
        case 0: fuzz_key_choice(keys); break;
        case 1: fuzz_menu_choice(keys); break;
        case 2: fuzz_number(keys, kRatioField); break;
        case 3: fuzz_number(keys, kBytesAvailField); break;
        case 4: fuzz_number(keys, kTimeADayField); break;
        case 5: fuzz_number(keys, kMenuSetField); break;
        case 6: fuzz_number(keys, kProtocolField); break;
        case 7: {
            const NumberField field = made_up_field(keys);
            fuzz_number(keys, field);
            break;
        }
        default: fuzz_short_text(keys);
    }
    return 0;
}
