/*
 * Turns a screen model and its journal of scrolls and clears into terminal bytes by comparing each
 * wanted cell with drawn_, the copy of what the terminal shows. The journal has to go through
 * draw_changes before draw brings the terminal to the present screen; scrolls and plain draws
 * share draw_rows, draw_row and draw_cell. Output is left out wherever drawn_, the cursor place or
 * the last colours say it is not needed, so every byte that alters the terminal must be matched by
 * a change to that state.
 */
#include "console/ansi_renderer.h"

#include <algorithm>
#include <optional>

#include "text/cp437.h"
#include "text/glyph_encoding.h"

namespace kestovan {
namespace {

// The shortest cursor move, such as ESC [ 5 ; 9 H, takes six bytes, as much as six one-byte
// characters without a colour change.
constexpr int kLongestRedrawnGap = 6;
constexpr uint8_t kBlackBackground = 0;

// A space shows only its background, so a different foreground alone does not cause it to be drawn
// again.
bool looks_the_same(const Cell& shown, const Cell& wanted) {
    return shown.ch == wanted.ch && shown.bg == wanted.bg && (wanted.ch == U' ' || shown.fg == wanted.fg);
}

// PC palette order (blue before red) to ANSI order (red before blue).
int ansi_colour(uint8_t pc) {
    // Bright colours share the entry of their dark ones: 9 & 7 is 1, which gives 4; set_colours
    // adds the brightness.
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsi[pc & 7];
}

}  // namespace

AnsiRenderer::AnsiRenderer(int columns, int rows, bool utf8, bool scrolls)
    : columns_(columns), rows_(rows), utf8_(utf8), scrolls_(scrolls), drawn_(static_cast<size_t>(columns * rows)) {}

void AnsiRenderer::draw_changes(const ScreenModel& screen, const std::vector<ScreenChange>& changes, std::string& out) {
    // A scroll is drawn from the screen as it stood just before it: the rows that
    // left the top since, then the screen at the next clear (or now), rows up.
    std::vector<size_t> scrolls_until_base(changes.size());
    // Counted from the end, so each entry knows how many scrolls, itself included, come before the
    // next clear. Scroll, scroll, clear, scroll gives 2, 1, 0, 1.
    size_t scrolls = 0;
    for (size_t i = changes.size(); i-- > 0;) {
        scrolls = changes[i].kind == ScreenChange::Kind::Clear ? 0 : scrolls + 1;
        scrolls_until_base[i] = scrolls;
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        const ScreenChange& change = changes[i];
        if (change.kind == ScreenChange::Kind::Clear) clear(change.foreground, change.background, out);
        else if (scrolls_)
            draw_scroll(screen, changes, i, scrolls_until_base[i], out);
    }
}

void AnsiRenderer::draw_scroll(const ScreenModel& screen, const std::vector<ScreenChange>& changes, size_t index,
                               size_t scrolls_until_base, std::string& out) {
    // The index of the next clear, or changes.size() when none follows. With two scrolls left,
    // rows 1 and 2 come from the journal and row 3 is row 1 of the base screen.
    const size_t base = index + scrolls_until_base;
    const bool base_is_a_clear = base < changes.size() && !changes[base].cells.empty();
    Rows rows(static_cast<size_t>(rows_));
    for (int y = 1; y <= rows_; ++y) {
        const size_t row = static_cast<size_t>(y - 1);
        if (row < scrolls_until_base) {
            rows[row] = changes[index + row].cells.data();
            continue;
        }
        const int base_y = y - static_cast<int>(scrolls_until_base);
        rows[row] = base_is_a_clear ? changes[base].cells.data() + static_cast<size_t>((base_y - 1) * columns_)
                                    : &screen.at(1, base_y);
    }
    const ScreenChange& change = changes[index];
    draw_rows(rows, change.cursor_x, rows_, change.cursor_visible, out);
    scroll(change.background, out);
}

void AnsiRenderer::draw(const ScreenModel& screen, std::string& out) {
    Rows rows(static_cast<size_t>(rows_));
    for (int y = 1; y <= rows_; ++y) rows[static_cast<size_t>(y - 1)] = &screen.at(1, y);
    draw_rows(rows, screen.x(), screen.y(), screen.cursor_visible(), out);
}

void AnsiRenderer::draw_rows(const Rows& rows, int cursor_x, int cursor_y, bool cursor_visible, std::string& out) {
    for (int y = 1; y <= rows_; ++y) draw_row(y, rows[static_cast<size_t>(y - 1)], out);
    if (drawn_x_ != cursor_x || drawn_y_ != cursor_y) move_cursor(cursor_x, cursor_y, out);
    if (cursor_visibility_unknown_ || drawn_cursor_visible_ != cursor_visible) {
        out += cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
        drawn_cursor_visible_ = cursor_visible;
        cursor_visibility_unknown_ = false;
    }
}

void AnsiRenderer::draw_row(int y, const Cell* row, std::string& out) {
    for (int x = 1; x <= columns_; ++x) {
        const Cell& wanted = row[x - 1];
        if (looks_the_same(drawn(x, y), wanted)) continue;
        // With the cursor at 10 and the next change at 13, cells 10 to 12 are written again and
        // the cursor arrives at 13 by itself.
        if (drawn_y_ == y && drawn_x_ > 0 && x > drawn_x_ && x - drawn_x_ <= kLongestRedrawnGap) {
            for (int gap = drawn_x_; gap < x; ++gap) draw_cell(gap, y, row[gap - 1], out);
        }
        draw_cell(x, y, wanted, out);
    }
}

void AnsiRenderer::draw_cell(int x, int y, const Cell& cell, std::string& out) {
    if (drawn_x_ != x || drawn_y_ != y) move_cursor(x, y, out);
    set_colours(cell.fg, cell.bg, out);
    kestovan::append_glyph(cell.ch, utf8_, out);
    drawn(x, y) = cell;
    drawn_x_ = x < columns_ ? x + 1 : 0;
}

void AnsiRenderer::clear(uint8_t fg, uint8_t bg, std::string& out) {
    // The colours go first because terminals commonly erase with the current background, which
    // drawn_ then assumes for every cell.
    set_colours(fg, bg, out);
    out += "\x1b[2J";
    std::fill(drawn_.begin(), drawn_.end(), Cell{U' ', fg, bg});
    drawn_x_ = 0;
}

// The terminal scrolls as the model did, so its scrollback keeps the row that left.
void AnsiRenderer::scroll(uint8_t bg, std::string& out) {
    move_cursor(1, rows_, out);
    // sgr_fg_ is -1 until a colour has been sent; 0 stands in for it, and after this call sgr_fg_
    // is a real colour that the cast below can take.
    set_colours(static_cast<uint8_t>(std::max(sgr_fg_, 0)), bg, out);
    out += '\n';
    std::move(drawn_.begin() + columns_, drawn_.end(), drawn_.begin());
    std::fill(drawn_.end() - columns_, drawn_.end(), Cell{U' ', static_cast<uint8_t>(sgr_fg_), bg});
    drawn_x_ = 0;
}

void AnsiRenderer::start_over(const ScreenModel& screen, bool scrolls, std::string& out) {
    columns_ = screen.columns();
    rows_ = screen.rows();
    scrolls_ = scrolls;
    drawn_.assign(static_cast<size_t>(columns_ * rows_), Cell{U'\0', 0, 0});  // matches nothing
    // No colour equals -1, so the next set_colours is sure to write its sequence.
    sgr_fg_ = sgr_bg_ = -1;
    set_colours(screen.foreground(), kBlackBackground, out);
    out += "\x1b[2J";
    drawn_x_ = 0;
    cursor_visibility_unknown_ = true;
}

void AnsiRenderer::move_cursor(int x, int y, std::string& out) {
    out += "\x1b[" + std::to_string(y) + ';' + std::to_string(x) + 'H';
    drawn_x_ = x;
    drawn_y_ = y;
}

void AnsiRenderer::set_colours(uint8_t fg, uint8_t bg, std::string& out) {
    if (fg == sgr_fg_ && bg == sgr_bg_) return;
    // Foreground 9 gives 90 + 4 = 94. A background keeps only its low three bits, so 9 gives 44.
    const int fg_code = (fg >= 8 ? 90 : 30) + ansi_colour(fg);
    out += "\x1b[0;" + std::to_string(fg_code) + ';' + std::to_string(40 + ansi_colour(bg)) + 'm';
    sgr_fg_ = fg;
    sgr_bg_ = bg;
}

}  // namespace kestovan
