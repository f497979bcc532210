// One user of either file as a row of display cells: the columns each format
// lists and the UTF-8 text of every cell. Text from the files is code page 437,
// shown glyph for glyph, so a control byte in a name is a picture, never a
// command to the terminal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listing/users_format.h"
#include "records/user_records.h"
#include "text/cp437.h"

namespace kestovan {

// ByteCount is a Number the table shows in K, M, G and T.
enum class CellKind { Text, Number, ByteCount, Flag };

struct Column {
    std::string_view key;      // field name in CSV headers and JSON objects
    std::string_view heading;  // table heading
    CellKind kind;
    // For a table too wide for its terminal: how far a text column may be cut
    // (0: not at all), and the order in which whole columns give way once cuts
    // are not enough (1 first; 0: never).
    size_t narrowest = 0;
    int give_way = 0;
};

// A row's cells in the order of its columns. A Number or ByteCount cell holds a
// decimal number (or "inf"/"nan" for a damaged byte counter); a Flag cell "yes"
// or "no".
using Row = std::vector<std::string>;

// The columns of a file's rows; with `with_file` a first column names the file.
[[nodiscard]] std::vector<Column> columns_for(UsersFormat format, bool with_file);

// `number` counts records from 1.
[[nodiscard]] Row pcboard_row(uint64_t number, std::span<const uint8_t, pcb::kRecordSize> record);
[[nodiscard]] Row zerova_row(uint64_t number, std::span<const uint8_t, zerova::kRecordSize> record);

// A path as the host gives it, safe to show: one column per character.
[[nodiscard]] std::string host_text_to_shown(std::string_view utf8);

// A byte counter in plain decimal when it is a whole number, else in the
// shortest form that reads back the same.
[[nodiscard]] std::string byte_count_text(double bytes);

}  // namespace kestovan
