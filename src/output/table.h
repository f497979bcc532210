// A table of rows: columns aligned by two spaces, fitted to a terminal's width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/columns.h"
#include "text/shown_text.h"

namespace kestovan {

// Which columns a table shows and how wide.
struct TableLayout {
    std::vector<size_t> widths;
    std::vector<size_t> cells;  // each column's widest cell, its heading aside
    std::vector<bool> shown;
    bool columns_left_out = false;
    size_t cut_mark_columns = 1;

    [[nodiscard]] size_t total() const;  // the width of a line, gaps included
};

// Columns aligned by two spaces, numbers and their headings to the right.
// Given a width, the widest text columns are cut first, a character at a time,
// down to each column's narrowest; a cut cell ends in the cut mark. Then
// headings wider than their cells are cut, down to the cells or three columns.
// When that is not enough, whole columns give way in their order and the
// heading ends in the mark, where the columns left out would start; once none
// is left to give way, text columns are cut down to a character and the mark.
// A line that still does not fit is cut at the width. Lines end in LF and
// carry no trailing spaces.
//
// The same table in two passes over its rows, so that a file of any size is
// shown in little memory: measure every row (or take every column at its
// widest, for a file that cannot be read twice), fit, then write every row.
class Table {
public:
    // The cells' byte counts are in units already (write_compact_byte_count),
    // as a RowReader for a table reads them.
    Table(std::vector<Column> columns, TextEncoding encoding);
    // One cell of a row being measured: its text, or its width in columns.
    void measure_cell(size_t column, std::string_view cell);
    void widen(size_t column, size_t width) {
        layout_.widths[column] = std::max(layout_.widths[column], width);
        layout_.cells[column] = std::max(layout_.cells[column], width);
    }
    // Every column as wide as the other table's of the same columns, when that is wider.
    void widen_to(const Table& other) {
        for (size_t i = 0; i < layout_.widths.size(); ++i) widen(i, other.layout_.cells[i]);
    }
    void measure_widest();
    void fit(std::optional<size_t> width);
    void append_heading(std::string& out) const;
    // Changes nothing of the table: several threads may use it at once.
    void append_line(std::string& out, std::span<const std::string_view> cells) const;

private:
    void append_cells(std::string& out, std::span<const std::string_view> cells, bool heading) const;
    // The line from `start` on, cut to the terminal's width when it is wider.
    void cut_to_the_terminal(std::string& out, size_t start) const;
    // A cell padded to its column's width, or cut to it with the cut mark.
    char* put_cell(char* at, std::string_view cell, CellKind kind, size_t width) const;

    std::vector<Column> columns_;
    TextEncoding encoding_;
    TableLayout layout_;
    std::optional<size_t> width_;
};

}  // namespace kestovan
