#include "output/table.h"

#include <algorithm>

namespace kestovan {

namespace {

constexpr size_t kGap = 2;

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

Table::Table(std::vector<Column> columns, TextEncoding encoding) : columns_(std::move(columns)), encoding_(encoding) {
    for (const Column& column : columns_) layout_.widths.push_back(columns_of(column.heading, encoding_));
    layout_.shown.assign(columns_.size(), true);
    layout_.cut_mark_columns = columns_of(cut_mark(encoding_), encoding_);
}

void Table::measure_cell(size_t column, std::string_view cell) { widen(column, columns_of(cell, encoding_)); }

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

void Table::append_line(std::string& out, std::span<const std::string_view> cells) const {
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

}  // namespace kestovan
