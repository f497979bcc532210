// The conversion of whole records as tests want it, and the text normalisation
// exactly as the board's rule reads, word after word: what the converter's
// output is checked against.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "records/conversion.h"

namespace kestovan::testing {

ZerovaUserRecord convert_user(const PcbUserRecord& source, const ConversionOptions& options);

// Word k (from 1) of a space-padded text, or empty. Word 1 always starts at the
// first character, even a space; later words are runs of non-spaces.
std::string_view extract_word(std::string_view text, size_t k);

// The words of a text joined by single spaces, cut to `capacity` characters.
std::string join_words(std::string_view text, size_t capacity);

}  // namespace kestovan::testing
