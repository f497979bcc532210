#include "console/console.h"

#include "text/cp437.h"

namespace kestovan {

namespace {

size_t find_cursor_control(std::string_view cp437) {
    for (size_t i = 0; i < cp437.size(); ++i) {
        const char c = cp437[i];
        if (c == '\b' || c == '\r' || c == '\n') return i;
    }
    return std::string_view::npos;
}

}  // namespace

void ModelledConsole::write(std::string_view cp437) { write_text_to(screen_, cp437); }

void ModelledConsole::write_text_to(ScreenModel& screen, std::string_view cp437) {
    while (!cp437.empty()) {
        const size_t control = find_cursor_control(cp437);
        screen.put_cp437(cp437.substr(0, control));
        if (control == std::string_view::npos) return;
        switch (cp437[control]) {
            case '\b': screen.backspace(); break;
            case '\r': screen.carriage_return(); break;
            default: screen.line_feed();
        }
        cp437.remove_prefix(control + 1);
    }
}

void ModelledConsole::write_glyphs(std::string_view cp437) { screen_.put_cp437(cp437); }

void ModelledConsole::write_host_text(std::string_view utf8) { write_host_text_to(screen_, utf8); }

void ModelledConsole::write_host_text_to(ScreenModel& screen, std::string_view utf8) {
    for (char32_t c : host_text_to_cells(utf8)) screen.put(c);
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
