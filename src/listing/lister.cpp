/*
 * Carries a run of the lister from its arguments to the exit status. Help, version and bad
 * arguments are answered at once; a Lister does the rest. It opens each file, settles its format
 * from the arguments or the first bytes, and makes one of four passes: statistics, check, table or
 * lines. The passes share one batch loop, in which workers turn records into output and that
 * output is taken in the file's order. Output buffer and exit status belong to the whole run, so a
 * bad file leaves its mark on the status while later files are still handled, but a failed output
 * ends the run.
 */
#include "listing/lister.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>
#include <vector>

#include "driver/command_line.h"
#include "listing/arguments.h"
#include "listing/check_report.h"
#include "listing/file_comparison.h"
#include "listing/listing_output.h"
#include "listing/parallel_batches.h"
#include "listing/row_format.h"
#include "listing/user_row.h"
#include "listing/users_format.h"
#include "listing/users_input.h"
#include "records/conversion.h"
#include "stats/board_statistics.h"
#include "stats/stats_report.h"

namespace kestovan {

namespace {

// What became of telling a file's format.
enum class Told { Format, Reported, Failed };

// Holds references to handle_file's locals and its path, so it must not outlive that call; only
// the format is a copy.
struct FileInHand {
    const std::string& shown;
    const std::string& path;
    UsersFormat format;
    UsersInput& input;
};

// Chunks in which the rest of a file is looked over.
constexpr size_t kScanChunk = size_t{1} << 16;

// Stands in for a worker or an output that has nothing to hold. The number of them in a worker
// vector still decides whether for_each_batch uses threads.
struct Nothing {};

// The width of the statistics' charts on a pipe or in a file.
constexpr size_t kStatsWidth = 80;

// Whether everything from where `input` stands to its end is zero.
bool zero_to_the_end(UsersInput& input) {
    // Moves the input on as it looks. tell_format can afford that, since it reports the file or
    // fails it afterwards and lists no records in either case.
    for (auto chunk = input.next(kScanChunk); !chunk.empty(); chunk = input.next(kScanChunk))
        if (!all_zero(chunk)) return false;
    // Whatever is still unread once next() yields nothing is looked at too, so a last piece is not
    // taken for zeros unseen.
    return all_zero(input.peek(kScanChunk));
}

// One run's state, carried from file to file. The arguments and the error stream are held by
// reference and must outlive it.
class Lister {
public:
    Lister(const ListerArguments& arguments, ListingSink& sink, std::ostream& err, std::optional<size_t> width,
           TextEncoding encoding)
        : arguments_(arguments), out_(sink), err_(err), width_(width), encoding_(encoding) {}

    int run() {
        // A comparison takes both its files from the arguments itself, so its status becomes the
        // run's as it stands.
        if (arguments_.compare) status_ = compare_files(arguments_, out_, err_, encoding_);
        else
            for (const std::string& path : arguments_.files) {
                // After a failed write no further file is opened, since nothing of it could be
                // shown.
                if (!out_.failed()) handle_file(path);
            }
        // The last bytes may go out only here, so failure is asked about after the flush. A failed
        // output overrides whatever status the files gave.
        out_.flush();
        if (out_.failed()) return output_failed();
        return status_;
    }

private:
    // A reader that went away (a broken pipe) is told nothing; the shell knows.
    int output_failed() {
        if (out_.error() != EPIPE)
            err_ << kProgram << "cannot write the output: " << std::strerror(out_.error()) << '\n';
        // A broken pipe gives this status too; only the message is withheld.
        return kUsageError;
    }

    // Takes one file from opening to its last record. A failure sets the status and returns, and
    // run() goes on with the next file.
    void handle_file(const std::string& path) {
        const std::string shown = host_text(path, encoding_);
        Result<UsersInput, std::string> opened = UsersInput::open(path);
        if (!opened.ok()) return fail(shown + ": " + record_text(opened.error(), encoding_));
        UsersInput& input = opened.value();
        // A starting value only: tell_format writes the real one whenever it returns Format, the
        // one outcome after which this is read.
        UsersFormat format = UsersFormat::PCBoard;
        // Reported leaves the status untouched, Failed has already set it; neither goes on to a
        // pass.
        if (tell_format(shown, path, input, format) != Told::Format) return;
        const FileInHand file{shown, path, format, input};
        // The order is the precedence: statistics win over a check, and the output format picks
        // the pass only when neither is asked for.
        if (arguments_.stats) show_statistics(file);
        else if (arguments_.check)
            check(file);
        else if (arguments_.output == OutputFormat::Table)
            list_table(file);
        else
            list_lines(file);
        // The batch loop just stops at a read error and leaves it in the input, so it is asked for
        // here once, whichever pass was made.
        if (input.read_error() != 0) fail(shown + ": " + std::strerror(input.read_error()));
    }

    // A format given in the arguments is taken without a look at the bytes. Otherwise the head is
    // put to detection, and a head of zeros leads to the question whether the whole file is zero.
    // The format parameter is written only when Format is returned.
    Told tell_format(const std::string& shown, const std::string& path, UsersInput& input, UsersFormat& format) {
        if (arguments_.format) {
            format = *arguments_.format;
            return Told::Format;
        }
        const std::span<const uint8_t> head = input.peek(kDetectionHeadSize);
        // With a known size, the head is the whole file when it is as long as that. Without one, a
        // head shorter than was asked for means the input ended; a head of exactly
        // kDetectionHeadSize leaves the question open and counts as not whole.
        const bool whole = input.size() ? head.size() == *input.size() : head.size() < kDetectionHeadSize;
        // An empty head alone does not make an empty file: one with a known size above zero that
        // yields no bytes goes on to detection.
        if (head.empty() && whole) return report_no_users(shown, path, "empty");
        const FormatDetection detection = detect_format(head, input.size().value_or(head.size()));
        if (detection.format) {
            format = *detection.format;
            return Told::Format;
        }
        // The scan to the end is made only when the head was not everything and the input can be
        // rewound. On a pipe, a full head of zeros stays undecided and fails with the request to
        // name the format.
        if (detection.zeros && (whole || (input.rewindable() && zero_to_the_end(input))))
            return report_no_users(shown, path, "zeros");
        const std::string doubt = detection.zeros ? "starts with " + counted(head.size(), "zero byte", "zero bytes")
                                                  : detection.doubt;
        fail(shown + " " + doubt + "; say which with --pcboard or --zerova");
        return Told::Failed;
    }

    // A file that holds no users: what a run called off before its first
    // record leaves, or space set aside and never written. Clean, and nothing
    // to list.
    Told report_no_users(const std::string& shown, const std::string& path, std::string_view what) {
        // A check answers in words whatever the output format, and JSON gets text of its own only
        // with statistics. A CSV or JSON listing gets nothing, which keeps prose out of it. The
        // status is left alone in every case.
        if (arguments_.check) out_.append(shown + ": " + std::string(what) + ", no users to check\n");
        else if (arguments_.stats && arguments_.output == OutputFormat::Json)
            out_.append(no_users_json(host_text(path, TextEncoding::Utf8), what));
        else if (arguments_.output == OutputFormat::Table)
            out_.append(shown + ": " + std::string(what) + ", no users\n");
        return Told::Reported;
    }

    // Returns nothing once the failure is reported and the status set, so a caller has only to
    // return. Each listing calls it once with a look at the result; the calls that make the
    // workers' readers repeat it with the same arguments and dereference it directly.
    std::optional<RowReader> row_reader(const FileInHand& file, bool table) {
        auto fields = chosen_fields(file.format, arguments_.fields, table);
        if (!fields.ok()) {
            fail(file.shown + ": " + fields.error());
            return std::nullopt;
        }
        // A table never carries the file in its rows: with several files, list_table writes a
        // title above each instead.
        const bool with_file = !table && arguments_.files.size() > 1;
        const TextEncoding encoding = arguments_.output == OutputFormat::Json ? TextEncoding::Utf8 : encoding_;
        return RowReader(std::move(fields.value()), encoding,
                         with_file ? std::optional(host_text(file.path, encoding)) : std::nullopt, table);
    }

    // As many workers as the file can use: one for each thread a regular file
    // is read on, one for anything else.
    template <class Worker>
    std::vector<Worker> workers_for(const FileInHand& file, const auto& make) {
        // Each worker is an object of its own, made by a separate call, so what it gathers needs
        // no lock. A single one keeps for_each_batch on the calling thread.
        std::vector<Worker> workers;
        const size_t count = file.input.rewindable() ? listing_threads() : 1;
        for (size_t i = 0; i < count; ++i) workers.push_back(make());
        return workers;
    }

    // Gives each batch of the file's records to `work` with a worker, and its
    // output to `take`, in the file's order, while the output takes them:
    // on several threads for a regular file, on this one for anything else,
    // and for what a file holds past its size when it was opened (records
    // added since) or past a worker that ran out of memory. Returns how many
    // records there were.
    template <class Output, class Worker>
    uint64_t for_each_batch(const FileInHand& file, std::vector<Worker>& workers, const auto& work, const auto& take) {
        const size_t size = record_size(file.format);
        UsersInput& input = file.input;
        // Run on each batch's output in both kinds of pass. It answers false once the output has
        // failed, which the loop below takes as its cue to stop.
        const auto taken = [&](const Output& output) {
            take(output);
            out_.write_when_full();
            return !out_.failed();
        };
        // Records handled so far. Records are numbered from 1, so the next batch begins at this
        // plus one.
        uint64_t number = 0;
        if (workers.size() > 1 && input.rewindable()) {
            const uint64_t start = input.position();
            // Whole records between the position and the size, rounded down: 1000 bytes left and
            // records of 300 make 3, and the last 100 bytes stay for the loop below. The min keeps
            // the subtraction from wrapping when the position is past the size.
            const uint64_t records = (*input.size() - std::min(start, *input.size())) / size;
            const std::optional<BatchesEnd> end = kestovan::for_each_batch<Worker, Output>(input.descriptor(), start,
                                                                                           records, size,
                                                                                           kListingBatchRecords,
                                                                                           workers, work, taken);
            if (end) {
                // The threads are given the descriptor rather than the input, so the input has to
                // be told how far they came; without this the loop below would hand out the same
                // records again.
                input.moved_to(start + end->records * size, end->error);
                number = end->records;
                // After a read error or a failed output there is nothing more to take. Otherwise
                // the loop below goes on from here with the numbering unbroken.
                if (end->error != 0 || out_.failed()) return number;
            }
        }
        // Used again for every batch, which is why a work function with an output to fill starts
        // by clearing it.
        Output output;
        for (auto bytes = input.next_records(size, kListingBatchRecords); !bytes.empty();
             bytes = input.next_records(size, kListingBatchRecords)) {
            const size_t count = bytes.size() / size;
            work(workers.front(), RecordBatch{number + 1, count, bytes, size}, output);
            // Counted before the output is taken, so the number returned includes a batch whose
            // output could not be written.
            number += count;
            if (!taken(output)) break;
        }
        return number;
    }

    // Workers only turn batches into text; the output buffer is touched where that text is taken,
    // which keeps the lines in the file's order.
    void list_lines(const FileInHand& file) {
        std::optional<RowReader> reader = row_reader(file, false);
        if (!reader) return;
        const std::vector<Column> columns = reader->columns();
        const bool csv = arguments_.output == OutputFormat::Csv;
        if (csv) {
            const std::string header = csv_header(columns);
            // Files with the same columns one after another read as a single CSV with one header.
            // Columns A, A, B, A give three headers: the second file adds none, the third and
            // fourth do.
            if (header != last_csv_header_) out_.append(header);
            last_csv_header_ = header;
        }
        std::vector<RowReader> readers = workers_for<RowReader>(file, [&] { return *row_reader(file, false); });
        const uint64_t rows = for_each_batch<TextBuffer>(
            file, readers,
            [csv](RowReader& reader, const RecordBatch& batch, TextBuffer& lines) {
                lines.clear();
                for (size_t k = 0; k < batch.count; ++k) {
                    if (csv) reader.append_csv_line(lines, batch.first + k, batch.record(k));
                    else
                        reader.append_json_line(lines, batch.first + k, batch.record(k));
                }
            },
            [&](const TextBuffer& lines) { out_.write_through(lines.text()); });
        report_tail(file, rows);
    }

    // Measures every row, then reads the file again to write them: a table of a
    // million users needs no more memory than one of ten. A file that can be
    // read only once gets every column at its widest.
    void list_table(const FileInHand& file) {
        std::optional<RowReader> reader = row_reader(file, true);
        if (!reader) return;
        Table table(reader->columns(), encoding_, true);
        if (file.input.rewindable()) {
            struct Measuring {
                RowReader reader;
                Table table;
            };
            // Each worker measures into a table of its own, so no widths are shared while the pass
            // runs.
            std::vector<Measuring> measuring = workers_for<Measuring>(file, [&] {
                return Measuring{*row_reader(file, true), Table(reader->columns(), encoding_, true)};
            });
            for_each_batch<Nothing>(
                file, measuring,
                [](Measuring& worker, const RecordBatch& batch, Nothing&) {
                    for (size_t k = 0; k < batch.count; ++k)
                        worker.reader.measure(batch.first + k, batch.record(k), worker.table);
                },
                [](const Nothing&) {});
            // Brings the workers' widths together, which has to happen before fit() settles the
            // layout.
            for (const Measuring& worker : measuring) table.widen_to(worker.table);
            // The measuring pass has used up the input; without going back, the writing pass would
            // find no records.
            if (!file.input.rewind()) return fail(file.shown + ": cannot read it a second time");
        } else {
            table.measure_widest();
        }
        // Fitted before the heading is written, since the heading and the rows are laid out by the
        // same table and have to line up.
        table.fit(width_);
        if (arguments_.files.size() > 1)
            out_.append((files_listed_++ > 0 ? "\n" : "") + file.shown + ": " + std::string(format_name(file.format)) +
                        " users file\n");
        std::string line;
        table.append_heading(line);
        out_.append(line);
        std::vector<RowReader> readers = workers_for<RowReader>(file, [&] { return *row_reader(file, true); });
        // The workers share one table here, so append_line must not change it. Reader and text are
        // each worker's own.
        const uint64_t rows = for_each_batch<std::string>(
            file, readers,
            [&table](RowReader& reader, const RecordBatch& batch, std::string& lines) {
                lines.clear();
                for (size_t k = 0; k < batch.count; ++k)
                    table.append_line(lines, reader.read_cells(batch.first + k, batch.record(k)));
            },
            [&](const std::string& lines) { out_.write_through(lines); });
        report_tail(file, rows);
    }

    void report_tail(const FileInHand& file, uint64_t rows) {
        // A pass cut short by a failed output leaves whole records unread, and those are not a
        // tail.
        if (out_.failed()) return;
        const uint64_t tail = file.input.leftover();
        if (tail == 0) return;
        // A remark only: the exit status stays as it was.
        err_ << kProgram << file.shown << ": " << counted(tail, "byte", "bytes") << " after record " << rows
             << (tail == 1 ? " is" : " are") << " less than a whole record\n";
    }

    // One pass over the records, a tally of each batch added in the file's order.
    void show_statistics(const FileInHand& file) {
        StatsAccumulator statistics(record_size(file.format));
        std::vector<Nothing> workers = workers_for<Nothing>(file, [] { return Nothing{}; });
        // Workers tally their own batches; the one accumulator is touched only where tallies are
        // taken.
        for_each_batch<RecordTally>(
            file, workers,
            [](Nothing&, const RecordBatch& batch, RecordTally& tally) {
                tally.clear();
                for (size_t k = 0; k < batch.count; ++k) tally.add(batch.record(k));
            },
            [&statistics](const RecordTally& tally) { statistics.add(tally); });
        // Spare bytes go into the figures, not to the error stream as in a listing, and have to be
        // in before finish() draws up the result.
        statistics.add_tail(file.input.leftover());
        const BoardStatistics figures = statistics.finish();
        const std::string_view format = format_name(file.format);
        if (arguments_.output == OutputFormat::Json)
            return out_.append(statistics_json(host_text(file.path, TextEncoding::Utf8), format, figures));
        const bool utf8 = encoding_ == TextEncoding::Utf8;
        // A known width means a terminal, and bar_cell is told whether there is one; without it
        // the charts take kStatsWidth.
        const StatsLook look{width_.value_or(kStatsWidth), bar_cell(width_.has_value(), utf8), utf8};
        out_.append((files_listed_++ > 0 ? "\n" : "") + statistics_text(file.shown, format, figures, look));
    }

    // A batch as the check sees it: the records with problems (by their
    // place in the batch) and every record's handle hash (a Zerova file's).
    struct CheckedBatch {
        // Clean records are not listed one by one, so the taker needs the total to work out how
        // many there were.
        size_t count = 0;
        std::vector<std::pair<size_t, std::vector<RecordProblem>>> faulty;
        std::vector<uint64_t> hashes;
    };

    void check(const FileInHand& file) {
        CheckReport report(file.shown, file.format, encoding_);
        // Gathers hashes in the first pass rather than handles. Only when they point to repeats is
        // the file read again to name them.
        DuplicateHandles handles;
        std::vector<Nothing> workers = workers_for<Nothing>(file, [] { return Nothing{}; });
        const UsersFormat format = file.format;
        for_each_batch<CheckedBatch>(
            file, workers,
            [format](Nothing&, const RecordBatch& batch, CheckedBatch& checked) {
                checked.count = batch.count;
                checked.faulty.clear();
                checked.hashes.clear();
                std::string joined;
                for (size_t k = 0; k < batch.count; ++k) {
                    const std::span<const uint8_t> record = batch.record(k);
                    std::vector<RecordProblem> problems = problems_in(format, record);
                    if (!problems.empty()) checked.faulty.emplace_back(k, std::move(problems));
                    // The view from login_handle may lie in the scratch string, so it is hashed
                    // before the next record can overwrite it.
                    checked.hashes.push_back(DuplicateHandles::hash_of(login_handle(format, record, joined)));
                }
            },
            [&](const CheckedBatch& checked) {
                // Turns the places of faulty records back into runs of clean ones. With 10 records
                // and problems at 3 and 7 it adds 3 clean, one checked, 3 clean, one checked, and
                // 2 clean after the loop. This needs the places in ascending order, as the
                // worker's loop gives them.
                size_t done = 0;
                for (const auto& [at, problems] : checked.faulty) {
                    report.add_clean(at - done);
                    report.add_checked(problems);
                    done = at + 1;
                }
                report.add_clean(checked.count - done);
                for (const uint64_t hash : checked.hashes) handles.add_hash(hash);
            });
        report.add_tail(file.input.leftover());
        if (handles.second_pass_needed()) name_shared_handles(file, handles, report);
        // Drawn up last, since the tail and the shared handles have a part in the report too.
        out_.append(report.problem_lines() + report.summary_line());
        // The larger status is kept: problems (1) after an unreadable file (2) leave it at 2.
        if (!report.clean()) status_ = std::max(status_, kProblemsFound);
    }

    // The records whose handles may be shared, with their numbers and handles.
    using MaybeShared = std::vector<std::pair<uint64_t, std::string>>;

    // Picks out the records whose hash came up more than once and notes their handles. The handles
    // themselves then decide, since two different ones can have the same hash.
    void name_shared_handles(const FileInHand& file, DuplicateHandles& handles, CheckReport& report) {
        // An input that cannot be read again still gives the report what the hashes tell, without
        // names.
        if (!file.input.rewind()) return report.add_unnamed_duplicates(handles.handles_held_more_than_once());
        std::vector<Nothing> workers = workers_for<Nothing>(file, [] { return Nothing{}; });
        // The workers see the hashes as const, while note_holder changes the same object on the
        // taking side; may_be_shared has to keep giving the same answers meanwhile.
        const DuplicateHandles& hashes = handles;
        const UsersFormat format = file.format;
        for_each_batch<MaybeShared>(
            file, workers,
            [&hashes, format](Nothing&, const RecordBatch& batch, MaybeShared& found) {
                found.clear();
                std::string joined;
                for (size_t k = 0; k < batch.count; ++k) {
                    const std::string_view handle = login_handle(format, batch.record(k), joined);
                    // Copied into a string, because what is found outlives both the scratch string
                    // and the batch's bytes.
                    if (hashes.may_be_shared(DuplicateHandles::hash_of(handle)))
                        found.emplace_back(batch.first + k, std::string(handle));
                }
            },
            [&](const MaybeShared& found) {
                for (const auto& [record, handle] : found) handles.note_holder(record, handle);
            });
        for (const DuplicateHandles::Holders& holders : handles.duplicates()) report.add_duplicate(holders);
    }

    void fail(const std::string& message) {
        err_ << kProgram << message << '\n';
        // Needs no max: kUsageError is the highest of the three statuses, and check() never lowers
        // it.
        status_ = kUsageError;
    }

    const ListerArguments& arguments_;
    OutputBuffer out_;
    std::ostream& err_;
    std::optional<size_t> width_;
    TextEncoding encoding_;
    int status_ = kListed;
    // Titles of tables and statistics written so far; each but the first gets a blank line before
    // it. The table of a lone file has no title and is not counted.
    size_t files_listed_ = 0;
    std::string last_csv_header_;
};

// The help or the version, on standard output.
int answer(std::string_view text, ListingSink& out, std::ostream& err) {
    OutputBuffer answer(out);
    answer.append(text);
    // Flushed before the error is asked for, since the text may still be waiting in the buffer.
    answer.flush();
    if (answer.failed() && answer.error() != EPIPE)
        err << kProgram << "cannot write the output: " << std::strerror(answer.error()) << '\n';
    return answer.failed() ? kUsageError : kListed;
}

// The converter's version, which the lister is built with.
std::string version_line() {
    // The space is kept, so "name 1.2" gives " 1.2" and no other is added. The line must hold a
    // space: without one, substr would throw.
    const std::string_view version = kVersionLine.substr(kVersionLine.find(' '));
    return "kestovan-list" + std::string(version) + "\n";
}

}  // namespace

int run_lister(std::span<const std::string> arguments, ListingSink& out, std::ostream& err,
               std::optional<size_t> terminal_width, TextEncoding encoding) {
    const ParsedArguments parsed = parse_arguments(arguments);
    if (std::holds_alternative<HelpWanted>(parsed)) return answer(usage_text(), out, err);
    if (std::holds_alternative<VersionWanted>(parsed)) return answer(version_line(), out, err);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        // A usage error puts the synopsis on the error stream, while help that was asked for goes
        // to the output and counts as success.
        err << kProgram << host_text(error->message, encoding) << "\n" << usage_synopsis();
        return kUsageError;
    }
    // The checks above leave only ListerArguments, and std::get would throw for anything else, so
    // a new alternative needs its branch before this. The Lister refers into the parsed arguments,
    // which live until run() returns.
    return Lister(std::get<ListerArguments>(parsed), out, err, terminal_width, encoding).run();
}

}  // namespace kestovan
