/*
 * Decodes text as UTF-8 and reports the first character or broken sequence a terminal could act
 * on.
 */
#include "support/terminal_controls.h"

#include <cstdint>

#include "text/utf8.h"

namespace kestovan::testing {

std::string first_terminal_control(std::string_view text) {
    Utf8Decoder decoder;
    Utf8Decoder::Step step = Utf8Decoder::Step::Character;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        step = decoder.feed(byte);
        if (step == Utf8Decoder::Step::Pending) continue;
        const char32_t c = decoder.code_point();
        // The position is that of the byte that completed the character, so U+009B, sent as C2 9B,
        // is reported at its second byte, as byte 155.
        if (step != Utf8Decoder::Step::Character || (c < 0x20 && c != '\n') || (c >= 0x7F && c < 0xA0))
            return "byte " + std::to_string(byte) + " at " + std::to_string(i);
    }
    return step == Utf8Decoder::Step::Pending ? "a cut sequence at the end" : "";
}

}  // namespace kestovan::testing
