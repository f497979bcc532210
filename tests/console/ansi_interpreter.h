// A small terminal for tests: it understands exactly the escape sequences the
// ANSI renderer says it writes, and refuses anything else, so a renderer that
// starts writing a new sequence must say so in its header. Feeding it the
// renderer's bytes gives the screen a person would see, to compare with the
// screen model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/screen_model.h"

namespace kestovan::testing {

class AnsiInterpreter {
public:
    AnsiInterpreter(int columns, int rows, bool utf8 = true);

    // False, with error() saying why, at the first byte it does not understand.
    [[nodiscard]] bool feed(std::string_view bytes);
    const std::string& error() const { return error_; }

    // A window resize: what fits stays.
    void resize(int columns, int rows);

    const Cell& at(int x, int y) const { return cells_[static_cast<size_t>((y - 1) * columns_ + (x - 1))]; }
    int x() const { return x_; }
    int y() const { return y_; }
    bool cursor_visible() const { return cursor_visible_; }
    int bells() const { return bells_; }
    // The rows that scrolled off the top, oldest first, trailing blanks removed.
    const std::vector<std::string>& scrollback() const { return scrollback_; }
    std::string row_text(int y) const;

private:
    bool sequence(std::string_view parameters, char final_byte);
    bool set_colours(std::string_view parameters);
    void put(char32_t glyph);
    void line_feed();
    bool fail(std::string why);
    Cell& cell(int x, int y) { return cells_[static_cast<size_t>((y - 1) * columns_ + (x - 1))]; }

    int columns_;
    int rows_;
    bool utf8_;
    std::vector<Cell> cells_;
    int x_ = 1;
    int y_ = 1;
    bool wrap_pending_ = false;
    uint8_t fg_ = 7;
    uint8_t bg_ = 0;
    bool cursor_visible_ = true;
    int bells_ = 0;
    std::vector<std::string> scrollback_;
    std::string error_;
    std::string utf8_pending_;
};

// Where the terminal's screen differs from the model's top-left corner (cells,
// cursor, its visibility): a description for a failing test, or "" when they agree.
// A code page 437 terminal shows '?' for the glyphs of control bytes.
std::string difference(const AnsiInterpreter& terminal, const ScreenModel& model, bool utf8 = true);

}  // namespace kestovan::testing
