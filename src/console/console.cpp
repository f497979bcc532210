#include "console/console.h"

namespace kestovan {

uint8_t upper_case(uint8_t key) { return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - 32) : key; }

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

void Console::write_warning_line(std::string_view utf8) {
    write_host_text(utf8);
    write(kLineBreak);
}

void write_line(Console& console, std::string_view cp437) {
    console.write(cp437);
    console.write(kLineBreak);
}

}  // namespace kestovan
