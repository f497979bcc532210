/*
 * Turns each record into a CSV line, a JSON line or table cells by letting every field's reader
 * write its text at a moving pointer. The constructor settles once what holds for all records: the
 * columns, their JSON keys and the room a line may need. The two line writers finish each cell in
 * place in the output buffer and always use the field's plain reader. read_cells and measure go
 * through reader_of instead, so only they can give a byte count in its table form.
 */
#include "listing/user_row.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestovan {

RowReader::RowReader(std::vector<const UserField*> fields, TextEncoding encoding, std::optional<std::string> file_cell,
                     bool for_table)
    : fields_(std::move(fields)), encoding_(encoding), with_file_(file_cell.has_value()), for_table_(for_table) {
    if (file_cell) file_cell_ = std::move(*file_cell);
    if (with_file_) columns_.push_back(kFileColumn);
    for (const UserField* field : fields_) columns_.push_back(field->column);
    for (size_t i = 0; i < columns_.size(); ++i) {
        const std::string key = json_key(columns_[i], i == 0);
        JsonKey& padded = json_keys_.emplace_back();
        padded.size = std::min(key.size(), JsonKey::kPadded);  // every key of the layouts is shorter
        key.copy(padded.bytes.data(), padded.size);
    }
    // Every cell at its widest and escaped at worst, its key, its quotes.
    line_room_ = 16 + kJsonEscapeGrowth * file_cell_.size();
    // The file's column is counted here too, on top of its real length above, which kWidestCell
    // does not bound.
    for (size_t i = 0; i < columns_.size(); ++i) line_room_ += JsonKey::kPadded + kJsonEscapeGrowth * kWidestCell + 4;
}

std::vector<Column> RowReader::columns() const { return columns_; }

void RowReader::append_csv_line(TextBuffer& out, uint64_t number, std::span<const uint8_t> record) {
    // Room for the whole line is asked for once, because another room() call could move the text
    // and leave `at` and `start` dangling.
    char* at = out.room(line_room_);
    if (with_file_) {
        char* start = at;
        at = std::copy(file_cell_.begin(), file_cell_.end(), at);
        finish_csv_field(start, at, kFileColumn);
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0 || with_file_) *at++ = ',';
        char* start = at;
        const UserField& field = *fields_[i];
        field.read(number, record, encoding_, at);
        if (!field.column.verbatim) finish_csv_field(start, at, field.column);
    }
    *at++ = '\r';
    *at++ = '\n';
    out.commit(at);
}

void RowReader::append_json_line(TextBuffer& out, uint64_t number, std::span<const uint8_t> record) {
    char* at = out.room(line_room_);
    // The opening brace is part of the first key, so a row without columns has to write its own to
    // come out as {}.
    if (columns_.empty()) *at++ = '{';
    for (size_t i = 0; i < columns_.size(); ++i) {
        const Column& column = columns_[i];
        // All 32 bytes are copied, but `at` moves on by the key's real size, so the value
        // overwrites the padding.
        std::memcpy(at, json_keys_[i].bytes.data(), JsonKey::kPadded);
        at += json_keys_[i].size;
        // Verbatim text is not included: it needs no escapes, but begin and finish still have to
        // put its quotes around it.
        const bool as_is = column.verbatim && column.kind == CellKind::Number;  // digits, written bare
        if (!as_is) begin_json_value(at, column);
        char* start = at;
        if (with_file_ && i == 0) at = std::copy(file_cell_.begin(), file_cell_.end(), at);
        else
            fields_[i - (with_file_ ? 1 : 0)]->read(number, record, encoding_, at);
        if (!as_is) finish_json_value(start, at, column);
    }
    *at++ = '}';
    *at++ = '\n';
    out.commit(at);
}

std::span<const std::string_view> RowReader::read_cells(uint64_t number, std::span<const uint8_t> record) {
    const size_t first = with_file_ ? 1 : 0;
    // Sized on the first call, so a reader that only writes lines never holds this text. The
    // file's view is set just once, as its text stays the same.
    if (cell_views_.empty()) {
        cell_text_.resize(fields_.size() * kWidestCell);
        cell_views_.resize(first + fields_.size());
        if (with_file_) cell_views_[0] = file_cell_;
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
        const UserField& field = *fields_[i];
        // Each field has its own slot, field 2 starting at 2 * kWidestCell, so one record's cells
        // stay readable side by side.
        char* start = cell_text_.data() + i * kWidestCell;
        char* at = start;
        reader_of(field)(number, record, encoding_, at);
        cell_views_[first + i] = std::string_view(start, static_cast<size_t>(at - start));
    }
    return cell_views_;
}

void RowReader::measure(uint64_t number, std::span<const uint8_t> record, Table& table) {
    const size_t first = with_file_ ? 1 : 0;
    if (with_file_) table.measure_cell(0, file_cell_);
    std::array<char, kWidestCell> text;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const UserField& field = *fields_[i];
        // A field that can tell its width from the record is spared writing its text.
        if (field.width) {
            table.widen(first + i, field.width(number, record));
            continue;
        }
        char* at = text.data();
        reader_of(field)(number, record, encoding_, at);
        table.measure_cell(first + i, std::string_view(text.data(), static_cast<size_t>(at - text.data())));
    }
}

}  // namespace kestovan
