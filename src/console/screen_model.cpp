#include "console/screen_model.h"

#include <algorithm>

#include "console/cp437.h"

namespace kestovan {

int usable_columns(int columns) { return columns >= 1 && columns <= kMaxColumns ? columns : kDefaultColumns; }
int usable_rows(int rows) { return rows >= 1 && rows <= kMaxRows ? rows : kDefaultRows; }

ScreenModel::ScreenModel(int columns, int rows)
    : columns_(usable_columns(columns)), rows_(usable_rows(rows)), cells_(static_cast<size_t>(columns_ * rows_)) {}

void ScreenModel::clear() {
    if (journal_changes_) {
        std::vector<Cell> before;
        if (!changes_.empty()) before = cells_;
        changes_.push_back({ScreenChange::Kind::Clear, std::move(before), x_, cursor_visible_, fg_, bg_});
    }
    std::fill(cells_.begin(), cells_.end(), Cell{U' ', fg_, bg_});
    x_ = 1;
    y_ = 1;
}

void ScreenModel::put(char32_t glyph) {
    cells_[index(x_, y_)] = Cell{glyph, fg_, bg_};
    if (++x_ > columns_) {
        x_ = 1;
        line_feed();
    }
}

void ScreenModel::put_cp437(std::string_view bytes) {
    const uint8_t fg = fg_, bg = bg_;  // held apart, so writing cells can't be taken to change them
    while (!bytes.empty()) {
        const size_t room = static_cast<size_t>(columns_ - x_ + 1);
        const size_t n = std::min(room, bytes.size());
        Cell* cell = &cells_[index(x_, y_)];
        for (size_t i = 0; i < n; ++i) cell[i] = Cell{cp437_to_unicode(static_cast<uint8_t>(bytes[i])), fg, bg};
        bytes.remove_prefix(n);
        x_ += static_cast<int>(n);
        if (x_ > columns_) {
            x_ = 1;
            line_feed();
        }
    }
}

void ScreenModel::backspace() {
    if (x_ > 1) --x_;
}

void ScreenModel::carriage_return() { x_ = 1; }

void ScreenModel::line_feed() {
    if (journal_rows_) finished_rows_.push_back(row_text(y_));
    if (y_ < rows_) ++y_;
    else scroll_up();
}

void ScreenModel::scroll_up() {
    if (journal_changes_) {
        changes_.push_back({ScreenChange::Kind::Scroll, std::vector<Cell>(cells_.begin(), cells_.begin() + columns_), x_,
                            cursor_visible_, fg_, bg_});
    }
    std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
    std::fill(cells_.end() - columns_, cells_.end(), Cell{U' ', fg_, bg_});
    ++scrolls_;
}

void ScreenModel::move_to(int x, int y) {
    if (x < 1 || x > columns_ || y < 1 || y > rows_) return;
    x_ = x;
    y_ = y;
}

void ScreenModel::resize(int columns, int rows) {
    columns = usable_columns(columns);
    rows = usable_rows(rows);
    changes_.clear();
    // Rows above the cursor give way first, so the line being worked on stays.
    const int dropped = std::max(0, y_ - rows);
    std::vector<Cell> cells(static_cast<size_t>(columns * rows), Cell{U' ', 7, bg_});
    for (int y = 1; y <= rows && y + dropped <= rows_; ++y)
        for (int x = 1; x <= std::min(columns, columns_); ++x)
            cells[static_cast<size_t>((y - 1) * columns + (x - 1))] = at(x, y + dropped);
    cells_ = std::move(cells);
    columns_ = columns;
    rows_ = rows;
    y_ -= dropped;
    x_ = std::min(x_, columns_);
}

std::string ScreenModel::text_at(int x, int y, int length) const {
    std::string text;
    for (int column = x; column < x + length && column <= columns_; ++column) append_utf8(text, at(column, y).ch);
    return text;
}

std::string ScreenModel::row_text(int y) const {
    int last = columns_;
    while (last >= 1 && at(last, y).ch == U' ') --last;
    return text_at(1, y, last);
}

}  // namespace kestovan
