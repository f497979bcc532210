// The bytes a stream gets for the characters on the screen: UTF-8, or where the
// terminal or the locale speaks code page 437, that code page's bytes. Either
// way a glyph never turns into a command: in code page 437 the glyphs of
// control bytes, and characters the code page lacks, are written as '?'.
#pragma once

#include <string>
#include <string_view>

namespace kestovan {

void append_glyph(char32_t glyph, bool utf8, std::string& out);
// Text as the screen model gives it (UTF-8, each character a cell), for the stream.
std::string encode_for_stream(std::string_view utf8, bool utf8_stream);
// Host text as the screen shows it: a control byte in a path or a value is a
// visible glyph, never a command to the terminal that reads the stream.
std::string shown_as_on_screen(std::string_view utf8, bool utf8_stream);
// Program text (code page 437, lines ending in CR LF) as plain text: each byte
// its glyph, a line ending in one line feed.
std::string program_text_for_stream(std::string_view cp437, bool utf8_stream);

}  // namespace kestovan
