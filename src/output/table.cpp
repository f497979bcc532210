#include "output/table.h"

#include <algorithm>

namespace kestovan {

namespace {

constexpr size_t kGap = 2;

// The narrowest a text column is cut to once no column is left to give way:
// a character and the cut mark.
constexpr size_t kLeastText = 2;

// Whether the text column `i` may lose a character: shown, cut at all, and
// wider than its narrowest, or than `least` when one is given.
bool may_cut(const Column& column, const TableLayout& layout, size_t i, size_t least) {
    if (!layout.shown[i] || column.kind != CellKind::Text || column.narrowest == 0) return false;
    const size_t narrowest = least > 0 ? std::min(least, column.narrowest) : column.narrowest;
    return layout.widths[i] > narrowest;
}

// The widest column that may lose a character, the first among equals, or none.
std::optional<size_t> widest_to_cut(std::span<const Column> columns, const TableLayout& layout, size_t least) {
    std::optional<size_t> widest;
    for (size_t i = 0; i < columns.size(); ++i)
        if (may_cut(columns[i], layout, i, least) && (!widest || layout.widths[i] > layout.widths[*widest])) widest = i;
    return widest;
}

// Takes a character at a time from the widest text column that may still be
// cut, down to its narrowest, or to `least` when one is given.
void cut_text_columns(std::span<const Column> columns, TableLayout& layout, size_t width, size_t least = 0) {
    for (size_t total = layout.total(); total > width; --total) {
        const std::optional<size_t> widest = widest_to_cut(columns, layout, least);
        if (!widest) return;
        --layout.widths[*widest];
    }
}

// A heading is cut no shorter than this, its mark included.
constexpr size_t kShortestHeading = 4;

// Takes a character at a time from the heading that is widest beyond its
// column's cells, down to the cells or kShortestHeading.
void cut_headings(TableLayout& layout, size_t width) {
    const auto spare = [&layout](size_t i) {
        const size_t least = std::max(layout.cells[i], kShortestHeading);
        return layout.shown[i] && layout.widths[i] > least ? layout.widths[i] - least : 0;
    };
    for (size_t total = layout.total(); total > width; --total) {
        size_t most = 0;
        for (size_t i = 1; i < layout.widths.size(); ++i)
            if (spare(i) > spare(most)) most = i;
        if (layout.widths.empty() || spare(most) == 0) return;
        --layout.widths[most];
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
        cut_headings(cut, width);
        cut_text_columns(columns, cut, width);
        if (cut.total() <= width) return cut;
        const std::optional<size_t> next = next_to_give_way(columns, layout);
        if (!next) {
            cut_text_columns(columns, cut, width, kLeastText);
            return cut;
        }
        layout.shown[*next] = false;
        layout.columns_left_out = true;
    }
}

bool right_aligned(CellKind kind) { return kind == CellKind::Number || kind == CellKind::ByteCount; }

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
    layout_.cells.assign(columns_.size(), 0);
    layout_.shown.assign(columns_.size(), true);
    layout_.cut_mark_columns = columns_of(cut_mark(encoding_), encoding_);
}

void Table::measure_cell(size_t column, std::string_view cell) { widen(column, columns_of(cell, encoding_)); }

void Table::measure_widest() {
    for (size_t i = 0; i < columns_.size(); ++i) widen(i, columns_[i].widest);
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
    std::string_view kept = cell;
    std::string_view mark;
    size_t shown = columns;
    if (columns > width) {
        // A cut after a word ends in the mark, not in spaces before it.
        kept = width > 0 ? first_characters(cell, width - 1, encoding_) : std::string_view();
        while (kept.size() > 1 && kept.back() == ' ') kept.remove_suffix(1);
        mark = width > 0 ? cut_mark(encoding_) : std::string_view();
        shown = width > 0 ? columns_of(kept, encoding_) + 1 : 0;
    }
    const size_t padding = width - shown;
    if (right_aligned(kind)) at = std::fill_n(at, padding, ' ');
    at = std::copy(kept.begin(), kept.end(), at);
    at = std::copy(mark.begin(), mark.end(), at);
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
    // The mark of columns left out stands where they would start.
    const bool marked = heading && layout_.columns_left_out;
    while (!marked && at > out.data() + start && at[-1] == ' ') --at;
    out.resize(static_cast<size_t>(at - out.data()));
    if (marked) {
        out.append(kGap, ' ');
        out += cut_mark(encoding_);
    }
    cut_to_the_terminal(out, start);
    out += '\n';
}

// A line wider than the terminal (its cells alone already are) is cut in place.
void Table::cut_to_the_terminal(std::string& out, size_t start) const {
    if (!width_ || *width_ == 0) return;
    const std::string_view line = std::string_view(out).substr(start);
    if (columns_of(line, encoding_) <= *width_) return;
    out.resize(start + first_characters(line, *width_ - 1, encoding_).size());
    out += cut_mark(encoding_);
}

}  // namespace kestovan
