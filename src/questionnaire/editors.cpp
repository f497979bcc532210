#include "questionnaire/editors.h"

#include <string>

namespace kestovan {
namespace {

bool is_digit(uint8_t key) { return key >= '0' && key <= '9'; }

void rub_out_one(Console& console) { console.write("\b \b"); }

std::string shown_number(double value, bool right_aligned) {
    std::string text = std::to_string(static_cast<long long>(value));
    if (right_aligned && text.size() < 10) text.insert(0, 10 - text.size(), ' ');
    return text;
}

}  // namespace

void erase(Console& console, size_t n) {
    console.write(std::string(n, '\b'));
    console.write(std::string(n, ' '));
    console.write(std::string(n, '\b'));
}

Edit KeyChoiceEditor::feed(uint8_t key, Console&) {
    const uint8_t choice = upper_case(key);
    if (choice != kEscKey && accepted_.find(static_cast<char>(choice)) == std::string_view::npos) return Edit::Editing;
    key_ = choice;
    return choice == kEscKey ? Edit::Escaped : Edit::Done;
}

Edit MenuChoiceEditor::feed(uint8_t key, Console& console) {
    static constexpr std::string_view kNames[] = {"FILES & BYTES", "FILES", "BYTES", "DISABLED"};
    if (key == kEscKey) return Edit::Escaped;
    if (key == kEnterKey) {
        value_ = 3;
    } else if (key >= '1' && key <= '4') {
        value_ = static_cast<uint16_t>(key - '0');
    } else {
        return Edit::Editing;
    }
    write_line(console, kNames[value_ - 1]);
    return Edit::Done;
}

Edit SmallNumberEditor::feed(uint8_t key, Console& console) {
    if (key == kEscKey) {
        escaped_ = true;
        return finish(console);
    }
    if (key == kEnterKey) return finish(console);
    if (key == kBackspaceKey) {
        if (count_ > 0) {
            value_ /= 10;
            rub_out_one(console);
            --count_;
        }
        return Edit::Editing;
    }
    if (!is_digit(key)) return Edit::Editing;
    if (count_ == 3) {
        beep(console);
        return Edit::Editing;
    }
    if (key == '0' && value_ == 0) return Edit::Editing;  // no leading zeros
    value_ = value_ * 10 + static_cast<unsigned>(key - '0');
    console.write(std::string(1, static_cast<char>(key)));
    ++count_;
    // The third digit of a number over 255 ends the entry at once.
    return count_ == 3 && value_ > 255 ? finish(console) : Edit::Editing;
}

Edit SmallNumberEditor::finish(Console& console) {
    if (value_ > 255) {
        beep(console);
        erase(console, 3);
        value_ = 0;
        count_ = 0;
        return Edit::Editing;
    }
    if (count_ == 0) value_ = 3;
    else erase(console, count_);
    write_line(console, std::to_string(value_));
    return escaped_ ? Edit::Escaped : Edit::Done;
}

Edit DigitStringEditor::feed(uint8_t key, Console& console) {
    if (key == kEscKey) {
        escaped_ = true;
        return finish(console);
    }
    if (key == kEnterKey) return finish(console);
    if (key == kBackspaceKey) {
        if (!digits_.empty()) {
            digits_.pop_back();
            rub_out_one(console);
        }
        return Edit::Editing;
    }
    if (!is_digit(key)) return Edit::Editing;
    if (digits_.size() == 10) {
        beep(console);
        return Edit::Editing;
    }
    if (key == '0' && digits_.empty()) return Edit::Editing;
    digits_ += static_cast<char>(key);
    console.write(std::string(1, static_cast<char>(key)));
    return Edit::Editing;
}

Edit DigitStringEditor::finish(Console& console) {
    double typed = 0;
    for (char digit : digits_) typed = typed * 10 + (digit - '0');
    if (typed > field_.maximum) {
        beep(console);
        erase(console, digits_.size());
        digits_.clear();
        return Edit::Editing;
    }
    if (digits_.empty()) value_ = field_.default_value;
    else value_ = typed;
    erase(console, digits_.size());
    write_line(console, shown_number(value_, field_.right_aligned));
    return escaped_ ? Edit::Escaped : Edit::Done;
}

Edit ShortTextEditor::feed(uint8_t key, Console& console) {
    const uint8_t c = upper_case(key);
    if (c == kEnterKey) {
        if (text_.empty()) text_.assign("NOR");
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
    if (c <= 30) return Edit::Editing;
    if (count_ == 3) {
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
