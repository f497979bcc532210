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

#include "base/exit_status.h"
#include "output/listing_output.h"
#include "text/shown_text.h"

namespace kestovan {

// `arguments` excludes the program name.
[[nodiscard]] int run_lister(std::span<const std::string> arguments, ListingSink& out, std::ostream& err,
                             std::optional<size_t> terminal_width, TextEncoding encoding = TextEncoding::Utf8);

}  // namespace kestovan
