/*
 * Turns single keys into finished answers for the questionnaire. run_editor pulls keys from a
 * KeySource and hands them to an editor's feed, which keeps its state between calls and returns
 * Editing until the answer stands, then Done or Escaped. The number and text editors count the
 * characters they have on screen, because their echo is rubbed out by that count before the final
 * answer is written in its place.
 */
#include "questionnaire/editors.h"

#include <string>

namespace kestovan {
namespace {

// Below this code a key is a control key and types nothing; from it on every code
// is a character of code page 437 (31 itself draws as a small triangle).
constexpr uint8_t kFirstCharacterCode = 31;

bool is_digit(uint8_t key) { return key >= '0' && key <= '9'; }

void rub_out_one(Console& console) { console.write("\b \b"); }

std::string shown_number(uint64_t value, size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace

void erase(Console& console, size_t n) {
    if (n == 0) return;
    console.write(std::string(n, '\b'));
    console.write(std::string(n, ' '));
    console.write(std::string(n, '\b'));
}

std::optional<uint8_t> KeySource::next() {
    if (given_.empty() || console_.interrupting_signal() != 0) return read_character_key(console_);
    const auto key = static_cast<uint8_t>(given_.front());
    given_.remove_prefix(1);
    if (key != 0) return key;
    // The scan code of a key without a character follows it, given or typed.
    if (given_.empty()) console_.read_key();
    else
        given_.remove_prefix(1);
    // No value means no usable key this time; run_editor then asks again without calling the
    // editor.
    return std::nullopt;
}

Edit KeyChoiceEditor::feed(uint8_t key, Console&) {
    const uint8_t choice = upper_case(key);
    // Esc is let through whatever the accepted set holds; other keys outside it leave the editor
    // waiting, without a beep or an echo.
    if (choice != kEscKey && accepted_.find(static_cast<char>(choice)) == std::string_view::npos) return Edit::Editing;
    key_ = choice;
    return choice == kEscKey ? Edit::Escaped : Edit::Done;
}

Edit MenuChoiceEditor::feed(uint8_t key, Console& console) {
    static constexpr std::string_view kNames[] = {"FILES & BYTES", "FILES", "BYTES", "DISABLED"};
    if (key == kEscKey) return Edit::Escaped;
    if (key == kEnterKey) {
        value_ = kEnterAnswers.ratio_type;
    } else if (key >= '1' && key <= '4') {
        value_ = static_cast<RatioType>(key - '0');
    } else {
        return Edit::Editing;
    }
    // RatioType's values run from 1 to 4, so the name is found one place lower: key 3 gives index
    // 2, BYTES.
    write_line(console, kNames[static_cast<size_t>(value_) - 1]);
    return Edit::Done;
}

Edit NumberEditor::feed(uint8_t key, Console& console) {
    if (key == kEscKey) {
        escaped_ = true;
        return finish(console);
    }
    if (key == kEnterKey) return finish(console);
    if (key == kBackspaceKey) {
        if (count_ > 0) {
            // Integer division drops the last digit, so 123 becomes 12, in step with the screen
            // and the count.
            value_ /= 10;
            rub_out_one(console);
            --count_;
        }
        return Edit::Editing;
    }
    return is_digit(key) ? type_digit(key, console) : Edit::Editing;
}

Edit NumberEditor::type_digit(uint8_t key, Console& console) {
    if (count_ == field_.max_digits) {
        beep(console);
        return Edit::Editing;
    }
    if (key == '0' && count_ == 0) return Edit::Editing;  // no leading zeros
    value_ = value_ * 10 + static_cast<uint64_t>(key - '0');
    console.write(std::string(1, static_cast<char>(key)));
    ++count_;
    // With three digits and a maximum of 255, typing 256 is refused at its 6, while 255 stays open
    // to editing until Enter or Esc.
    const bool full = count_ == field_.max_digits;
    return full && field_.refuse_full_field_at_once && value_ > field_.maximum ? finish(console) : Edit::Editing;
}

Edit NumberEditor::finish(Console& console) {
    if (value_ > field_.maximum) {
        beep(console);
        erase(console, count_);
        value_ = 0;
        count_ = 0;
        return Edit::Editing;
    }
    erase(console, count_);
    // Nothing typed gives the default, on Esc as well as on Enter.
    if (count_ == 0) value_ = field_.default_value;
    write_line(console, shown_number(value_, field_.width));
    return escaped_ ? Edit::Escaped : Edit::Done;
}

Edit ShortTextEditor::feed(uint8_t key, Console& console) {
    const uint8_t c = upper_case(key);
    if (c == kEnterKey) {
        // The default is put in without touching count_, since none of it has been echoed and
        // finish erases by that count. Esc does not come through here and leaves an empty text
        // empty.
        if (text_.empty()) text_ = kEnterAnswers.default_acp_name;
        return finish(console, Edit::Done);
    }
    if (c == kEscKey) return finish(console, Edit::Escaped);
    if (c == kBackspaceKey) {
        if (count_ == 0) {
            beep(console);
        } else {
            text_.pop_back();
            rub_out_one(console);
            --count_;
        }
        return Edit::Editing;
    }
    // Enter, Esc and Backspace have to be handled above, as their codes lie below this bound.
    if (c < kFirstCharacterCode) return Edit::Editing;
    if (count_ == text_.capacity()) {
        beep(console);
        return Edit::Editing;
    }
    ++count_;
    const char character = static_cast<char>(c);
    console.write_glyphs(std::string_view(&character, 1));
    text_.push_back(character);
    return Edit::Editing;
}

Edit ShortTextEditor::finish(Console& console, Edit result) {
    erase(console, count_);
    console.write_glyphs(text_.view());
    console.write(kLineBreak);
    return result;
}

}  // namespace kestovan
