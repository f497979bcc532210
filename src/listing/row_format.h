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

}  // namespace kestovan
