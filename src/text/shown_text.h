// Text as the lister writes it: the terminal's code page, UTF-8 or code page
// 437, and never a byte that a terminal would take as a command. A record's
// control bytes (C0 and DEL) show as their code page 437 pictures in UTF-8 and
// as '?' in code page 437, which has no second byte for them; a path's controls
// show as control pictures or '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestovan {

enum class TextEncoding { Utf8, Cp437 };

// Appends code page 437 text from a record.
void append_record_text(std::string& out, std::span<const uint8_t> cp437, TextEncoding encoding);
// The same written at `at`, which has room for kMostBytesAGlyph bytes a byte of
// the text; returns the end of what was written.
inline constexpr size_t kMostBytesAGlyph = 3;
[[nodiscard]] char* write_record_text(char* at, std::span<const uint8_t> cp437, TextEncoding encoding);
[[nodiscard]] std::string record_text(std::string_view cp437, TextEncoding encoding);

// Host text (UTF-8, as paths and messages arrive), one column per character.
[[nodiscard]] std::string host_text(std::string_view utf8, TextEncoding encoding);

// How many columns shown text takes: one per character.
[[nodiscard]] size_t columns_of(std::string_view shown, TextEncoding encoding);
// The first `count` characters of shown text.
[[nodiscard]] std::string_view first_characters(std::string_view shown, size_t count, TextEncoding encoding);

// What ends a cut cell or a heading whose columns gave way: "…", or '»' in
// code page 437, which has no ellipsis.
[[nodiscard]] std::string_view cut_mark(TextEncoding encoding);

}  // namespace kestovan
