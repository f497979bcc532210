/*
 * Turns a file's records into figures and writes them out. Each batch is counted into a cleared
 * tally, the tallies are added to one accumulator, and the short tail goes in after the last
 * batch, before finish() yields the figures for text or JSON.
 */
#include "stats/stats_pass.h"

#include <vector>

#include "records/duplicate_handles.h"
#include "stats/board_statistics.h"
#include "stats/stats_report.h"

namespace kestovan {

namespace {

struct Nothing {};

}  // namespace

// One pass over the records, a tally of each batch added in the file's order.
void FileStatistics::show(const FileInHand& file) {
    // The initializer runs once for the process, on the first call, and the comma expression gives
    // the static its value.
    static const bool handles_sorted_on_threads = (sort_handles_with(run_parts), true);
    (void)handles_sorted_on_threads;
    StatsAccumulator statistics(record_size(file.format));
    std::vector<Nothing> workers = workers_for<Nothing>(file.input, [] { return Nothing{}; });
    for_each_batch<RecordTally>(
        file, workers,
        [](Nothing&, const RecordBatch& batch, RecordTally& tally) {
            tally.clear();
            for (size_t k = 0; k < batch.count; ++k) tally.add(batch.record(k));
        },
        [&](const RecordTally& tally) {
            statistics.add(tally);
            return out_.carry_on();
        });
    statistics.add_tail(file.input.leftover());
    const BoardStatistics figures = statistics.finish();
    const std::string_view format = format_name(file.format);
    // JSON takes the path as UTF-8 whatever encoding_ says.
    if (json_) return out_.append(statistics_json(host_text(file.path, TextEncoding::Utf8), format, figures));
    const bool utf8 = encoding_ == TextEncoding::Utf8;
    const StatsLook look{width_, bar_cell(terminal_, utf8), utf8};
    out_.append((files_shown_++ > 0 ? "\n" : "") + statistics_text(file.shown, format, figures, look));
}

}  // namespace kestovan
