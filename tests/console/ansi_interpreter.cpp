/*
 * Turns a renderer's byte stream into a grid of coloured cells that a test can hold against a
 * screen model. feed() sorts the bytes into text, line controls and escape sequences; text goes to
 * put(), sequences to sequence() and on to set_colours(). They share the cursor, the current
 * colours and a pending-wrap flag, which decide where and how the next glyph lands. That state
 * carries over from one feed() to the next, and refused input leaves its reason in error_.
 * difference() then compares the grid and the cursor with the model's.
 */
#include "console/ansi_interpreter.h"

#include <algorithm>
#include <optional>

#include "text/cp437.h"
#include "text/utf8.h"

namespace kestovan::testing {
namespace {

// ANSI colour order (red before blue) back to the PC palette (blue before red).
uint8_t pc_colour(int ansi) {
    // The two orders differ by swapping bits 0 and 2: ANSI 1 (red) becomes 4 and ANSI 4 (blue)
    // becomes 1, while 0, 2, 5 and 7 stay as they are.
    static constexpr uint8_t kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kPc[ansi & 7];
}

// Starts from one zero, so a missing number counts as 0: "" gives {0} and "0;97;40" gives {0, 97,
// 40}. set_colours() relies on this to take a bare ESC[m as a reset.
std::vector<int> numbers(std::string_view parameters) {
    std::vector<int> result(1, 0);
    for (char c : parameters) {
        if (c == ';') result.push_back(0);
        else
            result.back() = result.back() * 10 + (c - '0');
    }
    return result;
}

std::string describe(const Cell& cell) {
    std::string text = "'";
    append_utf8(text, cell.ch);
    return text + "' fg " + std::to_string(cell.fg) + " bg " + std::to_string(cell.bg);
}

}  // namespace

AnsiInterpreter::AnsiInterpreter(int columns, int rows, bool utf8)
    : columns_(columns), rows_(rows), utf8_(utf8), cells_(static_cast<size_t>(columns * rows)) {}

bool AnsiInterpreter::fail(std::string why) {
    error_ = std::move(why);
    return false;
}

bool AnsiInterpreter::feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        // An unfinished character is looked at first, so an ASCII byte that follows a lone lead
        // byte reaches the decoder and is not taken as text. utf8_pending_ outlives the call, so a
        // character may be split between two feeds.
        if (!utf8_pending_.empty() || (utf8_ && byte >= 0x80)) {
            utf8_pending_ += static_cast<char>(byte);
            Utf8Decoder decoder;
            Utf8Decoder::Step step = Utf8Decoder::Step::Pending;
            // A new decoder replays the pending bytes from the start; only the step after the last
            // one counts.
            for (char c : utf8_pending_) step = decoder.feed(static_cast<uint8_t>(c));
            if (step == Utf8Decoder::Step::Pending) continue;
            if (step != Utf8Decoder::Step::Character) return fail("not UTF-8 at byte " + std::to_string(i));
            utf8_pending_.clear();
            put(decoder.code_point());
        } else if (byte == 0x1B) {
            if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return fail("ESC without [ at byte " + std::to_string(i));
            size_t end = i + 2;
            while (end < bytes.size() &&
                   (bytes[end] == '?' || bytes[end] == ';' || (bytes[end] >= '0' && bytes[end] <= '9')))
                ++end;
            // Unlike a character, a sequence has to arrive whole within one call.
            if (end >= bytes.size()) return fail("cut-off sequence at byte " + std::to_string(i));
            if (!sequence(bytes.substr(i + 2, end - i - 2), bytes[end]))
                return fail(error_ + " in the sequence at byte " + std::to_string(i));
            // Stops on the final byte, and the loop's ++i moves past it.
            i = end;
        } else if (byte == '\n') {
            line_feed();
        } else if (byte == '\r') {
            x_ = 1;
            // After a full row the cursor still stands on that row. Without this reset, the next
            // glyph would wrap instead of overwriting column 1.
            wrap_pending_ = false;
        } else if (byte == '\a') {
            ++bells_;
        } else if (byte < 0x20 || byte == 0x7F) {
            // Backspace and tab end here too, so a renderer has to move the cursor with
            // ESC[row;columnH.
            return fail("control byte " + std::to_string(byte) + " at byte " + std::to_string(i));
        } else {
            put(utf8_ ? char32_t{byte} : cp437_to_unicode(byte));
        }
    }
    return true;
}

bool AnsiInterpreter::sequence(std::string_view parameters, char final_byte) {
    if (parameters == "?25" && (final_byte == 'l' || final_byte == 'h')) {
        cursor_visible_ = final_byte == 'h';
        return true;
    }
    if (final_byte == 'm') return set_colours(parameters);
    if (final_byte == 'J' && parameters == "2") {
        // Cleared cells take the current colours, so a background set beforehand fills the screen.
        // The cursor stays where it was.
        std::fill(cells_.begin(), cells_.end(), Cell{U' ', fg_, bg_});
        return true;
    }
    const std::vector<int> position = numbers(parameters);
    if (final_byte == 'H' && position.size() == 2) {
        if (position[0] < 1 || position[0] > rows_ || position[1] < 1 || position[1] > columns_)
            return fail("cursor moved off the screen");
        // The row comes first: ESC[1;16H is row 1, column 16.
        y_ = position[0];
        x_ = position[1];
        wrap_pending_ = false;
        return true;
    }
    return fail(std::string("unknown sequence ending in '") + final_byte + "'");
}

bool AnsiInterpreter::set_colours(std::string_view parameters) {
    const std::vector<int> codes = numbers(parameters);
    if (codes.size() == 1 && codes[0] == 0) {
        fg_ = 7;
        bg_ = 0;
        return true;
    }
    if (codes.size() != 3 || codes[0] != 0) return fail("colours not as 0;fg;bg");
    const int fg = codes[1], bg = codes[2];
    if (!((fg >= 30 && fg <= 37) || (fg >= 90 && fg <= 97)) || bg < 40 || bg > 47) return fail("colour out of range");
    // For 94, the last digit 4 maps to PC blue, 1, and the bright range adds 8, giving 9.
    // Backgrounds have no bright range and stay within 0 to 7.
    fg_ = static_cast<uint8_t>(pc_colour(fg % 10) + (fg >= 90 ? 8 : 0));
    bg_ = pc_colour(bg - 40);
    return true;
}

void AnsiInterpreter::put(char32_t glyph) {
    // The wrap waits for the next glyph. On 10 columns, '9' of "0123456789AB" fills column 10 and
    // only sets the flag; 'A' then goes to column 1 of the next row. A full last row therefore
    // does not scroll by itself.
    if (wrap_pending_) {
        x_ = 1;
        line_feed();
    }
    cell(x_, y_) = Cell{glyph, fg_, bg_};
    if (x_ < columns_) ++x_;
    else
        wrap_pending_ = true;
}

void AnsiInterpreter::line_feed() {
    wrap_pending_ = false;
    if (y_ < rows_) {
        ++y_;
        return;
    }
    // Taken before the move below overwrites row 1. The column is left alone throughout.
    scrollback_.push_back(row_text(1));
    std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
    std::fill(cells_.end() - columns_, cells_.end(), Cell{U' ', fg_, bg_});
}

void AnsiInterpreter::resize(int columns, int rows) {
    std::vector<Cell> cells(static_cast<size_t>(columns * rows));
    for (int y = 1; y <= std::min(rows, rows_); ++y)
        for (int x = 1; x <= std::min(columns, columns_); ++x)
            cells[static_cast<size_t>((y - 1) * columns + (x - 1))] = at(x, y);
    cells_ = std::move(cells);
    columns_ = columns;
    rows_ = rows;
    x_ = std::min(x_, columns_);
    y_ = std::min(y_, rows_);
    wrap_pending_ = false;
}

std::string AnsiInterpreter::row_text(int y) const {
    int last = columns_;
    while (last >= 1 && at(last, y).ch == U' ') --last;
    std::string text;
    for (int x = 1; x <= last; ++x) append_utf8(text, at(x, y).ch);
    return text;
}

std::string difference(const AnsiInterpreter& terminal, const ScreenModel& model, bool utf8) {
    // The bounds are the model's, so the terminal must be at least as large; its extra rows and
    // columns go unchecked.
    for (int y = 1; y <= model.rows(); ++y) {
        for (int x = 1; x <= model.columns(); ++x) {
            const Cell& shown = terminal.at(x, y);
            Cell wanted = model.at(x, y);
            if (!utf8) {
                const std::optional<uint8_t> byte = unicode_to_cp437(wanted.ch);
                if (!byte || !shows_as_glyph_on_cp437_terminal(*byte)) wanted.ch = U'?';
            }
            // A blank shows no foreground colour.
            if (shown.ch == wanted.ch && shown.bg == wanted.bg && (wanted.ch == U' ' || shown.fg == wanted.fg))
                continue;
            return "at column " + std::to_string(x) + " row " + std::to_string(y) + " the terminal shows " +
                   describe(shown) + ", the model " + describe(wanted);
        }
    }
    if (terminal.x() != model.x() || terminal.y() != model.y())
        return "cursor at " + std::to_string(terminal.x()) + "," + std::to_string(terminal.y()) + ", the model's at " +
               std::to_string(model.x()) + "," + std::to_string(model.y());
    if (terminal.cursor_visible() != model.cursor_visible()) return "cursor visibility differs";
    return "";
}

}  // namespace kestovan::testing
