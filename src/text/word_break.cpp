/*
 * Breaks text greedily at single spaces, measuring words in screen columns and not in bytes.
 */
#include "text/word_break.h"

#include "text/cp437.h"

namespace kestovan {

std::vector<std::string> break_at_words(std::string_view utf8, size_t width, std::string_view indent) {
    std::vector<std::string> lines{{}};
    size_t columns = 0;     // of the last line
    size_t line_start = 0;  // its columns before its first word: none, or the indent
    for (bool first = true;; first = false) {
        const size_t space = utf8.find(' ');
        const std::string_view word = utf8.substr(0, space);
        const size_t word_columns = host_text_to_cells(word).size();
        // With width 10, "hello world" needs 5 + 1 + 5 = 11 columns and breaks. The last condition
        // demands a word already on the line, so an overlong word never leaves a line with nothing
        // but its indent.
        if (!first && columns + 1 + word_columns > width && columns > line_start) {
            lines.emplace_back(indent);
            columns = line_start = indent.size();
        } else if (!first) {
            lines.back() += ' ';
            ++columns;
        }
        lines.back() += word;
        columns += word_columns;
        if (space == std::string_view::npos) return lines;
        // Only one space is removed, so a double space yields an empty word and survives within a
        // line.
        utf8.remove_prefix(space + 1);
    }
}

}  // namespace kestovan
