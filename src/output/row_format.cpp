#include "output/row_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kestovan {

namespace {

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

// A count of units, with one decimal below 100 of them, and the unit.
char* write_units(char* at, double units, char unit) {
    const bool tenths = std::fabs(units) < 100;
    const long long scaled = std::llround(tenths ? units * 10 : units);
    const unsigned long long magnitude = static_cast<unsigned long long>(scaled < 0 ? -scaled : scaled);
    if (scaled < 0) *at++ = '-';
    at = std::to_chars(at, at + 24, tenths ? magnitude / 10 : magnitude).ptr;
    if (tenths) {
        *at++ = '.';
        *at++ = static_cast<char>('0' + magnitude % 10);
    }
    *at++ = unit;
    return at;
}

// A byte count from 10000 on in units of 1024: one decimal below 100 units,
// none from there. False, and nothing written, for a count shown as it is.
bool write_in_units(char*& at, double value) {
    if (!std::isfinite(value) || std::fabs(value) < 10000) return false;
    for (const char unit : std::string_view("KMGTPE")) {
        value /= 1024;
        if (std::fabs(value) < 1000) {
            at = write_units(at, value, unit);
            return true;
        }
    }
    return false;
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
        at = std::copy(utf8.begin(), utf8.begin() + static_cast<ptrdiff_t>(plain), at);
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

char* write_byte_count(char* at, double bytes) {
    if (std::isfinite(bytes) && bytes == std::trunc(bytes) && std::fabs(bytes) < 1e18)
        return std::to_chars(at, at + 20, static_cast<int64_t>(bytes)).ptr;
    return std::to_chars(at, at + 32, bytes).ptr;
}

char* write_compact_byte_count(char* at, double bytes) {
    if (write_in_units(at, bytes)) return at;
    char* const start = at;
    char* end = write_byte_count(at, bytes);
    // A fraction a damaged counter holds, or a count past the largest unit, in
    // as many significant digits as the column has room for.
    for (int digits = 7; end - start > static_cast<ptrdiff_t>(kCompactByteCountWidth) && digits > 0; --digits)
        end = std::to_chars(start, start + 32, bytes, std::chars_format::general, digits).ptr;
    return end;
}

}  // namespace kestovan
