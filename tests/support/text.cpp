/*
 * Splits captured output into lines and counts its characters, working on bytes without checking
 * that they are valid UTF-8.
 */
#include "support/text.h"

#include <sstream>

namespace kestovan::testing {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

size_t character_count(const std::string& utf8) {
    size_t n = 0;
    // Continuation bytes (10xxxxxx) add nothing, so é, stored as C3 A9, counts once.
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace kestovan::testing
