#include "listing/row_format.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace kestovan {

namespace {

bool needs_quotes(const std::string& field) { return field.find_first_of(",\"\r\n") != std::string::npos; }

std::string csv_field(const std::string& field) {
    if (!needs_quotes(field)) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

bool is_json_number(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789+-.e") == std::string::npos;
}

void append_json_value(std::string& out, CellKind kind, const std::string& cell) {
    switch (kind) {
        case CellKind::Text: append_json_string(out, cell); break;
        case CellKind::Number: out += is_json_number(cell) ? cell : "null"; break;
        case CellKind::Flag: out += cell == "yes" ? "true" : "false"; break;
    }
}

// --- Table ---

// Every character of a cell takes one column: the cells are code page 437
// glyphs and host text already made one column wide.
size_t columns_of(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string first_characters(const std::string& utf8, size_t count) {
    size_t end = 0;
    for (size_t seen = 0; end < utf8.size(); ++end) {
        if ((utf8[end] & 0xC0) != 0x80 && seen++ == count) break;
    }
    return utf8.substr(0, end);
}

constexpr size_t kGap = 2;
constexpr size_t kNarrowestCut = 4;

std::string fitted(const std::string& cell, size_t width) {
    if (columns_of(cell) <= width) return cell;
    return first_characters(cell, width - 1) + "…";
}

std::vector<size_t> natural_widths(std::span<const Column> columns, std::span<const Row> rows) {
    std::vector<size_t> widths;
    for (const Column& column : columns) widths.push_back(columns_of(std::string(column.heading)));
    for (const Row& row : rows)
        for (size_t i = 0; i < widths.size() && i < row.size(); ++i) widths[i] = std::max(widths[i], columns_of(row[i]));
    return widths;
}

size_t total_width(const std::vector<size_t>& widths) {
    return std::accumulate(widths.begin(), widths.end(), size_t{0}) + kGap * (widths.size() - 1);
}

// Takes a column at a time from the widest text column until the line fits or
// every text column is down to the narrowest cut.
void cut_to(std::span<const Column> columns, std::vector<size_t>& widths, size_t width) {
    size_t total = total_width(widths);
    while (total > width) {
        size_t widest = widths.size();
        for (size_t i = 0; i < widths.size(); ++i) {
            if (columns[i].kind != CellKind::Text || widths[i] <= kNarrowestCut) continue;
            if (widest == widths.size() || widths[i] > widths[widest]) widest = i;
        }
        if (widest == widths.size()) return;
        --widths[widest];
        --total;
    }
}

void append_cell(std::string& line, const std::string& cell, size_t width, bool right_aligned) {
    const std::string shown = fitted(cell, width);
    const std::string padding(width - columns_of(shown), ' ');
    line += right_aligned ? padding + shown : shown + padding;
}

std::string table_line(std::span<const Column> columns, const std::vector<size_t>& widths,
                       std::span<const std::string> cells, std::optional<size_t> width) {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line += std::string(kGap, ' ');
        const std::string cell = i < cells.size() ? cells[i] : std::string();
        append_cell(line, cell, widths[i], columns[i].kind == CellKind::Number);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (width && *width > 0 && columns_of(line) > *width) line = fitted(line, *width);
    return line + '\n';
}

}  // namespace

std::string csv_line(std::span<const std::string> fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        line += csv_field(fields[i]);
    }
    return line + "\r\n";
}

std::string csv_header(std::span<const Column> columns) {
    std::vector<std::string> keys;
    for (const Column& column : columns) keys.emplace_back(column.key);
    return csv_line(keys);
}

std::string json_line(std::span<const Column> columns, const Row& row) {
    std::string line = "{";
    for (size_t i = 0; i < columns.size() && i < row.size(); ++i) {
        if (i > 0) line += ',';
        append_json_string(line, columns[i].key);
        line += ':';
        append_json_value(line, columns[i].kind, row[i]);
    }
    return line + "}\n";
}

std::string table_text(std::span<const Column> columns, std::span<const Row> rows, std::optional<size_t> width) {
    if (columns.empty()) return {};
    std::vector<size_t> widths = natural_widths(columns, rows);
    if (width) cut_to(columns, widths, *width);
    std::vector<std::string> headings;
    for (const Column& column : columns) headings.emplace_back(column.heading);
    std::string text = table_line(columns, widths, headings, width);
    for (const Row& row : rows) text += table_line(columns, widths, row, width);
    return text;
}

}  // namespace kestovan
