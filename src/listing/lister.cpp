#include "listing/lister.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>
#include <vector>

#include "listing/arguments.h"
#include "listing/check_report.h"
#include "listing/compare_report.h"
#include "listing/comparison.h"
#include "listing/row_format.h"
#include "listing/user_row.h"
#include "listing/users_format.h"
#include "listing/users_input.h"
#include "records/conversion.h"

namespace kestovan {

namespace {

constexpr std::string_view kProgram = "kestovan-list: ";

// What became of telling a file's format.
enum class Told { Format, Reported, Failed };

struct FileInHand {
    const std::string& shown;
    const std::string& path;
    UsersFormat format;
    UsersInput& input;
};

// Chunks in which the rest of a file is looked over.
constexpr size_t kScanChunk = size_t{1} << 16;

// Whether everything from where `input` stands to its end is zero.
bool zero_to_the_end(UsersInput& input) {
    for (auto chunk = input.next(kScanChunk); !chunk.empty(); chunk = input.next(kScanChunk))
        if (!all_zero(chunk)) return false;
    return all_zero(input.peek(kScanChunk));
}

class Lister {
public:
    Lister(const ListerArguments& arguments, ListingSink& sink, std::ostream& err, std::optional<size_t> width,
           TextEncoding encoding)
        : arguments_(arguments), out_(sink), err_(err), width_(width), encoding_(encoding) {}

    int run() {
        if (arguments_.compare) compare(arguments_.files[0], arguments_.files[1]);
        else
            for (const std::string& path : arguments_.files) {
                if (!out_.failed()) handle_file(path);
            }
        out_.flush();
        if (out_.failed()) return output_failed();
        return status_;
    }

private:
    // A reader that went away (a broken pipe) is told nothing; the shell knows.
    int output_failed() {
        if (out_.error() != EPIPE)
            err_ << kProgram << "cannot write the output: " << std::strerror(out_.error()) << '\n';
        return kUsageError;
    }

    void handle_file(const std::string& path) {
        const std::string shown = host_text(path, encoding_);
        Result<UsersInput, std::string> opened = UsersInput::open(path);
        if (!opened.ok()) return fail(shown + ": " + record_text(opened.error(), encoding_));
        UsersInput& input = opened.value();
        UsersFormat format = UsersFormat::PCBoard;
        if (tell_format(shown, input, format) != Told::Format) return;
        const FileInHand file{shown, path, format, input};
        if (arguments_.check) check(file);
        else if (arguments_.output == OutputFormat::Table)
            list_table(file);
        else
            list_lines(file);
        if (input.read_error() != 0) fail(shown + ": " + std::strerror(input.read_error()));
    }

    Told tell_format(const std::string& shown, UsersInput& input, UsersFormat& format) {
        if (arguments_.format) {
            format = *arguments_.format;
            return Told::Format;
        }
        const std::span<const uint8_t> head = input.peek(kDetectionHeadSize);
        const bool whole = input.size() ? head.size() == *input.size() : head.size() < kDetectionHeadSize;
        if (head.empty() && whole) return report_no_users(shown, "empty");
        const FormatDetection detection = detect_format(head, input.size().value_or(head.size()));
        if (detection.format) {
            format = *detection.format;
            return Told::Format;
        }
        if (detection.zeros && (whole || (input.rewindable() && zero_to_the_end(input))))
            return report_no_users(shown, "zeros");
        const std::string doubt = detection.zeros ? "starts with " + counted(head.size(), "zero byte", "zero bytes")
                                                  : detection.doubt;
        fail(shown + " " + doubt + "; say which with --pcboard or --zerova");
        return Told::Failed;
    }

    // A file that holds no users: what a run called off before its first
    // record leaves, or space set aside and never written. Clean, and nothing
    // to list.
    Told report_no_users(const std::string& shown, std::string_view what) {
        if (arguments_.check) out_.append(shown + ": " + std::string(what) + ", no users to check\n");
        else if (arguments_.output == OutputFormat::Table)
            out_.append(shown + ": " + std::string(what) + ", no users\n");
        return Told::Reported;
    }

    std::optional<RowReader> row_reader(const FileInHand& file, bool table) {
        auto fields = chosen_fields(file.format, arguments_.fields, table);
        if (!fields.ok()) {
            fail(file.shown + ": " + fields.error());
            return std::nullopt;
        }
        const bool with_file = !table && arguments_.files.size() > 1;
        const TextEncoding encoding = arguments_.output == OutputFormat::Json ? TextEncoding::Utf8 : encoding_;
        return RowReader(std::move(fields.value()), encoding,
                         with_file ? std::optional(host_text(file.path, encoding)) : std::nullopt, table);
    }

    // Calls `use` with each record in turn while the output takes it; returns
    // how many there were.
    uint64_t for_each_record(const FileInHand& file, const auto& use) {
        const size_t size = record_size(file.format);
        uint64_t number = 0;
        for (auto record = file.input.next(size); !record.empty() && !out_.failed(); record = file.input.next(size)) {
            use(++number, record);
            out_.write_when_full();
        }
        return number;
    }

    void list_lines(const FileInHand& file) {
        std::optional<RowReader> reader = row_reader(file, false);
        if (!reader) return;
        const std::vector<Column> columns = reader->columns();
        const bool csv = arguments_.output == OutputFormat::Csv;
        if (csv) {
            const std::string header = csv_header(columns);
            if (header != last_csv_header_) out_.append(header);
            last_csv_header_ = header;
        }
        const uint64_t rows = for_each_record(file, [&](uint64_t number, std::span<const uint8_t> record) {
            if (csv) reader->append_csv_line(out_, number, record);
            else
                reader->append_json_line(out_, number, record);
        });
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
            for_each_record(file, [&](uint64_t number, std::span<const uint8_t> record) {
                reader->measure(number, record, table);
            });
            if (!file.input.rewind()) return fail(file.shown + ": cannot read it a second time");
        } else {
            table.measure_widest();
        }
        table.fit(width_);
        if (arguments_.files.size() > 1)
            out_.append((files_listed_++ > 0 ? "\n" : "") + file.shown + ": " + std::string(format_name(file.format)) +
                        " users file\n");
        std::string line;
        table.append_heading(line);
        out_.append(line);
        const uint64_t rows = for_each_record(file, [&](uint64_t number, std::span<const uint8_t> record) {
            line.clear();
            table.append_line(line, reader->read_cells(number, record));
            out_.append(line);
        });
        report_tail(file, rows);
    }

    void report_tail(const FileInHand& file, uint64_t rows) {
        if (out_.failed()) return;
        const uint64_t tail = file.input.leftover();
        if (tail == 0) return;
        err_ << kProgram << file.shown << ": " << counted(tail, "byte", "bytes") << " after record " << rows
             << (tail == 1 ? " is" : " are") << " less than a whole record\n";
    }

    void check(const FileInHand& file) {
        CheckReport report(file.shown, file.format, encoding_);
        const bool zerova = file.format == UsersFormat::Zerova;
        DuplicateHandles handles;
        const size_t size = record_size(file.format);
        for (auto record = file.input.next(size); !record.empty(); record = file.input.next(size)) {
            report.add_record(record);
            if (zerova) handles.add(handle_of(record.first<zerova::kRecordSize>()));
        }
        report.add_tail(file.input.leftover());
        if (zerova && handles.second_pass_needed()) name_shared_handles(file, handles, report);
        out_.append(report.problem_lines() + report.summary_line());
        if (!report.clean()) status_ = std::max(status_, kProblemsFound);
    }

    void name_shared_handles(const FileInHand& file, DuplicateHandles& handles, CheckReport& report) {
        if (!file.input.rewind()) return report.add_unnamed_duplicates(handles.handles_held_more_than_once());
        uint64_t number = 0;
        for (auto record = file.input.next(zerova::kRecordSize); !record.empty();
             record = file.input.next(zerova::kRecordSize))
            handles.recheck(++number, handle_of(record.first<zerova::kRecordSize>()));
        for (const DuplicateHandles::Holders& holders : handles.duplicates()) report.add_duplicate(holders);
    }

    // --- Comparing ---

    struct Opened {
        std::string shown;
        std::optional<UsersInput> input;
    };

    Opened open_for_comparing(const std::string& path) {
        Opened opened{host_text(path, encoding_), std::nullopt};
        Result<UsersInput, std::string> input = UsersInput::open(path);
        if (input.ok()) opened.input.emplace(std::move(input.value()));
        else
            fail(opened.shown + ": " + record_text(input.error(), encoding_));
        return opened;
    }

    // The file is not of the kind its place on the command line says.
    bool of_the_other_kind(Opened& file, UsersFormat wanted) {
        const std::span<const uint8_t> head = file.input->peek(kDetectionHeadSize);
        const FormatDetection detection = detect_format(head, file.input->size().value_or(head.size()));
        // Zeros are no users (what a listing says of them), not users whose every field is to be compared.
        if (detection.zeros && wanted == UsersFormat::PCBoard) {
            fail(file.shown + " starts with " + counted(head.size(), "zero byte", "zero bytes") +
                 ", not the PCBoard users --compare takes first");
            return true;
        }
        if (!detection.format || *detection.format == wanted) return false;
        fail(file.shown + " is a " + std::string(format_name(*detection.format)) +
             " users file: --compare takes the PCBoard file first");
        return true;
    }

    uint64_t first_converted_record(const UsersInput& pcboard, const UsersInput& zerova) const {
        if (arguments_.start) return *arguments_.start;
        if (!pcboard.size() || !zerova.size()) return 1;
        const uint64_t users = *pcboard.size() / pcb::kRecordSize;
        const uint64_t records = *zerova.size() / zerova::kRecordSize;
        return records > users ? records - users + 1 : 1;
    }

    void compare(const std::string& pcboard_path, const std::string& zerova_path) {
        Opened pcboard = open_for_comparing(pcboard_path);
        Opened zerova = open_for_comparing(zerova_path);
        if (!pcboard.input || !zerova.input) return;
        if (of_the_other_kind(pcboard, UsersFormat::PCBoard) || of_the_other_kind(zerova, UsersFormat::Zerova)) return;
        const uint64_t first = first_converted_record(*pcboard.input, *zerova.input);
        zerova.input->skip((first - 1) * zerova::kRecordSize);

        CompareReport report(out_, pcboard.shown, zerova.shown, arguments_.output == OutputFormat::Json, encoding_);
        if (!arguments_.start) report.add_old_records(first - 1);
        Comparison comparison(first, [&report](const Finding& finding) { report.add(finding); });
        compare_records(*pcboard.input, *zerova.input, first, comparison, report);
        report.add_answers(comparison.answers());
        if (zerova.input->leftover() > 0) report.add_tail(zerova.input->leftover(), first + comparison.pairs() - 1);
        report.finish(comparison.pairs(), first);
        if (pcboard.input->read_error() != 0) fail(pcboard.shown + ": " + std::strerror(pcboard.input->read_error()));
        if (zerova.input->read_error() != 0) fail(zerova.shown + ": " + std::strerror(zerova.input->read_error()));
        if (!report.clean()) status_ = std::max(status_, kProblemsFound);
    }

    void compare_records(UsersInput& pcboard, UsersInput& zerova, uint64_t first, Comparison& comparison,
                         CompareReport& report) {
        for (;;) {
            const std::span<const uint8_t> source = pcboard.next(pcb::kRecordSize);
            if (source.empty() || out_.failed()) break;
            const std::span<const uint8_t> converted = zerova.next(zerova::kRecordSize);
            if (converted.empty()) return report_missing(pcboard, source, comparison.pairs() + 1, report);
            comparison.add_pair(source.first<pcb::kRecordSize>(), converted.first<zerova::kRecordSize>());
            out_.write_when_full();
        }
        uint64_t extra = 0;
        while (!zerova.next(zerova::kRecordSize).empty()) ++extra;
        if (extra > 0) report.add_extra(extra, first + comparison.pairs());
    }

    void report_missing(UsersInput& pcboard, std::span<const uint8_t> first_missing, uint64_t user,
                        CompareReport& report) {
        std::string name;
        append_joined_words(name, first_missing.first(pcb::kName.size), pcb::kName.size);
        uint64_t missing = 1;
        while (!pcboard.next(pcb::kRecordSize).empty()) ++missing;
        report.add_missing(missing, user, name);
    }

    void fail(const std::string& message) {
        err_ << kProgram << message << '\n';
        status_ = kUsageError;
    }

    const ListerArguments& arguments_;
    OutputBuffer out_;
    std::ostream& err_;
    std::optional<size_t> width_;
    TextEncoding encoding_;
    int status_ = kListed;
    size_t files_listed_ = 0;
    std::string last_csv_header_;
};

}  // namespace

int run_lister(std::span<const std::string> arguments, ListingSink& out, std::ostream& err,
               std::optional<size_t> terminal_width, TextEncoding encoding) {
    const ParsedArguments parsed = parse_arguments(arguments);
    if (std::holds_alternative<HelpWanted>(parsed)) {
        OutputBuffer help(out);
        help.append(usage_text());
        help.flush();
        if (help.failed() && help.error() != EPIPE)
            err << kProgram << "cannot write the output: " << std::strerror(help.error()) << '\n';
        return help.failed() ? kUsageError : kListed;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        err << kProgram << host_text(error->message, encoding) << "\n" << usage_synopsis();
        return kUsageError;
    }
    return Lister(std::get<ListerArguments>(parsed), out, err, terminal_width, encoding).run();
}

}  // namespace kestovan
