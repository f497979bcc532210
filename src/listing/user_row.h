// One user of either file as a row of display cells, read field by field
// (listing/field_catalogue.h), and written as a CSV or JSON line or as table
// cells.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listing/field_catalogue.h"
#include "output/columns.h"
#include "output/listing_output.h"
#include "output/row_format.h"
#include "output/table.h"
#include "reading/users_format.h"
#include "text/shown_text.h"

namespace kestovan {

// Reads records into one row, kept from record to record.
class RowReader {
public:
    // `file_cell`, when given, is a first cell naming the file. `for_table`
    // reads byte counts as a table shows them, in units.
    RowReader(std::vector<const UserField*> fields, TextEncoding encoding, std::optional<std::string> file_cell,
              bool for_table = false);

    [[nodiscard]] std::vector<Column> columns() const;
    // The cells as views of text kept until the next call.
    [[nodiscard]] std::span<const std::string_view> read_cells(uint64_t number, std::span<const uint8_t> record);
    // The record as a CSV or JSON line, its cells read straight into `out`.
    void append_csv_line(TextBuffer& out, uint64_t number, std::span<const uint8_t> record);
    void append_json_line(TextBuffer& out, uint64_t number, std::span<const uint8_t> record);
    // Widens the table's columns to the record's cells.
    void measure(uint64_t number, std::span<const uint8_t> record, Table& table);

private:
    [[nodiscard]] CellReader reader_of(const UserField& field) const {
        return for_table_ && field.read_for_table ? field.read_for_table : field.read;
    }

    std::vector<const UserField*> fields_;
    TextEncoding encoding_;
    bool with_file_;
    bool for_table_;
    std::vector<Column> columns_;
    // Each `"key":` padded to a fixed size, so that it is copied in one move.
    struct JsonKey {
        static constexpr size_t kPadded = 32;
        std::array<char, kPadded> bytes{};
        size_t size = 0;
    };
    std::vector<JsonKey> json_keys_;
    size_t line_room_ = 0;         // the most a CSV or JSON line can take
    std::vector<char> cell_text_;  // read_cells' text, kWidestCell a field
    std::vector<std::string_view> cell_views_;
    std::string file_cell_;
};

// The column that names the file, before the record's own.
inline constexpr Column kFileColumn{"file", "FILE", CellKind::Text, 8, 12};

}  // namespace kestovan
