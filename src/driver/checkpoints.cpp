#include "driver/checkpoints.h"

#include "text/cp437.h"

namespace kestovan {

void report_abandoned(Console& console) { write_line(console, std::string(kStatusMark) + "aborted"); }

StageStatus confirm_start(Console& console, bool without_waiting) {
    console.set_text_colour(kWhite);
    console.write("Press a key to start the conversion, press ESC to abort now");
    const std::optional<uint8_t> key = without_waiting ? std::optional<uint8_t>(kEnterKey)
                                                       : read_character_key(console);
    console.write(kLineBreak);
    console.write(kLineBreak);
    if (key != kEscKey) return {};
    report_abandoned(console);
    return abandoned();
}

bool escape_pressed(Console& console) {
    while (console.key_pressed()) {
        // Keys ahead of Esc are dropped, and those behind it stay unread.
        if (read_character_key(console) != kEscKey) continue;
        // Still in the progress colour, under the last name shown.
        if (console.where_x() != 1) console.write(kLineBreak);
        report_abandoned(console);
        return true;
    }
    return false;
}

bool escape_pressed_meanwhile(Console& console) { return console.keys_pressed_meanwhile() && escape_pressed(console); }

Ending abandoned_by_signal(Console& console) {
    if (console.where_x() != 1) console.write(kLineBreak);
    report_abandoned(console);
    return abandoned();
}

bool signal_arrived_meanwhile(Console& console) {
    [[maybe_unused]] const bool pressed = console.keys_pressed_meanwhile();  // a signal comes in with the keys
    if (console.interrupting_signal() == 0) return false;
    [[maybe_unused]] const Ending ending = abandoned_by_signal(console);
    return true;
}

}  // namespace kestovan
