// A whole run of kestovan-list: arguments in, listing or check report on `out`,
// complaints on `err`, the exit status back. `terminal_width` is the width of
// the terminal standard output goes to, or nothing when it is not a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace kestovan {

inline constexpr int kListed = 0;         // listed, or checked and clean
inline constexpr int kProblemsFound = 1;  // --check found problems
inline constexpr int kUsageError = 2;     // bad arguments, unreadable or undecidable file

// `arguments` excludes the program name.
[[nodiscard]] int run_lister(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
                             std::optional<size_t> terminal_width);

}  // namespace kestovan
