// The version both programs show for --version.
#pragma once

#include <string_view>

namespace kestovan {

inline constexpr std::string_view kVersion = "1.0";
inline constexpr std::string_view kVersionLine = "kestovan 1.0";
static_assert(kVersionLine.ends_with(kVersion));

}  // namespace kestovan
