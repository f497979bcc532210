// What the records unit is held to, stated the plain way: a whole record converted
// on its own, and the word rule by which a space-padded PCBoard text becomes a Zerova
// text, word by word, exactly as it reads. The converter's own path (one
// RecordConverter for a run, append_joined_words) gets the same results without
// building words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "records/conversion.h"

namespace kestovan::testing {

// The Zerova record for one PCBoard record, by a converter built for it alone.
ZerovaUserRecord convert_user(const PcbUserRecord& source, const ConversionOptions& options);

// Word k (from 1) of a space-padded text, or empty. Word 1 always starts at the
// first character, even a space; later words are runs of non-spaces.
std::string_view extract_word(std::string_view text, size_t k);

// The words of a text joined by single spaces, cut to `capacity` characters.
std::string join_words(std::string_view text, size_t capacity);

}  // namespace kestovan::testing
