// A whole run of kestovan-list: arguments in, listing, check report or
// comparison on `out`, complaints on `err`, the exit status back.
// `terminal_width` is the width of the terminal standard output goes to, or
// nothing when it is not a terminal; `encoding` is the terminal's code page,
// which tables, CSV and messages are written in (JSON is always UTF-8).
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "listing/listing_output.h"
#include "listing/shown_text.h"

namespace kestovan {

inline constexpr int kListed = 0;         // listed, checked and clean, or compared and alike
inline constexpr int kProblemsFound = 1;  // --check found problems, --compare differences
inline constexpr int kUsageError = 2;     // bad arguments, unreadable or undecidable file, output not written

// What every line on standard error starts with.
inline constexpr std::string_view kProgram = "kestovan-list: ";

// `arguments` excludes the program name.
[[nodiscard]] int run_lister(std::span<const std::string> arguments, ListingSink& out, std::ostream& err,
                             std::optional<size_t> terminal_width, TextEncoding encoding = TextEncoding::Utf8);

}  // namespace kestovan
