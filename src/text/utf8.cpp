/*
 * Encodes code points as UTF-8 and decodes it one byte at a time. The decoder keeps the bits
 * gathered so far and the length its lead byte promised; a length of 0 means the next byte starts
 * a character. Each way a sequence can end sets the length back to 0.
 */
#include "text/utf8.h"

namespace kestovan {

// The code point is not checked here. U+00E9 becomes C3 A9: the upper bits go in the lead, the low
// six in the byte after it.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// Indexed by the length of a sequence.
constexpr uint8_t kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
// The lowest code point that needs each length. E0 80 80 decodes to 0, below 0x800, and is refused
// as overlong.
constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};

// Meant for bytes that is_lead accepts; others would get a length too.
int sequence_length(uint8_t lead) { return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// Whether a sequence of `length` bytes that made `code_point` is a character: the shortest
// form, no surrogate, nothing past U+10FFFF.
bool is_character(char32_t code_point, int length) {
    const bool surrogate = code_point >= 0xD800 && code_point < 0xE000;
    return code_point >= kShortest[length] && code_point <= 0x10FFFF && !surrogate;
}

}  // namespace

Utf8Decoder::Step Utf8Decoder::feed(uint8_t byte) {
    if (length_ == 0) return start(byte);
    // The interrupting byte is not used up: a caller that wants it must feed it again.
    if ((byte & 0xC0) != 0x80) {
        length_ = 0;
        return Step::Interrupted;
    }
    code_point_ = (code_point_ << 6) | (byte & 0x3F);
    if (++seen_ < length_) return Step::Pending;
    const bool valid = is_character(code_point_, length_);
    length_ = 0;
    return valid ? Step::Character : Step::Invalid;
}

Utf8Decoder::Step Utf8Decoder::start(uint8_t byte) {
    if (byte < 0x80) {
        code_point_ = byte;
        return Step::Character;
    }
    if (!is_lead(byte)) return Step::NotALead;
    length_ = sequence_length(byte);
    code_point_ = byte & kLeadBits[length_];
    seen_ = 1;
    return Step::Pending;
}

}  // namespace kestovan
