/*
 * Turns rows of text cells into CSV lines, JSON lines or a table in columns. CSV and JSON lines
 * are made from the columns and one row, with nothing kept between them. A table has an order to
 * keep: rows are measured first, fit() settles which columns show and how wide they are, and then
 * the heading and lines are written. In a table too wide for the terminal, text is shortened
 * first, and after that whole columns give way. Widths count characters, not bytes.
 */
#include "listing/row_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestovan {

namespace {

bool needs_quotes(const std::string& field) { return field.find_first_of(",\"\r\n") != std::string::npos; }

std::string csv_field(const std::string& field) {
    if (!needs_quotes(field)) return field;
    std::string quoted = "\"";
    for (char c : field) {
        // A quote inside is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        // A plain char may be signed, and UTF-8 bytes from 0x80 up would then be negative and pass
        // for control characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Looks at the characters, not at their order, so it relies on numeric cells being well formed. It
// keeps out empty cells and words such as nan and inf.
bool is_json_number(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789+-.e") == std::string::npos;
}

void append_json_value(std::string& out, CellKind kind, const std::string& cell) {
    switch (kind) {
        case CellKind::Text: append_json_string(out, cell); break;
        case CellKind::Number:
        // A cell that is no number becomes null, which keeps the line valid JSON.
        case CellKind::ByteCount: out += is_json_number(cell) ? cell : "null"; break;
        case CellKind::Flag: out += cell == "yes" ? "true" : "false"; break;
    }
}

// --- Table ---

// Every character of a cell takes one column: the cells are code page 437
// glyphs and host text already made one column wide.
size_t columns_of(const std::string& utf8) {
    // Counts the bytes that do not continue a character (10xxxxxx): "…" is three bytes, E2 80 A6,
    // and counts once.
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string first_characters(const std::string& utf8, size_t count) {
    size_t end = 0;
    for (size_t seen = 0; end < utf8.size(); ++end) {
        // Stops at the first byte of the character after the last one wanted, so none is split.
        if ((utf8[end] & 0xC0) != 0x80 && seen++ == count) break;
    }
    return utf8.substr(0, end);
}

constexpr size_t kGap = 2;
constexpr std::string_view kLeftOut = "  …";  // ends the heading when columns gave way

std::string fitted(const std::string& cell, size_t width) {
    if (columns_of(cell) <= width) return cell;
    // The mark takes a column itself: Sysop at width 4 becomes "Sys…". At width 0 there is no room
    // for it, and width - 1 would wrap.
    if (width == 0) return {};
    return first_characters(cell, width - 1) + "…";
}

// Byte counts up to 9999 as they are, larger ones in units of 1024.
std::string compact_byte_count(const std::string& cell) {
    char* end = nullptr;
    double value = std::strtod(cell.c_str(), &end);
    if (end == cell.c_str() || !std::isfinite(value) || std::fabs(value) < 10000) return cell;
    for (const char unit : std::string_view("KMGTPE")) {
        value /= 1024;
        // 150000 becomes 146K. 1048576 gives 1024 in the first round, which is not below 1000, so
        // it goes on to 1.0M.
        if (std::fabs(value) < 1000 || unit == 'E') {
            char text[32];
            std::snprintf(text, sizeof text, std::fabs(value) < 100 ? "%.1f%c" : "%.0f%c", value, unit);
            return std::fabs(value) < 1000 ? text : cell;
        }
    }
    return cell;
}

std::vector<std::string> table_cells(std::span<const Column> columns, std::span<const std::string> row) {
    std::vector<std::string> cells;
    for (size_t i = 0; i < columns.size(); ++i) {
        // A short row is filled up with empty cells, so each column has one; cells past the last
        // column are dropped.
        const std::string cell = i < row.size() ? row[i] : std::string();
        cells.push_back(columns[i].kind == CellKind::ByteCount ? compact_byte_count(cell) : cell);
    }
    return cells;
}

// Takes a character at a time from the widest text column that may still be cut.
void cut_text_columns(std::span<const Column> columns, TableLayout& layout, size_t width) {
    size_t total = layout.total();
    // Text widths of 12 and 9 with 4 to lose go to 11, 10 and 9, and then the left one, which wins
    // a tie, to 8. A column whose narrowest is 0 is not cut.
    while (total > width) {
        size_t widest = columns.size();
        for (size_t i = 0; i < columns.size(); ++i) {
            const bool may_cut = layout.shown[i] && columns[i].kind == CellKind::Text && columns[i].narrowest > 0;
            if (!may_cut || layout.widths[i] <= columns[i].narrowest) continue;
            if (widest == columns.size() || layout.widths[i] > layout.widths[widest]) widest = i;
        }
        // Nothing left to cut: the layout stays too wide, which tells fitted_layout to leave out a
        // column.
        if (widest == columns.size()) return;
        --layout.widths[widest];
        --total;
    }
}

// The next column to give way, or none.
std::optional<size_t> next_to_give_way(std::span<const Column> columns, const TableLayout& layout) {
    std::optional<size_t> next;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!layout.shown[i] || columns[i].give_way == 0) continue;
        // The lowest give_way goes first, the leftmost among equals; 0 means the column stays.
        if (!next || columns[i].give_way < columns[*next].give_way) next = i;
    }
    return next;
}

// Cuts text first; when that is not enough, one more column gives way and the
// text of those left is cut afresh, since leaving one out may leave room.
TableLayout fitted_layout(std::span<const Column> columns, const TableLayout& natural, size_t width) {
    TableLayout layout = natural;
    for (;;) {
        // Cut on a copy, so the natural widths are still there for the next round. Each round
        // hides one more column, so the loop ends.
        TableLayout cut = layout;
        cut_text_columns(columns, cut, width);
        if (cut.total() <= width) return cut;
        const std::optional<size_t> next = next_to_give_way(columns, layout);
        // Still too wide with no column left to give way: table_line then shortens the finished
        // lines.
        if (!next) return cut;
        layout.shown[*next] = false;
        layout.columns_left_out = true;
    }
}

void append_cell(std::string& line, const std::string& cell, size_t width, bool right_aligned) {
    const std::string shown = fitted(cell, width);
    // Padded by characters, not bytes. The subtraction cannot wrap, since fitted() returns at most
    // the width.
    const std::string padding(width - columns_of(shown), ' ');
    line += right_aligned ? padding + shown : shown + padding;
}

bool right_aligned(CellKind kind) { return kind == CellKind::Number || kind == CellKind::ByteCount; }

std::string table_line(std::span<const Column> columns, const TableLayout& layout, const std::vector<std::string>& cells,
                       bool heading, std::optional<size_t> width) {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!layout.shown[i]) continue;
        if (!line.empty()) line += std::string(kGap, ' ');
        append_cell(line, cells[i], layout.widths[i], right_aligned(columns[i].kind));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Added after the trailing spaces are gone; total() has already counted its room.
    if (heading && layout.columns_left_out) line += kLeftOut;
    // The last resort for a layout that could not be made narrow enough; a width of 0 sets no
    // limit here.
    if (width && *width > 0 && columns_of(line) > *width) line = fitted(line, *width);
    return line + '\n';
}

std::vector<std::string> headings_of(std::span<const Column> columns) {
    std::vector<std::string> headings;
    for (const Column& column : columns) headings.emplace_back(column.heading);
    return headings;
}

}  // namespace

std::string csv_line(std::span<const std::string> fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        line += csv_field(fields[i]);
    }
    return line + "\r\n";
}

std::string csv_header(std::span<const Column> columns) {
    std::vector<std::string> keys;
    for (const Column& column : columns) keys.emplace_back(column.key);
    return csv_line(keys);
}

std::string json_line(std::span<const Column> columns, const Row& row) {
    std::string line = "{";
    // Ends with the shorter of the two, so a column without a cell has no key in the line.
    for (size_t i = 0; i < columns.size() && i < row.size(); ++i) {
        if (i > 0) line += ',';
        append_json_string(line, columns[i].key);
        line += ':';
        append_json_value(line, columns[i].kind, row[i]);
    }
    return line + "}\n";
}

size_t TableLayout::total() const {
    size_t sum = columns_left_out ? columns_of(std::string(kLeftOut)) : 0;
    size_t count = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (!shown[i]) continue;
        sum += widths[i];
        ++count;
    }
    // Gaps stand only between shown columns: widths 10, 5 and 8 make 23 + 2 * 2 = 27, and 3 more
    // for the mark once a column is left out. With no column shown, count - 1 would wrap.
    return sum + (count > 0 ? kGap * (count - 1) : 0);
}

Table::Table(std::vector<Column> columns) : columns_(std::move(columns)) {
    // A column starts as wide as its heading, and measuring only widens it.
    for (const std::string& heading : headings_of(columns_)) layout_.widths.push_back(columns_of(heading));
    layout_.shown.assign(columns_.size(), true);
}

void Table::measure(const Row& row) {
    // Measured in the form the line will show, so a large byte count takes only its compact width.
    const std::vector<std::string> cells = table_cells(columns_, row);
    for (size_t i = 0; i < cells.size(); ++i) layout_.widths[i] = std::max(layout_.widths[i], columns_of(cells[i]));
}

void Table::fit(std::optional<size_t> width) {
    width_ = width;
    // Without a width the measured layout stands and nothing is cut.
    if (width) layout_ = fitted_layout(columns_, layout_, *width);
}

std::string Table::heading() const { return table_line(columns_, layout_, headings_of(columns_), true, width_); }

std::string Table::line(const Row& row) const {
    return table_line(columns_, layout_, table_cells(columns_, row), false, width_);
}

std::string table_text(std::span<const Column> columns, std::span<const Row> rows, std::optional<size_t> width) {
    Table table({columns.begin(), columns.end()});
    // All rows are measured before any is written, so the whole table shares one layout.
    for (const Row& row : rows) table.measure(row);
    table.fit(width);
    std::string text = table.heading();
    for (const Row& row : rows) text += table.line(row);
    return text;
}

}  // namespace kestovan
