// Answers typed the long way round, for the tests of the plain text: the ACP
// name typed ABC, two Backspaces, Enter; the menu set typed 999 (refused and
// erased), then 5 and Enter. Sent in three parts, so the keys typed ahead of
// each of the two questions stand on its row when the program first waits there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace kestovan::testing {

inline constexpr std::string_view kKeysToTheAcpName = "\r\r\rNABC";
inline constexpr std::string_view kKeysToTheMenuSet = "\b\b\r\r\r\r\r999";
// 5 and Enter, Enter at each question left, and the start key.
inline const std::string kKeysToTheEnd = "\r5\r" + std::string(12, '\r') + " ";

// The plain text holds each corrected row as it was stored, and none of the keys
// on the way; `stored` holds the users `names` converted with those answers.
void expect_the_corrected_answers(const std::string& plain, const Bytes& stored, const std::vector<std::string>& names);

}  // namespace kestovan::testing
