// Rows written out: RFC 4180 CSV, one JSON object per line, or an aligned table
// that can be fitted to a terminal's width. Each appends to the text it is
// given, so a listing of any length is written without a string per line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output/columns.h"
#include "text/shown_text.h"

namespace kestovan {

// How rows are written. Text is the table's name for --compare, whose findings
// are lines of text.
enum class OutputFormat { Table, Csv, Json };

// One CSV record ending in CR LF; a field with a comma, a quote, CR or LF is
// quoted, its quotes doubled. A text cell that a spreadsheet would take for a
// formula (it begins with =, +, -, @, TAB or CR) gets a leading '.
void append_csv_line(std::string& out, std::span<const Column> columns, const Row& row);
[[nodiscard]] std::string csv_line(std::span<const Column> columns, const Row& row);
[[nodiscard]] std::string csv_header(std::span<const Column> columns);

// One JSON object ending in LF, keyed by the columns: numbers bare (null when
// not finite), flags true or false, texts as strings, exactly.
void append_json_line(std::string& out, std::span<const Column> columns, const Row& row);
[[nodiscard]] std::string json_line(std::span<const Column> columns, const Row& row);
void append_json_string(std::string& out, std::string_view utf8);

// A JSON text can grow sixfold when every byte is escaped (\u001b).
inline constexpr size_t kJsonEscapeGrowth = 6;
[[nodiscard]] char* write_json_string(char* at, std::string_view utf8);

// A cell written from `start` to `at`, as it is read, made a CSV field or a
// JSON value in place: quoted, guarded or escaped only where it needs it, with
// room for kJsonEscapeGrowth times the cell. A JSON value is begun before its
// cell is written.
void finish_csv_field(char* start, char*& at, const Column& column);
// `{"key":` for the first value of a line, `,"key":` for the others.
[[nodiscard]] std::string json_key(const Column& column, bool first);
void begin_json_value(char*& at, const Column& column);
void finish_json_value(char* start, char*& at, const Column& column);

// Columns aligned by two spaces, numbers and their headings to the right, byte
// counts above 9999 in K, M, G (units of 1024). Given a width, the widest text
// columns are cut first, a character at a time, down to each column's
// narrowest; a cut cell ends in the cut mark. When that is not enough, whole
// columns give way in their order and the heading ends in the mark. A line
// that still does not fit is cut at the width. Lines end in LF and carry no
// trailing spaces.
[[nodiscard]] std::string table_text(std::span<const Column> columns, std::span<const Row> rows,
                                     std::optional<size_t> width, TextEncoding encoding = TextEncoding::Utf8);

// A byte counter in plain decimal when it is a whole number, else in the
// shortest form that reads back the same.
[[nodiscard]] char* write_byte_count(char* at, double bytes);  // at most 32 bytes

// A byte count as a table shows it: as it is up to 9999, in K, M, G, T, P or E
// of 1024 from there. At most 32 bytes.
[[nodiscard]] char* write_compact_byte_count(char* at, double bytes);

// Which columns a table shows and how wide.
struct TableLayout {
    std::vector<size_t> widths;
    std::vector<bool> shown;
    bool columns_left_out = false;
    size_t cut_mark_columns = 1;

    [[nodiscard]] size_t total() const;  // the width of a line, gaps included
};

// The same table in two passes over its rows, so that a file of any size is
// shown in little memory: measure every row (or take every column at its
// widest, for a file that cannot be read twice), fit, then write every row.
class Table {
public:
    // `compacted`: the rows' byte counts are in units already
    // (write_compact_byte_count), as a RowReader for a table reads them.
    Table(std::vector<Column> columns, TextEncoding encoding, bool compacted = false);
    void measure(const Row& row);
    // One cell of a row being measured: its text, or its width in columns.
    void measure_cell(size_t column, std::string_view cell);
    void widen(size_t column, size_t width) { layout_.widths[column] = std::max(layout_.widths[column], width); }
    // Every column as wide as the other table's of the same columns, when that is wider.
    void widen_to(const Table& other) {
        for (size_t i = 0; i < layout_.widths.size(); ++i) widen(i, other.layout_.widths[i]);
    }
    void measure_widest();
    void fit(std::optional<size_t> width);
    void append_heading(std::string& out) const;
    // The Row form keeps the line's cells in the table for the next one; the
    // span form of a compacted table changes nothing of it, and several
    // threads may use it at once.
    void append_line(std::string& out, const Row& row) const;
    void append_line(std::string& out, std::span<const std::string_view> cells) const;

private:
    void append_cells(std::string& out, std::span<const std::string_view> cells, bool heading) const;
    // A cell padded to its column's width, or cut to it with the cut mark.
    char* put_cell(char* at, std::string_view cell, CellKind kind, size_t width) const;

    std::vector<Column> columns_;
    TextEncoding encoding_;
    bool compacted_;
    TableLayout layout_;
    std::optional<size_t> width_;
    mutable std::vector<std::string> cells_;  // a line's cells as shown, kept for the next line
    mutable std::vector<std::string_view> line_cells_;
};

}  // namespace kestovan
