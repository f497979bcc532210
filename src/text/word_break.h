// Host text (UTF-8) broken into lines at words, for lines that must fit the
// screen: each character is one column, as host_text_to_cells shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestovan {

// Broken at a space where the next word would pass `width` columns, every line
// after the first starting with `indent`; a word longer than a line is never cut.
std::vector<std::string> break_at_words(std::string_view utf8, size_t width, std::string_view indent);

}  // namespace kestovan
