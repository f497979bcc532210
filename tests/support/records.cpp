/*
 * Converts single records and splits and joins words by the plain rule, as a yardstick for the
 * converter.
 */
#include "support/records.h"

namespace kestovan::testing {

ZerovaUserRecord convert_user(const PcbUserRecord& source, const ConversionOptions& options) {
    ZerovaUserRecord out;
    RecordConverter(options).convert(source, out);
    return out;
}

// Each search starts one past p, so a space at the very start belongs to word 1: " AB  C" gives "
// AB" and "C".
std::string_view extract_word(std::string_view text, size_t k) {
    if (k == 0 || text.empty()) return {};
    size_t p = 0;
    for (size_t step = 1; step < k; ++step) {
        p = text.find(' ', p + 1);
        if (p == std::string_view::npos) return {};
        p = text.find_first_not_of(' ', p + 1);
        if (p == std::string_view::npos) return {};
    }
    size_t end = text.find(' ', p + 1);
    if (end == std::string_view::npos) end = text.size();
    return text.substr(p, end - p);
}

std::string join_words(std::string_view text, size_t capacity) {
    std::string result;
    for (size_t k = 1;; ++k) {
        const std::string_view word = extract_word(text, k);
        if (word.empty()) return result;
        // Cutting after the space too means a text can end in one: "AB CD" at capacity 3 gives "AB
        // ".
        if (!result.empty()) result = (result + ' ').substr(0, capacity);
        result = (result + std::string(word)).substr(0, capacity);
    }
}

}  // namespace kestovan::testing
