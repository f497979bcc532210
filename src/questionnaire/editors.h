// The single-line editors that take the questionnaire's answers. Each is a small
// state machine fed one key at a time; it echoes what it accepts, beeps at what
// it must refuse, and ends with an answer or escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "records/conversion.h"

namespace kestovan {

enum class Edit { Editing, Done, Escaped };

// Feeds keys from the console until the editor ends. Keys without a character
// (arrows, function keys) never reach an editor.
template <class Editor>
Edit run_editor(Editor& editor, Console& console) {
    for (;;) {
        const std::optional<uint8_t> key = read_character_key(console);
        if (!key) continue;
        const Edit edit = editor.feed(*key, console);
        if (edit != Edit::Editing) return edit;
    }
}

// Backspaces over n characters, blanks them and comes back.
void erase(Console& console, size_t n);

// A. One key out of a question's accepted set (upper-cased; Esc always counts).
class KeyChoiceEditor {
public:
    explicit KeyChoiceEditor(std::string_view accepted) : accepted_(accepted) {}
    Edit feed(uint8_t key, Console& console);
    uint8_t key() const { return key_; }

private:
    std::string_view accepted_;
    uint8_t key_ = 0;
};

// B. The ratio type: 1..4, Enter for 3.
class MenuChoiceEditor {
public:
    Edit feed(uint8_t key, Console& console);
    uint16_t value() const { return value_; }

private:
    uint16_t value_ = 3;
};

// C. The ratio: 0..255 in at most three digits, 3 by default.
class SmallNumberEditor {
public:
    Edit feed(uint8_t key, Console& console);
    uint16_t value() const { return static_cast<uint16_t>(value_); }

private:
    Edit finish(Console& console);

    unsigned value_ = 0;
    size_t count_ = 0;
    bool escaped_ = false;
};

struct DigitField {
    double maximum;
    double default_value;
    bool right_aligned;  // shown in 10 columns, else as plain decimal
};
inline constexpr DigitField kBytesAvailField{2000000000, 100000000, true};
inline constexpr DigitField kTimeADayField{2000000000, 3600, true};
inline constexpr DigitField kMenuSetField{255, 1, false};
inline constexpr DigitField kProtocolField{255, 1, false};

// D. A number of at most ten digits within a field's range.
class DigitStringEditor {
public:
    explicit DigitStringEditor(DigitField field) : field_(field) {}
    Edit feed(uint8_t key, Console& console);
    double value() const { return value_; }

private:
    Edit finish(Console& console);

    DigitField field_;
    std::string digits_;
    double value_ = 0;
    bool escaped_ = false;  // once set, stays set through a refused value
};

// E. The default ACP name: at most three characters, "NOR" when left empty.
class ShortTextEditor {
public:
    Edit feed(uint8_t key, Console& console);
    const ShortString<3>& text() const { return text_; }

private:
    Edit finish(Console& console, Edit result);

    ShortString<3> text_;
    size_t count_ = 0;
};

}  // namespace kestovan
