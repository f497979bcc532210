// Rows written out: RFC 4180 CSV, one JSON object per line, or an aligned table
// that can be fitted to a terminal's width.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "listing/user_row.h"

namespace kestovan {

// One CSV record ending in CR LF; a field with a comma, a quote, CR or LF is
// quoted, its quotes doubled.
[[nodiscard]] std::string csv_line(std::span<const std::string> fields);
[[nodiscard]] std::string csv_header(std::span<const Column> columns);

// One JSON object ending in LF, keyed by the columns: numbers bare (null when
// not finite), flags true or false, texts as strings.
[[nodiscard]] std::string json_line(std::span<const Column> columns, const Row& row);

// Columns aligned by two spaces, numbers and their headings to the right, byte
// counts above 9999 in K, M, G (units of 1024). Given a width, the widest text
// columns are cut first, a character at a time, down to each column's
// narrowest; a cut cell ends in "…". When that is not enough, whole columns give
// way in their order and the heading ends in "…". A line that still does not
// fit is cut at the width. Lines end in LF and carry no trailing spaces.
[[nodiscard]] std::string table_text(std::span<const Column> columns, std::span<const Row> rows,
                                     std::optional<size_t> width);

// Which columns a table shows and how wide.
struct TableLayout {
    std::vector<size_t> widths;
    std::vector<bool> shown;
    bool columns_left_out = false;

    [[nodiscard]] size_t total() const;  // the width of a line, gaps included
};

// The same table in two passes over its rows, so that a file of any size is
// shown in little memory: measure every row, fit, then write every row.
class Table {
public:
    explicit Table(std::vector<Column> columns);
    void measure(const Row& row);
    void fit(std::optional<size_t> width);
    [[nodiscard]] std::string heading() const;
    [[nodiscard]] std::string line(const Row& row) const;

private:
    std::vector<Column> columns_;
    TableLayout layout_;
    std::optional<size_t> width_;
};

}  // namespace kestovan
