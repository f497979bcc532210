// The rule by which a space-padded PCBoard text becomes a Zerova text, word by
// word, exactly as it reads. The converter's own path gets the same result
// without building words; this is the rule it is held to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestovan {

// Word k (from 1) of a space-padded text, or empty. Word 1 always starts at the
// first character, even a space; later words are runs of non-spaces.
std::string_view extract_word(std::string_view text, size_t k);

// The words of a text joined by single spaces, cut to `capacity` characters.
std::string join_words(std::string_view text, size_t capacity);

}  // namespace kestovan
