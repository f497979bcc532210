/*
 * Writes record text and host text in the encoding of the terminal, and measures or cuts text
 * already written. Record text is copied in words while it is plain ASCII, then byte by byte
 * through a table of UTF-8 glyphs or the code page 437 test. The string-building functions for
 * records all end in write_record_text, which trusts its caller for room. Measuring and cutting
 * need the same encoding the text was written in.
 */
#include "text/shown_text.h"

#include <array>
#include <bit>
#include <cstring>

#include "text/cp437.h"
#include "text/glyph_encoding.h"
#include "text/utf8.h"

namespace kestovan {

namespace {

struct Utf8Glyph {
    std::array<char, 3> bytes;
    uint8_t size;
};

// Every glyph of code page 437 is at most three bytes of UTF-8.
std::array<Utf8Glyph, 256> utf8_glyphs() {
    std::array<Utf8Glyph, 256> glyphs{};
    for (size_t byte = 0; byte < glyphs.size(); ++byte) {
        std::string text;
        append_utf8(text, cp437_to_unicode(static_cast<uint8_t>(byte)));
        glyphs[byte].size = static_cast<uint8_t>(text.size());
        text.copy(glyphs[byte].bytes.data(), text.size());
    }
    return glyphs;
}

// Filled before main runs, not at compile time: an initialiser of a global in another source file
// can't count on it, and would find sizes of 0 there.
const std::array<Utf8Glyph, 256> kUtf8Glyphs = utf8_glyphs();

bool is_control(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

constexpr char kNoGlyph = '?';

// Whether each byte of the word is 0x20..0x7E.
bool printable_ascii(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    // A byte below 0x20 borrows and gets its top bit set: 0x1F - 0x20 gives 0xFF, while 0x20 -
    // 0x20 gives 0. The borrow can mark the next byte wrongly, but only in a word that has failed
    // already, so the answer for the whole word stays exact.
    const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
    // The XOR turns DEL into 0, the one value below 0x80 whose top bit a subtraction of 1 sets.
    const uint64_t del = ((word ^ (kOnes * 0x7F)) - kOnes) & ~(word ^ (kOnes * 0x7F)) & kHigh;
    return ((word & kHigh) | below_space | del) == 0;
}

}  // namespace

char* write_record_text(char* at, std::span<const uint8_t> cp437, TextEncoding encoding) {
    // Eight bytes at a time while they are all printable ASCII, as most are.
    size_t i = 0;
    for (; i + 8 <= cp437.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, cp437.data() + i, 8);
        // From here on the span goes byte by byte, without a return to whole words.
        if (!printable_ascii(word)) break;
        std::memcpy(at, &word, 8);
        at += 8;
    }
    for (uint8_t byte : cp437.subspan(i)) {
        if (byte < 0x80 && !is_control(byte)) {
            *at++ = static_cast<char>(byte);
        } else if (encoding == TextEncoding::Cp437) {
            *at++ = shows_as_glyph_on_cp437_terminal(byte) ? static_cast<char>(byte) : kNoGlyph;
        } else {
            const Utf8Glyph& glyph = kUtf8Glyphs[byte];
            for (size_t k = 0; k < glyph.size; ++k) *at++ = glyph.bytes[k];
        }
    }
    return at;
}

void append_record_text(std::string& out, std::span<const uint8_t> cp437, TextEncoding encoding) {
    constexpr size_t kPiece = 128;
    // Room for the worst piece, 128 bytes at 3 each, or 384. Each piece also starts afresh with
    // whole words, so one accented letter slows at most its own piece.
    std::array<char, kPiece * kMostBytesAGlyph> shown;
    for (size_t start = 0; start < cp437.size(); start += kPiece) {
        const auto piece = cp437.subspan(start, std::min(kPiece, cp437.size() - start));
        out.append(shown.data(), write_record_text(shown.data(), piece, encoding));
    }
}

std::string record_text(std::string_view cp437, TextEncoding encoding) {
    std::string text;
    append_record_text(text, std::span(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size()), encoding);
    return text;
}

std::string host_text(std::string_view utf8, TextEncoding encoding) {
    return shown_as_on_screen(utf8, encoding == TextEncoding::Utf8);
}

// Every byte but the continuation bytes of UTF-8 (10xxxxxx) starts a character,
// counted eight bytes at a time.
size_t columns_of(std::string_view shown, TextEncoding encoding) {
    if (encoding == TextEncoding::Cp437) return shown.size();
    size_t continuations = 0;
    size_t i = 0;
    for (; i + 8 <= shown.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, shown.data() + i, 8);
        // The shift brings bit 6 of each byte under bit 7, so what stays is bit 7 set with bit 6
        // clear. Of "…" (E2 80 A6) the last two bytes count, which leaves one column.
        continuations += static_cast<size_t>(std::popcount(word & ~(word << 1) & 0x8080808080808080ULL));
    }
    for (; i < shown.size(); ++i) continuations += (shown[i] & 0xC0) == 0x80;
    return shown.size() - continuations;
}

std::string_view first_characters(std::string_view shown, size_t count, TextEncoding encoding) {
    if (encoding == TextEncoding::Cp437) return shown.substr(0, count);
    size_t end = 0;
    for (size_t seen = 0; end < shown.size(); ++end) {
        // Stops at the start of the character after the last one wanted, so that one keeps its
        // continuation bytes: 2 characters of "a…b" end at byte 4.
        if ((shown[end] & 0xC0) != 0x80 && seen++ == count) break;
    }
    return shown.substr(0, end);
}

std::string_view cut_mark(TextEncoding encoding) { return encoding == TextEncoding::Utf8 ? "…" : "\xAF"; }

}  // namespace kestovan
