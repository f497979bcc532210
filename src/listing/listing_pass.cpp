/*
 * Lists one file per call, as a table or as CSV or JSON lines, and hands back a status for the
 * caller to gather. Workers with a RowReader each turn batches of records into text, and the
 * taking function writes it and says whether to carry on. A table from a rewindable file takes two
 * passes, one to measure and one to write. The title count and the last CSV header live on between
 * calls, so the files of one listing belong to one FileLister.
 */
#include "listing/listing_pass.h"

#include "base/exit_status.h"
#include "listing/user_row.h"
#include "records/record_check.h"

namespace kestovan {

namespace {

// The output of the measuring pass, whose results stay in its workers.
struct Nothing {};

}  // namespace

int FileLister::list(const FileInHand& file) {
    return choice_.output == OutputFormat::Table ? list_table(file) : list_lines(file);
}

// Hands the status back, so a caller reports and returns in one statement.
int FileLister::fail(const std::string& message) {
    err_ << kProgram << message << '\n';
    return kUsageError;
}

namespace {

// Returns a bad choice of fields instead of reporting it. Each listing looks at the first result
// and reports it; the later calls for the workers use the same arguments and take the value
// directly.
Result<RowReader, std::string> row_reader(const ListingChoice& choice, const FileInHand& file, bool table) {
    auto fields = chosen_fields(file.format, choice.fields, table);
    if (!fields.ok()) return failure(file.shown + ": " + fields.error());
    const bool with_file = !table && choice.several_files;
    const TextEncoding encoding = choice.output == OutputFormat::Json ? TextEncoding::Utf8 : choice.encoding;
    return RowReader(std::move(fields.value()), encoding,
                     with_file ? std::optional(host_text(file.path, encoding)) : std::nullopt, table);
}

}  // namespace

int FileLister::list_lines(const FileInHand& file) {
    Result<RowReader, std::string> reader = row_reader(choice_, file, false);
    if (!reader.ok()) return fail(reader.error());
    const std::vector<Column> columns = reader.value().columns();
    const bool csv = choice_.output == OutputFormat::Csv;
    if (csv) {
        const std::string header = csv_header(columns);
        // Compared with the last CSV header written or matched, even in an earlier call: columns
        // A, A, B give two headers, not three.
        if (header != last_csv_header_) out_.append(header);
        last_csv_header_ = header;
    }
    std::vector<RowReader> readers = workers_for<RowReader>(file.input,
                                                            [&] { return row_reader(choice_, file, false).value(); });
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
        [&](const TextBuffer& lines) {
            out_.write_through(lines.text());
            return out_.carry_on();
        });
    report_tail(file, rows);
    return kListed;
}

// Measures every row, then reads the file again to write them: a table of a
// million users needs no more memory than one of ten. A file that can be read
// only once gets every column at its widest.
int FileLister::list_table(const FileInHand& file) {
    Result<RowReader, std::string> reader = row_reader(choice_, file, true);
    if (!reader.ok()) return fail(reader.error());
    const std::vector<Column> columns = reader.value().columns();
    Table table(columns, choice_.encoding);
    if (file.input.rewindable()) {
        struct Measuring {
            RowReader reader;
            Table table;
        };
        // A table for each worker keeps the threads off a shared layout; the widths are brought
        // together once the pass is over.
        std::vector<Measuring> measuring = workers_for<Measuring>(file.input, [&] {
            return Measuring{row_reader(choice_, file, true).value(), Table(columns, choice_.encoding)};
        });
        for_each_batch<Nothing>(
            file, measuring,
            [](Measuring& worker, const RecordBatch& batch, Nothing&) {
                for (size_t k = 0; k < batch.count; ++k)
                    worker.reader.measure(batch.first + k, batch.record(k), worker.table);
            },
            [&](const Nothing&) { return out_.carry_on(); });
        for (const Measuring& worker : measuring) table.widen_to(worker.table);
        // The measuring pass has been through the records already, so the writing pass needs the
        // input back at its start.
        if (!file.input.rewind()) return fail(file.shown + ": cannot read it a second time");
    } else {
        table.measure_widest();
    }
    // Has to follow all the measuring and come before the heading, which uses the layout as it
    // then stands.
    table.fit(choice_.width);
    if (choice_.several_files)
        out_.append((files_listed_++ > 0 ? "\n" : "") + file.shown + ": " + std::string(format_name(file.format)) +
                    " users file\n");
    std::string line;
    table.append_heading(line);
    out_.append(line);
    std::vector<RowReader> readers = workers_for<RowReader>(file.input,
                                                            [&] { return row_reader(choice_, file, true).value(); });
    // All workers write through the one fitted table, so append_line must leave it unchanged.
    const uint64_t rows = for_each_batch<std::string>(
        file, readers,
        [&table](RowReader& reader, const RecordBatch& batch, std::string& lines) {
            lines.clear();
            for (size_t k = 0; k < batch.count; ++k)
                table.append_line(lines, reader.read_cells(batch.first + k, batch.record(k)));
        },
        [&](const std::string& lines) {
            out_.write_through(lines);
            return out_.carry_on();
        });
    report_tail(file, rows);
    return kListed;
}

void FileLister::report_tail(const FileInHand& file, uint64_t rows) {
    // When a failed output cut the pass short, what is left may be whole records and not a tail.
    if (out_.failed()) return;
    const uint64_t tail = file.input.leftover();
    if (tail == 0) return;
    // Only a remark: the listing still returns kListed.
    err_ << kProgram << file.shown << ": " << counted(tail, "byte", "bytes") << " after record " << rows
         << (tail == 1 ? " is" : " are") << " less than a whole record\n";
}

}  // namespace kestovan
