// Reading what a program wrote: its lines, and how many characters a line shows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestovan::testing {

// The lines of a text, each without its line end (LF, or CR LF as CSV and
// terminals have it); a last line without one counts too.
std::vector<std::string> lines_of(const std::string& text);

// The characters of a UTF-8 text, each a column on a terminal for the glyphs of
// code page 437.
size_t character_count(const std::string& utf8);

}  // namespace kestovan::testing
