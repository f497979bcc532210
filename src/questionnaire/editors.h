// The single-line editors that take the questionnaire's answers. Each is a small
// state machine fed one key at a time; it echoes what it accepts, beeps at what
// it must refuse, and ends with an answer or escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "records/conversion.h"

namespace kestovan {

// The answers Enter gives at every question.
inline constexpr ConversionOptions kEnterAnswers{};

enum class Edit { Editing, Done, Escaped };

// Where an editor's keys come from: keys given in advance first, then the
// console. A key without a character (arrows, function keys: 0 and a scan code)
// gives nothing, so it can never pass for a letter. Once a signal has asked the
// program to end, keys given in advance are passed over and the console's Esc
// comes instead, as it would for a typed answer.
class KeySource {
public:
    explicit KeySource(Console& console, std::string_view given = {}) : console_(console), given_(given) {}
    std::optional<uint8_t> next();

private:
    Console& console_;
    std::string_view given_;
};

// Feeds keys until the editor ends. Keys given in advance that are left over
// once it has ended are not used.
template <class Editor>
Edit run_editor(Editor& editor, Console& console, std::string_view given = {}) {
    KeySource keys(console, given);
    for (;;) {
        const std::optional<uint8_t> key = keys.next();
        if (!key) continue;
        const Edit edit = editor.feed(*key, console);
        if (edit != Edit::Editing) return edit;
    }
}

// Backspaces over n characters, blanks them and comes back.
void erase(Console& console, size_t n);

// A yes/no question's answer: one key out of the question's accepted set
// (upper-cased; Esc always counts).
class KeyChoiceEditor {
public:
    explicit KeyChoiceEditor(std::string_view accepted) : accepted_(accepted) {}
    Edit feed(uint8_t key, Console& console);
    uint8_t key() const { return key_; }

private:
    std::string_view accepted_;
    uint8_t key_ = 0;
};

// The ratio type: 1 to 4 from the menu above the prompt, Enter for the default.
class MenuChoiceEditor {
public:
    Edit feed(uint8_t key, Console& console);
    RatioType value() const { return value_; }

private:
    RatioType value_ = ConversionOptions{}.ratio_type;
};

// How a number field is typed and shown.
struct NumberField {
    size_t max_digits;
    uint64_t maximum;
    uint64_t default_value;
    size_t width;  // right-aligned in this many columns; 0 for plain decimal
    // A full field over the maximum is refused as its last digit is typed, not
    // on Enter.
    bool refuse_full_field_at_once;
};
// The fields themselves, with their ranges and defaults, are in answer_fields.h.

// A number within a field's range, typed without leading zeros (a lone
// 0 cannot be entered); Enter alone gives the field's default. A value out of
// range beeps, is cleared and is typed again, even after Esc (which still ends
// the entry as escaped).
class NumberEditor {
public:
    explicit NumberEditor(NumberField field) : field_(field) {}
    Edit feed(uint8_t key, Console& console);
    // The answer once ended; while typing, the number the typed digits make.
    uint64_t value() const { return value_; }

private:
    Edit type_digit(uint8_t key, Console& console);
    Edit finish(Console& console);

    NumberField field_;
    uint64_t value_ = 0;
    size_t count_ = 0;
    bool escaped_ = false;  // once set, stays set through a refused value
};

using AcpNameText = decltype(ConversionOptions::default_acp_name);

// The default ACP name: at most as many characters as the field holds, upper-cased;
// left empty, the name Enter gives (ConversionOptions' default).
class ShortTextEditor {
public:
    Edit feed(uint8_t key, Console& console);
    const AcpNameText& text() const { return text_; }

private:
    Edit finish(Console& console, Edit result);

    AcpNameText text_;
    size_t count_ = 0;  // characters typed (the default fills none)
};

}  // namespace kestovan
