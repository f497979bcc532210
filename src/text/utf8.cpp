/*
 * Writes code points as UTF-8 and reads them back a byte at a time. The decoder keeps the
 * sequence's length, the bytes seen and the bits gathered between calls; length 0 means that the
 * next byte starts a character. A finished, failed or interrupted sequence sets it back to 0, so
 * feeding can go on without a reset.
 */
#include "text/utf8.h"

namespace kestovan {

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

Utf8Decoder::Step Utf8Decoder::feed(uint8_t byte) {
    if (length_ == 0) {
        if (byte < 0x80) {
            code_point_ = byte;
            return Step::Character;
        }
        if (!is_lead(byte)) return Step::NotALead;
        length_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        code_point_ = byte & (byte < 0xE0 ? 0x1F : byte < 0xF0 ? 0x0F : 0x07);
        seen_ = 1;
        return Step::Pending;
    }
    if ((byte & 0xC0) != 0x80) {
        length_ = 0;
        return Step::Interrupted;
    }
    code_point_ = (code_point_ << 6) | (byte & 0x3F);
    if (++seen_ < length_) return Step::Pending;
    // The least code point that needs each length, indexed by length. E0 80 80 gathers 0, under
    // the 0x800 of three bytes, and is Invalid; E2 86 90 gathers 0x2190 and passes.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = code_point_ >= kMinimum[length_] && code_point_ <= 0x10FFFF &&
                       !(code_point_ >= 0xD800 && code_point_ < 0xE000);
    length_ = 0;
    return valid ? Step::Character : Step::Invalid;
}

}  // namespace kestovan
