/*
 * Keeps a text screen as one flat array of cells, row after row, with a wrap flag per row and a
 * cursor counted from 1. Text that fills a row goes through wrap to line_feed and, on the last
 * row, to scroll_up, so flags and journals are kept up along one path. A resize joins the rows
 * kept above and the rows on the screen into lines, wraps these at the new width, and splits the
 * result between the two stores again. Journal entries are made before the cells they describe
 * change.
 */
#include "console/screen_model.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "text/cp437.h"

namespace kestovan {

namespace {

constexpr size_t kNoCursor = static_cast<size_t>(-1);

// A line of text as it was written, before any wrap.
struct Line {
    std::vector<Cell> cells;
    size_t cursor = kNoCursor;  // where the cursor stands in it, on the cursor's line
};

// Rows and cursor count from 0 here, unlike the model's own x and y.
struct Reflowed {
    std::vector<ScreenRow> rows;
    size_t cursor_row = 0;
    size_t cursor_column = 0;
};

// Blanks at the end of a line are no text, but those the cursor has passed stay.
void trim_blanks(Line& line, const Cell& blank) {
    // The cursor's offset is also the count of cells before it: at offset 5, cells 0 to 4 stay
    // even when blank.
    const size_t keep = line.cursor == kNoCursor ? 0 : line.cursor;
    // The foreground is not compared, since a space doesn't show it; a space on another background
    // is kept as visible.
    while (line.cells.size() > keep && line.cells.back().ch == U' ' && line.cells.back().bg == blank.bg)
        line.cells.pop_back();
}

// Rows that wrapped into the next are joined into their lines again; blank
// lines after the cursor's line are none.
std::vector<Line> join_lines(const std::vector<ScreenRow>& rows, size_t cursor_row, size_t cursor_column,
                             const Cell& blank) {
    std::vector<Line> lines;
    Line line;
    size_t cursor_line = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r == cursor_row) {
            // Taken before this row's cells are added, so it is an offset into the whole line:
            // after one wrapped row of 80, column 5 gives 85.
            line.cursor = line.cells.size() + cursor_column;
            cursor_line = lines.size();
        }
        line.cells.insert(line.cells.end(), rows[r].cells.begin(), rows[r].cells.end());
        // The last row closes its line even when flagged as wrapped, or that line would never be
        // added.
        if (rows[r].wrapped && r + 1 < rows.size()) continue;
        trim_blanks(line, blank);
        lines.push_back(std::move(line));
        line = Line{};
    }
    while (lines.size() > cursor_line + 1 && lines.back().cells.empty()) lines.pop_back();
    return lines;
}

// A line drawn in place keeps one row: its text before the new last column, the cursor no further.
void cut_to_one_row(Line& line, size_t columns) {
    // With this cut and the cursor held to the last column, reflow gives the line exactly one row.
    // A single column is kept, as there is nothing left to cut.
    const size_t kept = columns > 1 ? columns - 1 : columns;
    if (line.cells.size() > kept) line.cells.resize(kept);
    line.cursor = std::min(line.cursor, columns - 1);
}

// Each line wrapped at the new width, with a row for the cursor where it stands past the text.
Reflowed reflow(const std::vector<Line>& lines, int columns) {
    const size_t width = static_cast<size_t>(columns);
    Reflowed reflowed;
    for (const Line& line : lines) {
        // Rounds up, and gives an empty line one row so that blank lines survive.
        size_t needed = std::max<size_t>(1, (line.cells.size() + width - 1) / width);
        if (line.cursor != kNoCursor) {
            // The cursor can stand just past full rows: 80 cells at width 40 need 2 rows, but a
            // cursor at offset 80 needs a third.
            needed = std::max(needed, line.cursor / width + 1);
            reflowed.cursor_row = reflowed.rows.size() + line.cursor / width;
            reflowed.cursor_column = line.cursor % width;
        }
        for (size_t k = 0; k < needed; ++k) {
            // Both ends are held to the text, so a row added just for the cursor comes out empty
            // instead of reading past the cells.
            const size_t from = std::min(k * width, line.cells.size());
            const size_t to = std::min(from + width, line.cells.size());
            reflowed.rows.push_back({std::vector<Cell>(line.cells.begin() + static_cast<std::ptrdiff_t>(from),
                                                       line.cells.begin() + static_cast<std::ptrdiff_t>(to)),
                                     k + 1 < needed});
        }
    }
    return reflowed;
}

}  // namespace

// A value out of range is replaced, not clamped: 1001 columns give 80, not 1000.
int usable_columns(int columns) { return columns >= 1 && columns <= kMaxColumns ? columns : kDefaultColumns; }
int usable_rows(int rows) { return rows >= 1 && rows <= kMaxRows ? rows : kDefaultRows; }

ScreenModel::ScreenModel(int columns, int rows)
    : columns_(usable_columns(columns)),
      rows_(usable_rows(rows)),
      cells_(static_cast<size_t>(columns_) * static_cast<size_t>(rows_)),
      wrapped_(static_cast<size_t>(rows_)) {}

void ScreenModel::clear() {
    if (journal_changes_) {
        std::vector<Cell> before;
        // The screen is copied only when earlier changes wait in the journal; a clear that comes
        // first carries no cells.
        if (!changes_.empty()) before = cells_;
        changes_.push_back({ScreenChange::Kind::Clear, std::move(before), x_, cursor_visible_, fg_, bg_});
    }
    std::fill(cells_.begin(), cells_.end(), Cell{U' ', fg_, bg_});
    std::fill(wrapped_.begin(), wrapped_.end(), false);
    above_.clear();
    cells_above_ = 0;
    x_ = 1;
    y_ = 1;
    in_place_from_ = 0;
}

void ScreenModel::put(char32_t glyph) {
    cells_[index(x_, y_)] = Cell{glyph, fg_, bg_};
    // Wraps at once instead of waiting for the next glyph, so between calls x_ stays within the
    // row and index stays valid.
    if (++x_ > columns_) wrap();
}

void ScreenModel::put_cp437(std::string_view bytes) {
    const uint8_t fg = fg_, bg = bg_;  // held apart, so writing cells can't be taken to change them
    while (!bytes.empty()) {
        // Writes in runs up to the row's end: at column 71 of 80, 25 bytes go as 10 here and 15 on
        // the next row. The cell pointer is taken afresh for each run because a wrap moves the
        // cursor.
        const size_t room = static_cast<size_t>(columns_ - x_ + 1);
        const size_t n = std::min(room, bytes.size());
        Cell* cell = &cells_[index(x_, y_)];
        for (size_t i = 0; i < n; ++i) cell[i] = Cell{cp437_to_unicode(static_cast<uint8_t>(bytes[i])), fg, bg};
        bytes.remove_prefix(n);
        x_ += static_cast<int>(n);
        if (x_ > columns_) wrap();
    }
}

void ScreenModel::wrap() {
    // Set before the line feed, while y_ still names the full row; if the screen then scrolls, the
    // flag moves up with its row.
    wrapped_[static_cast<size_t>(y_ - 1)] = true;
    x_ = 1;
    line_feed();
}

void ScreenModel::backspace() {
    if (x_ > 1) --x_;
}

void ScreenModel::carriage_return() { x_ = 1; }

void ScreenModel::line_feed() {
    in_place_from_ = 0;
    // Must come before the cursor moves or the screen scrolls, as y_ would then name other text.
    // The column is left alone.
    if (journal_rows_) finished_rows_.push_back(row_text(y_));
    if (y_ < rows_) ++y_;
    else
        scroll_up();
}

void ScreenModel::scroll_up() {
    if (journal_changes_) {
        changes_.push_back({ScreenChange::Kind::Scroll, std::vector<Cell>(cells_.begin(), cells_.begin() + columns_),
                            x_, cursor_visible_, fg_, bg_});
    }
    // Once a smaller window pushed rows off the top, what scrolls after them is kept too, in order.
    if (!above_.empty()) keep_above({std::vector<Cell>(cells_.begin(), cells_.begin() + columns_), wrapped_.front()});
    // Moving towards the front is sound for these overlapping ranges. With a single row nothing is
    // moved and the fill below blanks it.
    std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
    std::fill(cells_.end() - columns_, cells_.end(), Cell{U' ', fg_, bg_});
    wrapped_.erase(wrapped_.begin());
    wrapped_.push_back(false);
    ++scrolls_;
}

void ScreenModel::keep_above(ScreenRow row) {
    // The size is read before the row is moved away.
    cells_above_ += row.cells.size();
    above_.push_back(std::move(row));
    while (cells_above_ > kMaxCellsAbove) forget_the_oldest_above();
}

void ScreenModel::forget_the_oldest_above() {
    // Needs at least one row; callers ensure it by calling only while the cell count is above the
    // limit.
    cells_above_ -= above_.front().cells.size();
    above_.erase(above_.begin());
}

void ScreenModel::move_to(int x, int y) {
    if (x < 1 || x > columns_ || y < 1 || y > rows_) return;
    x_ = x;
    y_ = y;
}

void ScreenModel::place_field(int x) {
    if (x < 1 || x > columns_) return;
    x_ = x;
    // Later fields on the same row don't change this, so it stays the first field's column until a
    // line feed or a clear.
    if (in_place_from_ == 0) in_place_from_ = x;
}

void ScreenModel::resize(int columns, int rows) {
    columns = usable_columns(columns);
    rows = usable_rows(rows);
    changes_.clear();
    if (columns == columns_ && rows == rows_) return;

    std::vector<ScreenRow> old = std::move(above_);
    // Rows kept above come first in the joined list, so the cursor's row is shifted by their
    // number.
    const size_t cursor_row = old.size() + static_cast<size_t>(y_ - 1);
    for (int y = 1; y <= rows_; ++y)
        old.push_back({std::vector<Cell>(cells_.begin() + static_cast<std::ptrdiff_t>(index(1, y)),
                                         cells_.begin() + static_cast<std::ptrdiff_t>(index(1, y + 1))),
                       wrapped(y)});
    // Its background decides which trailing spaces are dropped, and it also fills whatever the new
    // screen leaves empty.
    const Cell blank{U' ', 7, bg_};
    std::vector<Line> lines = join_lines(old, cursor_row, static_cast<size_t>(x_ - 1), blank);
    for (Line& line : lines)
        if (drawn_in_place() && line.cursor != kNoCursor) cut_to_one_row(line, static_cast<size_t>(columns));
    const Reflowed reflowed = reflow(lines, columns);

    // The last rows, down to the cursor or the last text, whichever is lower.
    const size_t last = std::max(reflowed.cursor_row, reflowed.rows.size() - 1);
    const size_t width = static_cast<size_t>(columns), height = static_cast<size_t>(rows);
    // With 30 rows and a height of 25 the screen starts at row 5, but a cursor on row 2 pulls the
    // start up to 2 so it stays visible.
    const size_t first = std::min(reflowed.cursor_row, last + 1 > height ? last + 1 - height : 0);
    columns_ = columns;
    rows_ = rows;
    cells_.assign(width * height, blank);
    wrapped_.assign(height, false);
    for (size_t r = first; r < reflowed.rows.size() && r < first + height; ++r) {
        const ScreenRow& row = reflowed.rows[r];
        std::copy(row.cells.begin(), row.cells.end(),
                  cells_.begin() + static_cast<std::ptrdiff_t>((r - first) * width));
        wrapped_[r - first] = row.wrapped;
    }
    // Wrap flags go along, so a line split between here and the screen is joined again at the next
    // resize.
    above_.assign(std::make_move_iterator(reflowed.rows.begin()),
                  std::make_move_iterator(reflowed.rows.begin() + static_cast<std::ptrdiff_t>(first)));
    cells_above_ = 0;
    for (const ScreenRow& row : above_) cells_above_ += row.cells.size();
    while (cells_above_ > kMaxCellsAbove) forget_the_oldest_above();
    x_ = static_cast<int>(reflowed.cursor_column) + 1;
    y_ = static_cast<int>(reflowed.cursor_row - first) + 1;
}

std::string ScreenModel::text_at(int x, int y, int length) const {
    std::string text;
    for (int column = x; column < x + length && column <= columns_; ++column) append_utf8(text, at(column, y).ch);
    return text;
}

std::string ScreenModel::row_text(int y) const {
    // Goes by the character alone, whatever its colours; a blank row ends at 0 and gives an empty
    // string.
    int last = columns_;
    while (last >= 1 && at(last, y).ch == U' ') --last;
    return text_at(1, y, last);
}

}  // namespace kestovan
