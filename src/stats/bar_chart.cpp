/*
 * Folds long lists of counted rows down to a row limit and draws rows as text lines with bars. The
 * drawing goes over the rows twice: the first pass finds the widest label, the widest count and
 * the largest count, on which the layout and scale of every line depend, and the second writes the
 * lines, taking each bar's length from bar_length. No state is kept between calls.
 */
#include "stats/bar_chart.h"

#include <algorithm>

namespace kestovan {

namespace {

constexpr size_t kGap = 2;  // between label, count and bar

__extension__ typedef unsigned __int128 WideCount;

void append_padded(std::string& out, std::string_view text, size_t columns, size_t width) {
    // Columns are passed apart from the text because a label's bytes may outnumber its columns;
    // the min keeps the unsigned subtraction from wrapping.
    out.append(width - std::min(width, columns), ' ');
    out += text;
}

}  // namespace

std::vector<ChartRow> largest_rows_and_other(std::vector<ChartRow> rows, size_t most, std::string_view other,
                                             uint64_t other_count) {
    if (rows.size() <= most && other_count == 0) return rows;
    // One place is held back for the last row, so `most` must be at least 1.
    const size_t kept = std::min(rows.size(), most - 1);
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted, not rows, so the file order survives; stability lets the earlier of two
    // equal counts win.
    std::stable_sort(order.begin(), order.end(), [&rows](size_t a, size_t b) { return rows[a].count > rows[b].count; });
    std::vector<bool> keep(rows.size(), false);
    for (size_t i = 0; i < kept; ++i) keep[order[i]] = true;
    std::vector<ChartRow> fitted;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (keep[i]) fitted.push_back(std::move(rows[i]));
        else
            other_count += rows[i].count;
    }
    fitted.push_back({std::string(other), other.size(), other_count});
    return fitted;
}

size_t bar_length(uint64_t count, uint64_t largest, size_t room) {
    if (count == 0 || room == 0 || largest == 0) return 0;
    // The product may exceed 64 bits. Half of `largest` rounds to nearest: 17 of 40 in 20 cells
    // gives (340 + 20) / 40 = 9.
    const WideCount scaled = (WideCount{count} * room + largest / 2) / largest;
    return std::max<size_t>(1, static_cast<size_t>(std::min<WideCount>(scaled, room)));
}

void append_bar_chart(std::string& out, std::span<const ChartRow> rows, size_t width, std::string_view cell) {
    size_t label_width = 0, count_width = 0;
    uint64_t largest = 0;
    for (const ChartRow& row : rows) {
        label_width = std::max(label_width, row.label_columns);
        count_width = std::max(count_width, std::to_string(row.count).size());
        largest = std::max(largest, row.count);
    }
    const size_t taken = kChartIndent.size() + label_width + kGap + count_width + kGap;
    const size_t room = width > taken ? width - taken : 0;
    for (const ChartRow& row : rows) {
        out += kChartIndent;
        append_padded(out, row.label, row.label_columns, label_width);
        out.append(kGap, ' ');
        const std::string count = std::to_string(row.count);
        append_padded(out, count, count.size(), count_width);
        const size_t cells = bar_length(row.count, largest, room);
        // A line without a bar gets no trailing gap.
        if (cells > 0) out.append(kGap, ' ');
        for (size_t i = 0; i < cells; ++i) out += cell;
        out += '\n';
    }
}

}  // namespace kestovan
