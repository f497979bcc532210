// Every field of both layouts under a stable name, described once each (its
// place and kind; its widest cell follows), the columns a table shows by
// default, and the text of every cell. Text from the files is code page 437,
// shown glyph for glyph, so a control byte in a name is a picture, never a
// command to the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "output/columns.h"
#include "reading/users_format.h"
#include "text/shown_text.h"

namespace kestovan {

// One field of a layout: its column and how its cell is read from a record
// (`number` counts records from 1).
// How a cell is read: written at `at`, which is moved past it; no cell takes
// more than kWidestCell bytes.
using CellReader = void (*)(uint64_t number, std::span<const uint8_t> record, TextEncoding encoding, char*& at);
inline constexpr size_t kWidestCell = 512;

struct UserField {
    Column column;
    CellReader read;
    // The cell's width in columns, told without writing it (a text's is its
    // length, a number's its digits); nothing where the cell must be read.
    size_t (*width)(uint64_t number, std::span<const uint8_t> record) = nullptr;
    // A byte count's cell as a table shows it, in units of 1024.
    CellReader read_for_table = nullptr;
};

// Every field of a layout, in the order of the record.
[[nodiscard]] std::span<const UserField> fields_of(UsersFormat format);

// The fields named, in the order given; nothing names what a table shows by
// default, or every field for CSV and JSON. The error names a field the
// layout does not have.
[[nodiscard]] Result<std::vector<const UserField*>, std::string> chosen_fields(
    UsersFormat format, const std::optional<std::vector<std::string>>& names, bool table);

// Whether either layout has a field of this name.
[[nodiscard]] bool is_field_name(std::string_view name);

// The names of a layout's fields in the order of the record: "record, name, ...".
[[nodiscard]] std::string field_names(UsersFormat format);

// The field whose cell shows the byte at `offset` of a record, told by the
// cells themselves: the one that changes when that byte does. Nothing for a
// byte no field shows (a reserved one).
[[nodiscard]] const UserField* field_showing_byte(UsersFormat format, size_t offset);

}  // namespace kestovan
