#include "console/console.h"

#include "console/cp437.h"

namespace kestovan {

void ModelledConsole::write(std::string_view cp437) {
    for (char c : cp437) {
        switch (c) {
            case '\b': screen_.backspace(); break;
            case '\r': screen_.carriage_return(); break;
            case '\n': screen_.line_feed(); break;
            default: screen_.put(cp437_to_unicode(static_cast<uint8_t>(c)));
        }
    }
}

void ModelledConsole::write_glyphs(std::string_view cp437) {
    for (char c : cp437) screen_.put(cp437_to_unicode(static_cast<uint8_t>(c)));
}

void ModelledConsole::write_host_text(std::string_view utf8) {
    for (char32_t c : host_text_to_cells(utf8)) screen_.put(c);
}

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

void write_line(Console& console, std::string_view cp437) {
    console.write(cp437);
    console.write(kLineBreak);
}

}  // namespace kestovan
