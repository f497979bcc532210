/*
 * Turns characters into the bytes a stream takes, with append_glyph as the step that picks UTF-8
 * or code page 437 for one character. Screen text bound for a UTF-8 stream is copied whole;
 * otherwise a decoder cuts it into characters first. Host text is made into cells, and program
 * text is mapped byte by byte, before either reaches that same step.
 */
#include "text/glyph_encoding.h"

#include <cstdint>
#include <optional>

#include "text/cp437.h"
#include "text/utf8.h"

namespace kestovan {

void append_glyph(char32_t glyph, bool utf8, std::string& out) {
    if (utf8) {
        append_utf8(out, glyph);
        return;
    }
    const std::optional<uint8_t> byte = unicode_to_cp437(glyph);
    out += byte && shows_as_glyph_on_cp437_terminal(*byte) ? static_cast<char>(*byte) : '?';
}

std::string encode_for_stream(std::string_view utf8, bool utf8_stream) {
    if (utf8_stream) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    Utf8Decoder decoder;
    for (const char c : utf8) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == '\n' || c == '\b') {
            out += c;  // the stream's own line breaks and rub-outs
            // A sequence left half read at the break is dropped, so its bits can't run into the
            // character that follows.
            decoder.reset();
            continue;
        }
        const Utf8Decoder::Step step = decoder.feed(byte);
        if (step == Utf8Decoder::Step::Character) append_glyph(decoder.code_point(), false, out);
        else if (step != Utf8Decoder::Step::Pending)
            out += '?';
    }
    return out;
}

std::string shown_as_on_screen(std::string_view utf8, bool utf8_stream) {
    std::string shown;
    for (char32_t c : host_text_to_cells(utf8)) append_glyph(c, utf8_stream, shown);
    return shown;
}

std::string program_text_for_stream(std::string_view cp437, bool utf8_stream) {
    std::string text;
    for (const char c : cp437) {
        if (c == '\r') continue;
        if (c == '\n') text += '\n';
        else
            append_glyph(cp437_to_unicode(static_cast<uint8_t>(c)), utf8_stream, text);
    }
    return text;
}

}  // namespace kestovan
