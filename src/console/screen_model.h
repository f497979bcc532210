// What stands on the screen: a grid of character cells with their colours and
// the cursor, behaving like a PC text screen (writing past the last column
// wraps, a line feed on the last row scrolls). Both consoles keep one: the
// scripted console shows it to tests, the terminal draws it.
//
// The model never calls out while it changes. What a renderer cannot learn by
// comparing cells later it keeps in a journal, when asked to: the rows that
// scrolled off the top and the clears (for a terminal that scrolls with it),
// and the rows as they stood when the cursor left them (for a transcript).
// Each frame takes the journal and draws from it.
//
// A new window size reflows the text, as terminals do: rows that wrapped into
// the next are joined into their lines again and wrapped at the new width.
// What a smaller window pushes off the top is kept (with what scrolls after it),
// so the window made larger again shows it again. But a line drawn in place (the
// progress line) keeps one row, cut before the new last column as the program
// cuts its fields: wrapped, its first row would stand stale to the end.
//
// A screen larger than kMaxColumns x kMaxRows (a window size no person can
// read, or a broken one) is taken as unknown in that dimension: 80 x 25.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestovan {

inline constexpr int kDefaultColumns = 80;
inline constexpr int kDefaultRows = 25;
inline constexpr int kMaxColumns = 1000;
inline constexpr int kMaxRows = 500;

// A window dimension as the model will use it: absent, zero or past the maximum means the default.
int usable_columns(int columns);
int usable_rows(int rows);

struct Cell {
    char32_t ch = U' ';
    uint8_t fg = 7;
    uint8_t bg = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// A row of text of any width, and whether its line goes on in the next row.
struct ScreenRow {
    std::vector<Cell> cells;
    bool wrapped = false;
};

// One change a renderer must see in order.
struct ScreenChange {
    enum class Kind { Scroll, Clear };
    Kind kind;
    // Scroll: the row that left the top. Clear: the whole screen just before it,
    // when scrolls are journaled before it (they are drawn from it).
    std::vector<Cell> cells;
    // The cursor and colours at that moment.
    int cursor_x;
    bool cursor_visible;
    uint8_t foreground;
    uint8_t background;
};

class ScreenModel {
public:
    ScreenModel(int columns, int rows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int x() const { return x_; }  // from 1
    int y() const { return y_; }  // from 1
    uint8_t foreground() const { return fg_; }
    uint8_t background() const { return bg_; }
    bool cursor_visible() const { return cursor_visible_; }
    bool drawn_in_place() const { return in_place_from_ != 0; }  // the cursor's row (place_field)
    int drawn_in_place_from() const { return in_place_from_; }   // the column of its first field

    void set_foreground(uint8_t colour) { fg_ = colour & 0x0F; }
    void set_background(uint8_t colour) { bg_ = colour & 0x07; }
    void set_cursor_visible(bool visible) { cursor_visible_ = visible; }

    void clear();                            // blank cells in the current background; cursor home
    void put(char32_t glyph);                // at the cursor, then advance (wrapping, scrolling)
    void put_cp437(std::string_view bytes);  // each byte as its glyph, like put
    void backspace();                        // one column left, not past column 1; erases nothing
    void carriage_return();
    void line_feed();            // next row; scrolls on the last one
    void move_to(int x, int y);  // ignored outside the screen
    void place_field(int x);     // to column x; the row is drawn in place until the cursor leaves it
    // Reflows the text; the last rows that hold the cursor stay on the screen,
    // the cursor at its place in its line. The journal of scrolls and clears is
    // dropped: it was drawn for the old size.
    void resize(int columns, int rows);

    const Cell& at(int x, int y) const { return cells_[index(x, y)]; }
    // Whether row y ran past the last column into the next.
    bool wrapped(int y) const { return wrapped_[static_cast<size_t>(y - 1)]; }
    // The characters of row y from column x on, as UTF-8.
    std::string text_at(int x, int y, int length) const;
    std::string row_text(int y) const;  // the whole row, trailing blanks removed
    uint64_t scroll_count() const { return scrolls_; }

    // Journal scrolls and clears from now on, for take_changes.
    void journal_changes() { journal_changes_ = true; }
    // Journal each row's text (as row_text gives it) when the cursor leaves it by a
    // line feed or a wrap, for take_finished_rows.
    void journal_finished_rows() { journal_rows_ = true; }
    std::vector<ScreenChange> take_changes() { return std::exchange(changes_, {}); }
    std::vector<std::string> take_finished_rows() { return std::exchange(finished_rows_, {}); }

private:
    size_t index(int x, int y) const {
        return static_cast<size_t>(y - 1) * static_cast<size_t>(columns_) + static_cast<size_t>(x - 1);
    }
    void wrap();
    void scroll_up();
    void keep_above(ScreenRow row);
    void forget_the_oldest_above();

    static constexpr size_t kMaxCellsAbove = static_cast<size_t>(kMaxColumns) * kMaxRows;

    int columns_;
    int rows_;
    std::vector<Cell> cells_;
    std::vector<bool> wrapped_;     // per row
    std::vector<ScreenRow> above_;  // pushed off the top by a smaller window, and what scrolled after it
    size_t cells_above_ = 0;
    int x_ = 1;
    int y_ = 1;
    uint8_t fg_ = 7;
    uint8_t bg_ = 0;
    bool cursor_visible_ = true;
    int in_place_from_ = 0;  // the cursor's row is drawn in place from this column; 0: it is not
    uint64_t scrolls_ = 0;
    bool journal_changes_ = false;
    bool journal_rows_ = false;
    std::vector<ScreenChange> changes_;
    std::vector<std::string> finished_rows_;
};

}  // namespace kestovan
