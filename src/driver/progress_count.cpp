#include "driver/progress_count.h"

#include <algorithm>
#include <vector>

#include "driver/long_step.h"

namespace kestovan {
namespace {

constexpr int kHandleFieldEnd = kProgressColumn + static_cast<int>(kProgressWidth) - 1;

// The count's forms, the fullest first: "1234 users, 41%", "1234, 41%", "41%";
// without a percent "1234 users", "1234".
std::vector<std::string> forms(uint64_t converted, std::optional<uint64_t> users_to_come) {
    const std::string count = std::to_string(converted);
    if (!users_to_come) return {count + " users", count};
    // A file that grew while the run read it holds more than its size told.
    const std::string percent = std::to_string(std::min<uint64_t>(100, converted * 100 / *users_to_come)) + "%";
    return {count + " users, " + percent, count + ", " + percent, percent};
}

bool stands_over_handle(const ProgressCount::Placed& placed) { return placed.column <= kHandleFieldEnd; }

}  // namespace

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
    return forms(converted, users_to_come).front();
}

std::optional<ProgressCount::Placed> ProgressCount::place(uint64_t converted, std::optional<uint64_t> users_to_come,
                                                          int columns) {
    const std::vector<std::string> shown = forms(converted, users_to_come);
    const int last = columns - 1;
    const auto width = [](const std::string& text) { return static_cast<int>(text.size()); };
    if (kProgressCountColumn + width(shown.front()) - 1 <= last) return Placed{shown.front(), kProgressCountColumn};
    // At the end of the row, a blank between it and what it leaves of the handle.
    const int room = last - kProgressColumn + 1;
    for (const std::string& form : shown)
        if (width(form) + 1 + static_cast<int>(kLeastHandleShown) <= room)
            return Placed{" " + form, last - width(form)};
    // Too narrow for that: the shortest, over all of the handle, after a blank where there is room.
    const std::string& shortest = shown.back();
    if (width(shortest) + 1 <= room) return Placed{" " + shortest, last - width(shortest)};
    if (width(shortest) <= room) return Placed{shortest, last - width(shortest) + 1};
    return std::nullopt;
}

void ProgressCount::keep_in_sight(uint64_t converted) {
    if (console_.screen_columns() != columns_) show(converted);
    else if (placed_ && stands_over_handle(*placed_))
        draw(*placed_);
}

// A count that moved (the window was resized, or its form changed) leaves
// blanks where it stood, up to the row's last column but one: after a resize
// the row was cut there.
void ProgressCount::show(uint64_t converted) {
    columns_ = console_.screen_columns();
    const std::optional<Placed> placed = place(converted, users_to_come_, columns_);
    const int last = columns_ - 1;
    if (placed_ && placed_->column <= last && (!placed || placed->column != placed_->column)) {
        const int end = std::min(last, placed_->column + static_cast<int>(placed_->text.size()) - 1);
        draw({std::string(static_cast<size_t>(end - placed_->column + 1), ' '), placed_->column});
    }
    placed_ = placed;
    if (placed_) draw(*placed_);
}

void ProgressCount::draw(const Placed& placed) {
    console_.goto_xy(placed.column, console_.where_y());
    console_.set_text_colour(kLightBlue);
    console_.write_glyphs(placed.text);
}

}  // namespace kestovan
