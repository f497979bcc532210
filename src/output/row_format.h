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
[[nodiscard]] std::string csv_header(std::span<const Column> columns);

// One JSON object ending in LF, keyed by the columns: numbers bare (null when
// not finite), flags true or false, texts as strings, exactly.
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

// A byte counter in plain decimal when it is a whole number, else in the
// shortest form that reads back the same.
[[nodiscard]] char* write_byte_count(char* at, double bytes);  // at most 32 bytes

// The widest byte count a table shows.
inline constexpr size_t kCompactByteCountWidth = 8;

// A byte count as a table shows it: as it is up to 9999, in K, M, G, T, P or E
// of 1024 from there; a fraction, or a count past 1000E, in as few significant
// digits as fit kCompactByteCountWidth. At most 32 bytes.
[[nodiscard]] char* write_compact_byte_count(char* at, double bytes);

}  // namespace kestovan
