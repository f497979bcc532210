/*
 * Builds the console's line output, warnings and key helpers on the virtual screen, keyboard and
 * speaker calls. Warnings are fitted to the width once and kept in that form, so that they can be
 * shown again later.
 */
#include "console/console.h"

#include "text/cp437.h"

namespace kestovan {

uint8_t upper_case(uint8_t key) { return ascii_upper_case(key); }

std::optional<uint8_t> read_character_key(Console& console) {
    const uint8_t key = console.read_key();
    if (key != 0) return key;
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
    // this loop walks it, which can invalidate the iteration and would store each warning twice.
    for (const std::vector<std::string>& lines : warnings_) write_warning_lines(lines);
}

void Console::write_fitted_line(std::string_view utf8) { write_warning_lines(fit_warning(utf8)); }

void Console::write_warning_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        write_host_text(line);
        write(kLineBreak);
    }
}

void write_line(Console& console, std::string_view cp437) {
    console.write(cp437);
    console.write(kLineBreak);
}

}  // namespace kestovan
