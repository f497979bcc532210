// Draws a screen model on an ANSI terminal: from the model and what was last
// drawn to the bytes that bring the terminal up to date. Pure: it keeps what it
// drew and appends bytes to a string; writing them is the caller's business.
//
// Only cells that differ from what was drawn are drawn again; a short run of
// unchanged cells between two changes is drawn again when that is shorter than
// moving the cursor. Rows that scrolled off the top of the model since the last
// frame are drawn and scrolled off the terminal too, so its scrollback keeps them.
//
// Escape sequences written (all of them):
//   ESC [ row ; col H      move the cursor
//   ESC [ 0 ; fg ; bg m    colours: fg 30-37/90-97, bg 40-47, from the PC palette
//   ESC [ 2 J              clear the screen
//   ESC [ ? 25 l / h       hide / show the cursor
//   LF                     on the last row: scroll the screen up one row
// A cell is written as its character in UTF-8, or, for a terminal that speaks
// code page 437, as that byte ('?' for a control byte, which would move the cursor).
// After the last column the terminal holds the cursor in a pending wrap; the
// next cell is always reached by a cursor move, so no terminal's wrap rules matter.
#pragma once

#include <string>
#include <vector>

#include "console/screen_model.h"

namespace kestovan {

class AnsiRenderer {
public:
    // `scrolls`: a line feed on the model's last row scrolls the terminal, which is
    // so when both are as high; on a larger terminal scrolled rows are drawn again instead.
    AnsiRenderer(int columns, int rows, bool utf8, bool scrolls);

    // The scrolls and clears the model journaled, each drawn as it happened.
    void draw_changes(const ScreenModel& screen, const std::vector<ScreenChange>& changes, std::string& out);
    // The model as it stands now, the cursor last.
    void draw(const ScreenModel& screen, std::string& out);
    // The terminal was resized or drawn over: clear it and draw everything at the next draw.
    void start_over(const ScreenModel& screen, bool scrolls, std::string& out);

private:
    using Rows = std::vector<const Cell*>;

    void draw_rows(const Rows& rows, int cursor_x, int cursor_y, bool cursor_visible, std::string& out);
    void draw_row(int y, const Cell* row, std::string& out);
    void draw_cell(int x, int y, const Cell& cell, std::string& out);
    void draw_scroll(const ScreenModel& screen, const std::vector<ScreenChange>& changes, size_t index,
                     size_t scrolls_until_base, std::string& out);
    void clear(uint8_t fg, uint8_t bg, std::string& out);
    void scroll(uint8_t bg, std::string& out);
    void move_cursor(int x, int y, std::string& out);
    void set_colours(uint8_t fg, uint8_t bg, std::string& out);
    Cell& drawn(int x, int y) { return drawn_[static_cast<size_t>((y - 1) * columns_ + (x - 1))]; }

    int columns_;
    int rows_;
    bool utf8_;
    bool scrolls_;
    std::vector<Cell> drawn_;
    int drawn_x_ = 0;  // 0: the terminal cursor's place is not known
    int drawn_y_ = 0;
    int sgr_fg_ = -1;
    int sgr_bg_ = -1;
    bool drawn_cursor_visible_ = true;
    bool cursor_visibility_unknown_ = false;
};

}  // namespace kestovan
