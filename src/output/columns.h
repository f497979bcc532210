// The columns rows are written in, and the cells of a row: what CSV, JSON and
// the table know of a field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestovan {

// ByteCount is a Number the table shows in K, M, G and T.
enum class CellKind { Text, Number, ByteCount, Flag };

struct Column {
    std::string_view key;      // field name in CSV headers, JSON objects and --fields
    std::string_view heading;  // table heading: the key in capitals, a space for each '_'
    CellKind kind;
    // For a table too wide for its terminal: how far a text column may be cut
    // (0: not at all), and the order in which whole columns give way once cuts
    // are not enough (1 first; 0: never).
    size_t narrowest = 0;
    int give_way = 0;
    // The widest cell the field can hold, for a table of a file read only once.
    size_t widest = 0;
    // The cell is digits and marks that CSV never quotes and JSON never escapes.
    bool verbatim = false;
};

// A row's cells in the order of its columns. A Number or ByteCount cell holds a
// decimal number (or "inf"/"nan" for a damaged byte counter); a Flag cell "yes"
// or "no".
using Row = std::vector<std::string>;

}  // namespace kestovan
