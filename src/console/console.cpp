/*
 * Builds the shared console helpers on the virtual screen, key and sound calls, so they work on
 * whichever console is given. Warnings are broken into lines once by fit_warning, kept in
 * warnings_ and written through write_warning_lines, which restating and fitted lines use too.
 */
#include "console/console.h"

#include "text/cp437.h"

namespace kestovan {

uint8_t upper_case(uint8_t key) { return ascii_upper_case(key); }

std::optional<uint8_t> read_character_key(Console& console) {
    const uint8_t key = console.read_key();
    if (key != 0) return key;
    // Takes the scan code off the input; left there, the 72 of the up arrow would be read next as
    // the letter H.
    console.read_key();
    return std::nullopt;
}

void beep(Console& console) {
    console.tone(1000);
    console.delay(std::chrono::milliseconds(50));
    console.no_tone();
}

void Console::write_failure_line(std::string_view utf8) {
    write_host_text(utf8);
    write(kLineBreak);
}

void Console::write_warning_line(std::string_view utf8) { show_warning_lines(fit_warning(utf8)); }

void Console::show_warning_lines(const std::vector<std::string>& lines) {
    warnings_.push_back(lines);
    write_warning_lines(lines);
}

void Console::restate_warnings() {
    // Goes straight to write_warning_lines: show_warning_lines would append to warnings_ while
    // this loop walks it.
    for (const std::vector<std::string>& lines : warnings_) write_warning_lines(lines);
}

void Console::write_fitted_line(std::string_view utf8) { write_warning_lines(fit_warning(utf8)); }

void Console::write_warning_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        write_host_text(line);
        write(kLineBreak);
    }
}

std::vector<std::string> fit_warning(std::string_view utf8, size_t width) {
    std::vector<std::string> lines{{}};
    size_t columns = 0;     // of the last line
    size_t line_start = 0;  // its columns before its first word: none, or the indent
    // With width 10, "alpha beta gamma" gives "alpha beta", exactly 10 columns, then "  gamma".
    // Empty text gives one empty line.
    for (bool first = true;; first = false) {
        const size_t space = utf8.find(' ');
        const std::string_view word = utf8.substr(0, space);
        const size_t word_columns = host_text_to_cells(word).size();
        // The last condition keeps a line from being broken before it holds more than its indent.
        if (!first && columns + 1 + word_columns > width && columns > line_start) {
            lines.emplace_back(kWarningIndent);
            columns = line_start = kWarningIndent.size();
        } else if (!first) {
            lines.back() += ' ';
            ++columns;
        }
        lines.back() += word;
        columns += word_columns;
        if (space == std::string_view::npos) return lines;
        utf8.remove_prefix(space + 1);
    }
}

void write_line(Console& console, std::string_view cp437) {
    console.write(cp437);
    console.write(kLineBreak);
}

}  // namespace kestovan
