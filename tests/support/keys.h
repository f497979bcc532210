// Keys a test types at a run, named once so every test means the same by them.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestovan::testing {

inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kBackspace = "\b";

// Enter at each of the 21 questions a run asks when the ACP name comes from the
// security level: every option keeps its default.
inline constexpr std::string_view kAllDefaultAnswers = "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r";
inline constexpr size_t kDefaultQuestionCount = kAllDefaultAnswers.size();

// Any key but Esc at the start confirmation starts the conversion.
inline constexpr std::string_view kStartKey = " ";

}  // namespace kestovan::testing
