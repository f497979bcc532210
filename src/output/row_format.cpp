#include "output/row_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kestovan {

namespace {

// --- CSV ---

// Whether any byte of `text` is one of the two given or below `least`: eight
// bytes at a time, as every cell of a listing goes through here.
template <char A, char B, uint8_t least>
bool has_any(std::string_view text) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    const auto zero_byte = [](uint64_t w) { return (w - kOnes) & ~w & kHigh; };
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        const uint64_t below = least == 0 ? 0 : (word - kOnes * least) & ~word & kHigh;
        if (zero_byte(word ^ (kOnes * static_cast<uint8_t>(A))) | zero_byte(word ^ (kOnes * static_cast<uint8_t>(B))) |
            below)
            return true;
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == A || c == B || static_cast<uint8_t>(c) < least) return true;
    }
    return false;
}

// A comma, a quote, CR or LF; what is below CR but not LF is looked at twice.
bool needs_quotes(std::string_view field) {
    if (!has_any<',', '"', '\r' + 1>(field)) return false;
    return std::any_of(field.begin(), field.end(),
                       [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
}

// What makes a spreadsheet read a cell as a formula.
bool looks_like_formula(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// The field quoted where it needs it, with the formula guard; at most three
// bytes for each of its own and three more.
char* write_csv_field(char* at, std::string_view field, const Column& column) {
    const bool guarded = column.kind == CellKind::Text && looks_like_formula(field);
    const bool quoted = needs_quotes(field);
    if (quoted) *at++ = '"';
    if (guarded) *at++ = '\'';
    for (char c : field) {
        if (c == '"' && quoted) *at++ = '"';
        *at++ = c;
    }
    if (quoted) *at++ = '"';
    return at;
}

bool needs_json_escape(std::string_view text) { return has_any<'"', '\\', 0x20>(text); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_json_number(std::string_view text) {
    bool digits = false;
    for (char c : text) {
        if (is_digit(c)) {
            digits = true;
        } else if (c != '+' && c != '-' && c != '.' && c != 'e') {
            return false;
        }
    }
    return digits;
}

// --- Table ---

constexpr size_t kGap = 2;

// Most byte counts are whole numbers, read here without the cost of strtod.
bool read_number(const std::string& cell, double& value) {
    const bool negative = !cell.empty() && cell.front() == '-';
    const std::string_view digits = std::string_view(cell).substr(negative ? 1 : 0);
    if (!digits.empty() && digits.size() <= 18 && std::all_of(digits.begin(), digits.end(), is_digit)) {
        int64_t whole = 0;
        for (char c : digits) whole = whole * 10 + (c - '0');
        value = static_cast<double>(negative ? -whole : whole);
        return true;
    }
    char* end = nullptr;
    value = std::strtod(cell.c_str(), &end);
    return end != cell.c_str();
}

// A byte count from 10000 on in units of 1024: one decimal below 100 units,
// none from there. False, and nothing written, for a count shown as it is.
bool write_in_units(char*& at, double value) {
    if (!std::isfinite(value) || std::fabs(value) < 10000) return false;
    for (const char unit : std::string_view("KMGTPE")) {
        value /= 1024;
        if (std::fabs(value) >= 1000 && unit != 'E') continue;
        if (std::fabs(value) >= 1000) break;
        const bool tenths = std::fabs(value) < 100;
        const long long scaled = std::llround(tenths ? value * 10 : value);
        const unsigned long long magnitude = static_cast<unsigned long long>(scaled < 0 ? -scaled : scaled);
        if (scaled < 0) *at++ = '-';
        at = std::to_chars(at, at + 24, tenths ? magnitude / 10 : magnitude).ptr;
        if (tenths) {
            *at++ = '.';
            *at++ = static_cast<char>('0' + magnitude % 10);
        }
        *at++ = unit;
        return true;
    }
    return false;
}

void table_cell(std::string& out, const Column& column, const std::string& cell, bool compacted) {
    double value = 0;
    std::array<char, 32> units;
    char* end = units.data();
    if (column.kind == CellKind::ByteCount && !compacted && read_number(cell, value) && write_in_units(end, value))
        out.assign(units.data(), end);
    else
        out = cell;
}

// Takes a character at a time from the widest text column that may still be cut.
void cut_text_columns(std::span<const Column> columns, TableLayout& layout, size_t width) {
    size_t total = layout.total();
    while (total > width) {
        size_t widest = columns.size();
        for (size_t i = 0; i < columns.size(); ++i) {
            const bool may_cut = layout.shown[i] && columns[i].kind == CellKind::Text && columns[i].narrowest > 0;
            if (!may_cut || layout.widths[i] <= columns[i].narrowest) continue;
            if (widest == columns.size() || layout.widths[i] > layout.widths[widest]) widest = i;
        }
        if (widest == columns.size()) return;
        --layout.widths[widest];
        --total;
    }
}

// The next column to give way, or none.
std::optional<size_t> next_to_give_way(std::span<const Column> columns, const TableLayout& layout) {
    std::optional<size_t> next;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!layout.shown[i] || columns[i].give_way == 0) continue;
        if (!next || columns[i].give_way < columns[*next].give_way) next = i;
    }
    return next;
}

// Cuts text first; when that is not enough, one more column gives way and the
// text of those left is cut afresh, since leaving one out may leave room.
TableLayout fitted_layout(std::span<const Column> columns, const TableLayout& natural, size_t width) {
    TableLayout layout = natural;
    for (;;) {
        TableLayout cut = layout;
        cut_text_columns(columns, cut, width);
        if (cut.total() <= width) return cut;
        const std::optional<size_t> next = next_to_give_way(columns, layout);
        if (!next) return cut;
        layout.shown[*next] = false;
        layout.columns_left_out = true;
    }
}

bool right_aligned(CellKind kind) { return kind == CellKind::Number || kind == CellKind::ByteCount; }

// The text cut to `width` columns, the mark at its end when it was cut.
void append_fitted(std::string& out, std::string_view text, size_t columns, size_t width, TextEncoding encoding) {
    if (columns <= width) {
        out += text;
        return;
    }
    if (width == 0) return;
    out += first_characters(text, width - 1, encoding);
    out += cut_mark(encoding);
}

}  // namespace

void finish_csv_field(char* start, char*& at, const Column& column) {
    if (column.verbatim) return;
    const std::string_view cell(start, static_cast<size_t>(at - start));
    if (!needs_quotes(cell) && !(column.kind == CellKind::Text && looks_like_formula(cell))) return;
    const std::string shown(cell);
    at = write_csv_field(start, shown, column);
}

void begin_json_value(char*& at, const Column& column) {
    if (column.kind == CellKind::Text) *at++ = '"';
}

void finish_json_value(char* start, char*& at, const Column& column) {
    const std::string_view cell(start, static_cast<size_t>(at - start));
    const auto write = [&](std::string_view text) { at = std::copy(text.begin(), text.end(), start); };
    switch (column.kind) {
        case CellKind::Text:
            if (column.verbatim || !needs_json_escape(cell)) {
                *at++ = '"';
            } else {
                const std::string text(cell);
                at = write_json_string(start - 1, text);
            }
            break;
        case CellKind::Number:
        case CellKind::ByteCount:
            if (!column.verbatim && !is_json_number(cell)) write("null");
            break;
        case CellKind::Flag: write(cell == "yes" ? "true" : "false"); break;
    }
}

std::string json_key(const Column& column, bool first) {
    return (first ? "{\"" : ",\"") + std::string(column.key) + "\":";
}

namespace {

// Room for a row's line: each cell escaped at worst, its key and its marks.
size_t line_room(std::span<const Column> columns, const Row& row) {
    size_t room = 16;
    for (size_t i = 0; i < row.size(); ++i)
        room += kJsonEscapeGrowth * row[i].size() + (i < columns.size() ? columns[i].key.size() : 0) + 8;
    return room;
}

}  // namespace

void append_csv_line(std::string& out, std::span<const Column> columns, const Row& row) {
    static constexpr Column kPlainText{"", "", CellKind::Text};
    std::vector<char> line(line_room(columns, row));
    char* at = line.data();
    for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0) *at++ = ',';
        char* start = at;
        at = std::copy(row[i].begin(), row[i].end(), at);
        finish_csv_field(start, at, i < columns.size() ? columns[i] : kPlainText);
    }
    *at++ = '\r';
    *at++ = '\n';
    out.append(line.data(), at);
}

std::string csv_line(std::span<const Column> columns, const Row& row) {
    std::string line;
    append_csv_line(line, columns, row);
    return line;
}

std::string csv_header(std::span<const Column> columns) {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line += ',';
        line += columns[i].key;
    }
    return line + "\r\n";
}

// Runs of bytes that need no escape are copied whole.
char* write_json_string(char* at, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto needs_escape = [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; };
    *at++ = '"';
    while (!utf8.empty()) {
        const size_t plain = static_cast<size_t>(std::find_if(utf8.begin(), utf8.end(), needs_escape) - utf8.begin());
        at = std::copy(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(plain), at);
        if (plain == utf8.size()) break;
        const auto byte = static_cast<unsigned char>(utf8[plain]);
        *at++ = '\\';
        if (byte >= 0x20) {
            *at++ = static_cast<char>(byte);
        } else {
            at = std::copy_n("u00", 3, at);
            *at++ = kHex[byte >> 4];
            *at++ = kHex[byte & 0xF];
        }
        utf8.remove_prefix(plain + 1);
    }
    *at++ = '"';
    return at;
}

void append_json_string(std::string& out, std::string_view utf8) {
    std::vector<char> text(kJsonEscapeGrowth * utf8.size() + 2);
    out.append(text.data(), write_json_string(text.data(), utf8));
}

void append_json_line(std::string& out, std::span<const Column> columns, const Row& row) {
    const size_t count = std::min(columns.size(), row.size());
    std::vector<char> line(line_room(columns, row));
    char* at = line.data();
    if (count == 0) *at++ = '{';
    for (size_t i = 0; i < count; ++i) {
        const std::string key = json_key(columns[i], i == 0);
        at = std::copy(key.begin(), key.end(), at);
        begin_json_value(at, columns[i]);
        char* start = at;
        at = std::copy(row[i].begin(), row[i].end(), at);
        finish_json_value(start, at, columns[i]);
    }
    *at++ = '}';
    *at++ = '\n';
    out.append(line.data(), at);
}

std::string json_line(std::span<const Column> columns, const Row& row) {
    std::string line;
    append_json_line(line, columns, row);
    return line;
}

size_t TableLayout::total() const {
    size_t sum = columns_left_out ? kGap + cut_mark_columns : 0;
    size_t count = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (!shown[i]) continue;
        sum += widths[i];
        ++count;
    }
    return sum + (count > 0 ? kGap * (count - 1) : 0);
}

char* write_byte_count(char* at, double bytes) {
    if (std::isfinite(bytes) && bytes == std::trunc(bytes) && std::fabs(bytes) < 1e18)
        return std::to_chars(at, at + 20, static_cast<int64_t>(bytes)).ptr;
    return std::to_chars(at, at + 32, bytes).ptr;
}

char* write_compact_byte_count(char* at, double bytes) {
    if (write_in_units(at, bytes)) return at;
    return write_byte_count(at, bytes);
}

Table::Table(std::vector<Column> columns, TextEncoding encoding, bool compacted)
    : columns_(std::move(columns)),
      encoding_(encoding),
      compacted_(compacted),
      cells_(columns_.size()),
      line_cells_(columns_.size()) {
    for (const Column& column : columns_) layout_.widths.push_back(columns_of(column.heading, encoding_));
    layout_.shown.assign(columns_.size(), true);
    layout_.cut_mark_columns = columns_of(cut_mark(encoding_), encoding_);
}

void Table::measure(const Row& row) {
    for (size_t i = 0; i < columns_.size() && i < row.size(); ++i) measure_cell(i, row[i]);
}

void Table::measure_cell(size_t column, std::string_view cell) {
    if (columns_[column].kind == CellKind::ByteCount && !compacted_) {
        table_cell(cells_[column], columns_[column], std::string(cell), compacted_);
        widen(column, cells_[column].size());
    } else {
        widen(column, columns_of(cell, encoding_));
    }
}

void Table::measure_widest() {
    for (size_t i = 0; i < columns_.size(); ++i) layout_.widths[i] = std::max(layout_.widths[i], columns_[i].widest);
}

void Table::fit(std::optional<size_t> width) {
    width_ = width;
    if (width) layout_ = fitted_layout(columns_, layout_, *width);
}

void Table::append_heading(std::string& out) const {
    std::vector<std::string_view> headings;
    for (const Column& column : columns_) headings.push_back(column.heading);
    append_cells(out, headings, true);
}

void Table::append_line(std::string& out, const Row& row) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (i >= row.size()) {
            line_cells_[i] = {};
        } else if (columns_[i].kind == CellKind::ByteCount && !compacted_) {
            table_cell(cells_[i], columns_[i], row[i], compacted_);
            line_cells_[i] = cells_[i];
        } else {
            line_cells_[i] = row[i];
        }
    }
    append_cells(out, line_cells_, false);
}

void Table::append_line(std::string& out, std::span<const std::string_view> cells) const {
    if (!compacted_) {
        const Row row(cells.begin(), cells.end());
        return append_line(out, row);
    }
    append_cells(out, cells, false);
}

char* Table::put_cell(char* at, std::string_view cell, CellKind kind, size_t width) const {
    const size_t columns = kind == CellKind::Text ? columns_of(cell, encoding_) : cell.size();
    const size_t padding = columns < width ? width - columns : 0;
    if (right_aligned(kind)) at = std::fill_n(at, padding, ' ');
    if (columns <= width) {
        at = std::copy(cell.begin(), cell.end(), at);
    } else if (width > 0) {
        const std::string_view kept = first_characters(cell, width - 1, encoding_);
        at = std::copy(kept.begin(), kept.end(), at);
        const std::string_view mark = cut_mark(encoding_);
        at = std::copy(mark.begin(), mark.end(), at);
    }
    if (!right_aligned(kind)) at = std::fill_n(at, padding, ' ');
    return at;
}

void Table::append_cells(std::string& out, std::span<const std::string_view> cells, bool heading) const {
    const size_t start = out.size();
    // Room for the line at once: each cell, its padding and a gap. A cell
    // wider than its column (on a terminal) is cut, which needs no more.
    size_t room = 0;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (layout_.shown[i]) room += cells[i].size() + layout_.widths[i] + kGap;
    out.resize(start + room);
    char* at = out.data() + start;
    bool first = true;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!layout_.shown[i]) continue;
        if (!first) at = std::fill_n(at, kGap, ' ');
        first = false;
        at = put_cell(at, cells[i], columns_[i].kind, layout_.widths[i]);
    }
    while (at > out.data() + start && at[-1] == ' ') --at;
    out.resize(static_cast<size_t>(at - out.data()));
    if (heading && layout_.columns_left_out) {
        out.append(kGap, ' ');
        out += cut_mark(encoding_);
    }
    if (width_ && *width_ > 0) {
        const std::string line = out.substr(start);
        out.resize(start);
        append_fitted(out, line, columns_of(line, encoding_), *width_, encoding_);
    }
    out += '\n';
}

std::string table_text(std::span<const Column> columns, std::span<const Row> rows, std::optional<size_t> width,
                       TextEncoding encoding) {
    Table table({columns.begin(), columns.end()}, encoding);
    for (const Row& row : rows) table.measure(row);
    table.fit(width);
    std::string text;
    table.append_heading(text);
    for (const Row& row : rows) table.append_line(text, row);
    return text;
}

}  // namespace kestovan
