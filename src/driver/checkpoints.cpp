#include "driver/checkpoints.h"

namespace kestovan {

void confirm_start(Console& console, bool& aborted) {
    console.set_text_colour(kWhite);
    console.write("Press a key to start the conversion, press ESC to abort now");
    const std::optional<uint8_t> key = read_character_key(console);
    console.write(kLineBreak);
    console.write(kLineBreak);
    if (key == kEscKey) {
        aborted = true;
        write_line(console, "\xFE aborted");
    }
}

void check_keyboard(Console& console, bool& aborted) {
    while (!aborted && console.key_pressed()) {
        if (read_character_key(console) != kEscKey) continue;
        aborted = true;
        // Still in the progress colour, under the last name shown.
        if (console.where_x() != 1) console.write(kLineBreak);
        write_line(console, "\xFE aborted");
    }
}

}  // namespace kestovan
