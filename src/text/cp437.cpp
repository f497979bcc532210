/*
 * Converts between code page 437, Unicode code points and UTF-8. One table of 256 glyphs serves
 * the way out, and a sorted table built from it at compile time serves the way back, so a change
 * to the glyphs carries over to both. Host text takes another path: it runs through the UTF-8
 * decoder and comes out as one code point for each column, with replacements for what cannot be
 * shown that way.
 */
#include "text/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kestovan {

// Sixteen glyphs a row, as the code page is charted.
// clang-format off
constexpr std::array<char32_t, 256> kCp437Glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

namespace {

// Code point -> byte for every byte but the two blanks of 0x00 and 0x20, sorted
// by code point for a binary search.
using ReverseTable = std::array<std::pair<char32_t, uint8_t>, 254>;

// Bytes 1 to 255 without 0x20 make 254 entries, which fill the array exactly. Pairs compare by
// code point first, the order that the binary search in unicode_to_cp437 relies on.
constexpr ReverseTable make_reverse_table() {
    ReverseTable table{};
    size_t n = 0;
    for (size_t byte = 1; byte < 256; ++byte) {
        // 0x00 and 0x20 share the glyph U+0020, so neither is listed and unicode_to_cp437 answers
        // a space by itself.
        if (byte == 0x20) continue;
        table[n++] = {kCp437Glyphs[byte], static_cast<uint8_t>(byte)};
    }
    std::sort(table.begin(), table.end());
    return table;
}

// Being constexpr, the table is ready before any code runs, whatever the order in which other
// globals are set up.
constexpr ReverseTable kReverse = make_reverse_table();

// Characters a terminal draws one column wide without fuss: Latin, Greek,
// Cyrillic and the symbols code page 437 itself uses.
bool one_column_wide(char32_t c) {
    // The ranges step around DEL and the C1 controls (0x7F to 0x9F) and the combining marks at
    // 0x300 to 0x36F and 0x483 to 0x489, which take no column of their own. What lies outside them
    // passes only if code page 437 has it, as U+2588 does.
    if (c >= 0x20 && c < 0x7F) return true;
    if (c >= 0xA0 && c < 0x300) return true;
    if (c >= 0x370 && c < 0x483) return true;
    if (c >= 0x48A && c < 0x530) return true;
    return unicode_to_cp437(c).has_value();
}

}  // namespace

// The probe carries byte 0, lower than any byte in the table, so lower_bound lands on the entry
// for the code point itself if there is one. U+2588 gives 0xDB.
std::optional<uint8_t> unicode_to_cp437(char32_t code_point) {
    if (code_point == U' ') return 0x20;
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(), std::pair<char32_t, uint8_t>{code_point, 0});
    if (it == kReverse.end() || it->first != code_point) return std::nullopt;
    return it->second;
}

std::u32string host_text_to_cells(std::string_view utf8) {
    std::u32string cells;
    Utf8Decoder decoder;
    size_t start = 0;  // of the character being read
    for (size_t i = 0; i < utf8.size(); ++i) {
        const Utf8Decoder::Step step = decoder.feed(static_cast<uint8_t>(utf8[i]));
        // A sequence still pending at the last byte does not wait for more: it falls through and
        // is treated as broken.
        if (step == Utf8Decoder::Step::Pending && i + 1 < utf8.size()) continue;
        // For the bytes E2 82 41, the 'A' interrupts the sequence begun at E2. That gives one
        // U+FFFD and a return to 82, which can start nothing and gives a second, and then 'A' is
        // read as itself.
        if (step != Utf8Decoder::Step::Character) {
            // Not UTF-8 from `start` on: one replacement for its first byte, then try again after it.
            cells += U'\uFFFD';
            decoder.reset();
            i = start;
            start = i + 1;
            continue;
        }
        start = i + 1;
        const char32_t c = decoder.code_point();
        // Control pictures lie in the order of the controls from U+2400 on: ESC, 0x1B, becomes
        // U+241B.
        if (c < 0x20) cells += static_cast<char32_t>(0x2400 + c);
        else if (c == 0x7F)
            cells += U'\u2421';
        else
            cells += one_column_wide(c) ? c : U'?';
    }
    return cells;
}

std::string cp437_glyphs_to_utf8(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (uint8_t byte : bytes) append_utf8(text, cp437_to_unicode(byte));
    return text;
}

// The bytes are read as unsigned, so that those from 0x80 up index the upper half of the glyph
// table.
std::string cp437_glyphs_to_utf8(std::string_view bytes) {
    return cp437_glyphs_to_utf8(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Only the mark is code page 437 and needs converting; the tail is appended as it comes.
std::string status_line(std::string_view utf8_tail) {
    return cp437_glyphs_to_utf8(kStatusMark) + std::string(utf8_tail);
}

// Case and the separators '-', '_' and space are dropped before comparing, so "cp-437" and "CP437"
// are the same name. Folding by hand keeps the result independent of the locale.
bool codeset_is_cp437(std::string_view codeset) {
    std::string name;
    for (char c : codeset) {
        if (c == '-' || c == '_' || c == ' ') continue;
        name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return name == "IBM437" || name == "CP437" || name == "437" || name == "CSPC8CODEPAGE437";
}

}  // namespace kestovan
