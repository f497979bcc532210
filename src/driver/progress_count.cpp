#include "driver/progress_count.h"

#include <algorithm>

#include "driver/long_step.h"

namespace kestovan {

ProgressCount::ProgressCount(Console& console, std::optional<uint64_t> users_to_come)
    : console_(console), users_to_come_(users_to_come == 0 ? std::nullopt : users_to_come), started_(console.now()) {}

void ProgressCount::look(uint64_t converted) {
    since_look_ = 0;
    if (!shown_ && console_.now() - started_ < kLongStep) return;
    shown_ = true;
    show(converted);
}

void ProgressCount::finish(uint64_t converted) {
    if (shown_) show(converted);
}

std::string ProgressCount::text(uint64_t converted, std::optional<uint64_t> users_to_come) {
    std::string text = std::to_string(converted) + " users";
    // A file that grew while the run read it holds more than its size told.
    if (users_to_come) text += ", " + std::to_string(std::min<uint64_t>(100, converted * 100 / *users_to_come)) + "%";
    return text;
}

// Cut before the last column, as the handle is: a count that filled the row
// would wrap, and scroll the screen at every frame.
void ProgressCount::show(uint64_t converted) {
    const int room = console_.screen_columns() - kProgressCountColumn;
    if (room <= 0) return;
    const std::string shown = text(converted, users_to_come_);
    console_.goto_xy(kProgressCountColumn, console_.where_y());
    console_.set_text_colour(kLightBlue);
    console_.write_glyphs(std::string_view(shown).substr(0, static_cast<size_t>(room)));
}

}  // namespace kestovan
