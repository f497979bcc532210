// What stands on the screen: a grid of character cells with their colours and
// the cursor, behaving like a PC text screen (writing past the last column
// wraps, a line feed on the last row scrolls). Both consoles keep one: the
// scripted console shows it to tests, the terminal draws it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestovan {

struct Cell {
    char32_t ch = U' ';
    uint8_t fg = 7;
    uint8_t bg = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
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

    void set_foreground(uint8_t colour) { fg_ = colour & 0x0F; }
    void set_background(uint8_t colour) { bg_ = colour & 0x07; }
    void set_cursor_visible(bool visible) { cursor_visible_ = visible; }

    void clear();                 // blank cells in the current background; cursor home
    void put(char32_t glyph);     // at the cursor, then advance (wrapping, scrolling)
    void put_cp437(std::string_view bytes);  // each byte as its glyph, like put
    void backspace();             // one column left, not past column 1; erases nothing
    void carriage_return();
    void line_feed();             // next row; scrolls on the last one
    void move_to(int x, int y);   // ignored outside the screen
    // Keeps the text around the cursor; the cursor stays on the screen.
    void resize(int columns, int rows);

    const Cell& at(int x, int y) const { return cells_[index(x, y)]; }
    // The characters of row y from column x on, as UTF-8.
    std::string text_at(int x, int y, int length) const;
    std::string row_text(int y) const;  // the whole row, trailing blanks removed
    uint64_t scroll_count() const { return scrolls_; }

    // Called just before the rows move up, so a renderer can draw the top row first.
    void on_before_scroll(std::function<void()> listener) { before_scroll_ = std::move(listener); }
    // Called just before the cursor leaves its row by a line feed or a wrap.
    void on_before_line_feed(std::function<void()> listener) { before_line_feed_ = std::move(listener); }

private:
    size_t index(int x, int y) const { return static_cast<size_t>((y - 1) * columns_ + (x - 1)); }
    void scroll_up();

    int columns_;
    int rows_;
    std::vector<Cell> cells_;
    int x_ = 1;
    int y_ = 1;
    uint8_t fg_ = 7;
    uint8_t bg_ = 0;
    bool cursor_visible_ = true;
    uint64_t scrolls_ = 0;
    std::function<void()> before_scroll_;
    std::function<void()> before_line_feed_;
};

}  // namespace kestovan
