// Code page 437, the character set of every text in the users files and on the
// PC screen, and its meeting with UTF-8 terminals.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace kestovan {

extern const std::array<char32_t, 256> kCp437Glyphs;

// a..z as A..Z, every other byte as it is: the letters a login and the status
// lines fold (code page 437's own letters keep their case).
constexpr uint8_t ascii_upper_case(uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}

// "■ ", the mark and space every status line begins with, in code page 437.
inline constexpr std::string_view kStatusMark = "\xFE ";

// The glyph a PC screen shows for a byte; control bytes have glyphs too (0x1B is '←').
inline char32_t cp437_to_unicode(uint8_t byte) { return kCp437Glyphs[byte]; }

// Whether a terminal that speaks code page 437 shows the byte as its glyph:
// not a C0 control, not DEL, not 0x9B (the cent sign, which an 8-bit terminal
// takes as CSI, the start of a command).
constexpr bool shows_as_glyph_on_cp437_terminal(uint8_t byte) { return byte >= 0x20 && byte != 0x7F && byte != 0x9B; }

// The byte that shows a character, if code page 437 has it.
std::optional<uint8_t> unicode_to_cp437(char32_t code_point);

// Code page 437 bytes as UTF-8, every byte its glyph (control bytes too), so the
// text can never act as a command on a terminal.
std::string cp437_glyphs_to_utf8(std::span<const uint8_t> bytes);
std::string cp437_glyphs_to_utf8(std::string_view bytes);

// "■ <tail>" in UTF-8, for status lines that carry host text (a path, an option).
std::string status_line(std::string_view utf8_tail);

// Decodes host text (UTF-8, as paths arrive on the command line) into code
// points one column wide each: controls become their control pictures, bytes
// that are not UTF-8 become U+FFFD, and characters a terminal might draw wider
// or narrower than one column become '?'.
std::u32string host_text_to_cells(std::string_view utf8);

// Whether a locale's character set (nl_langinfo(CODESET)) is code page 437, so
// its terminal shows those bytes as they are.
bool codeset_is_cp437(std::string_view codeset);

}  // namespace kestovan
