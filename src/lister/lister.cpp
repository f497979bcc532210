/*
 * Runs kestovan-list from its parsed arguments to the exit status. run_lister answers help,
 * version and usage errors itself and gives everything else to a Lister, which hands a comparison
 * over whole or takes the files one after another. Each file is opened, its format told, and its
 * records passed to the listing, the check or the statistics. These share one output buffer,
 * flushed before its failure is judged, and one status that a later, better file cannot lower.
 */
#include "lister/lister.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>
#include <vector>

#include "base/version.h"
#include "check/check_pass.h"
#include "compare/file_comparison.h"
#include "console/screen_model.h"
#include "lister/arguments.h"
#include "listing/field_catalogue.h"
#include "listing/listing_pass.h"
#include "output/listing_output.h"
#include "reading/record_pass.h"
#include "reading/users_format.h"
#include "reading/users_input.h"
#include "records/record_check.h"
#include "stats/stats_pass.h"
#include "stats/stats_report.h"

namespace kestovan {

namespace {

// What became of telling a file's format.
enum class Told { Format, Reported, Failed };

// Chunks in which the rest of a file is looked over.
constexpr size_t kScanChunk = size_t{1} << 16;

// Whether everything from where `input` stands to its end is zero.
bool zero_to_the_end(UsersInput& input) {
    // This uses up the input, so no records can be read from it afterwards; tell_format calls it
    // only where either answer ends the work on that file.
    for (auto chunk = input.next(kScanChunk); !chunk.empty(); chunk = input.next(kScanChunk))
        if (!all_zero(chunk)) return false;
    // An empty chunk from next() does not settle it: whatever peek() still shows must be zero too.
    return all_zero(input.peek(kScanChunk));
}

// The check names a problem's field as the listing does.
std::string_view listing_field_name(UsersFormat format, size_t offset) {
    const UserField* field = field_showing_byte(format, offset);
    return field ? field->column.key : std::string_view();
}

// Holds the arguments by reference, so they must outlive the run.
class Lister {
public:
    Lister(const ListerArguments& arguments, ListingSink& sink, std::ostream& err, std::optional<size_t> width,
           TextEncoding encoding)
        : arguments_(arguments),
          out_(sink),
          err_(err),
          encoding_(encoding),
          lister_(ListingChoice{arguments.output, arguments.fields, arguments.files.size() > 1, width, encoding}, out_,
                  err),
          statistics_(arguments.output == OutputFormat::Json, width.value_or(kDefaultColumns), width.has_value(),
                      encoding, out_) {}

    int run() {
        // Written once before the loop, so that several files share a single header row.
        if (arguments_.mode == ListerMode::Check && arguments_.output == OutputFormat::Csv)
            out_.append(check_csv_header());
        if (arguments_.mode == ListerMode::Compare) status_ = compare_files(compared_files(), out_, err_, encoding_);
        else
            for (const std::string& path : arguments_.files) {
                // After an output failure the remaining files are not even opened.
                if (!out_.failed()) handle_file(path);
            }
        // Buffered output may fail only when it is written, so the flush has to come before
        // failed() is asked; an output failure then replaces whatever status the files gave.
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
        // A file that cannot be opened costs the run its status but not its other files: run()
        // goes on with the next path.
        if (!opened.ok()) return fail(shown + ": " + record_text(opened.error(), encoding_));
        UsersInput& input = opened.value();
        UsersFormat format = UsersFormat::PCBoard;
        if (tell_format(shown, path, input, format) != Told::Format) return;
        const FileInHand file{shown, path, format, input};
        if (arguments_.mode == ListerMode::Stats) statistics_.show(file);
        else
            note(arguments_.mode == ListerMode::Check
                     ? check_file(file, out_, arguments_.output, encoding_, listing_field_name)
                     : lister_.list(file));
        // Asked after the pass, because reading can fail midway; what was already put out stays,
        // and the status tells that it is incomplete.
        if (input.read_error() != 0) fail(shown + ": " + std::strerror(input.read_error()));
        if (input.changed_since_opened()) warn_of_change(shown);
    }

    // What was read may mix the file as it was and as it became.
    void warn_of_change(const std::string& shown) {
        err_ << kProgram << shown << changed_while_read() << '\n';
        note(kProblemsFound);
    }

    Told tell_format(const std::string& shown, const std::string& path, UsersInput& input, UsersFormat& format) {
        if (arguments_.format) {
            format = *arguments_.format;
            return Told::Format;
        }
        // peek() leaves the input where it stands, so the pass still begins at the first record.
        const std::span<const uint8_t> head = input.peek(kDetectionHeadSize);
        // With a known size the head is the whole file when the lengths match; without one, a head
        // shorter than was asked for means the input has ended.
        const bool whole = input.size() ? head.size() == *input.size() : head.size() < kDetectionHeadSize;
        if (head.empty() && whole) return report_no_users(shown, path, "empty");
        const FormatDetection detection = detect_format(head, input.size().value_or(head.size()));
        if (detection.format) {
            format = *detection.format;
            return Told::Format;
        }
        // Zeros in the head prove nothing about the rest, so a longer file is scanned to its end;
        // one that cannot be rewound is not, and falls through to the complaint below.
        if (detection.zeros && (whole || (input.rewindable() && zero_to_the_end(input))))
            return report_no_users(shown, path, "zeros");
        const std::string doubt = detection.zeros ? "starts with " + counted(head.size(), "zero byte", "zero bytes")
                                                  : detection.doubt;
        fail(shown + " " + record_text(doubt, encoding_) + "; say which with --pcboard or --zerova");
        return Told::Failed;
    }

    // A file that holds no users: what a run called off before its first
    // record leaves, or space set aside and never written. Clean, and nothing
    // to list.
    Told report_no_users(const std::string& shown, const std::string& path, std::string_view what) {
        // CSV, and JSON other than that of --stats, get no line here, which keeps remarks out of
        // the data. The status stays as it was.
        const bool check = arguments_.mode == ListerMode::Check;
        if (arguments_.output == OutputFormat::Table)
            out_.append(shown + ": " + std::string(what) + (check ? ", no users to check\n" : ", no users\n"));
        else if (arguments_.mode == ListerMode::Stats && arguments_.output == OutputFormat::Json)
            out_.append(no_users_json(host_text(path, TextEncoding::Utf8), what));
        return Told::Reported;
    }

    ComparedFiles compared_files() const {
        // Both indices exist because parse_arguments refuses --compare with any number of files
        // but two.
        return {arguments_.files[0],      arguments_.files[1],     arguments_.start,
                arguments_.pcboard_named, arguments_.zerova_named, arguments_.output == OutputFormat::Json};
    }

    // Keeps the worst status so far: files ending in 1, 0 and 1 leave 1, and after a 2 nothing
    // lowers it.
    void note(int status) { status_ = std::max(status_, status); }

    void fail(const std::string& message) {
        err_ << kProgram << message << '\n';
        status_ = kUsageError;
    }

    const ListerArguments& arguments_;
    // Must stay declared before lister_ and statistics_: members are built in this order, and both
    // are given this buffer.
    OutputBuffer out_;
    std::ostream& err_;
    TextEncoding encoding_;
    FileLister lister_;
    FileStatistics statistics_;
    int status_ = kListed;
};

// The help or the version, on standard output.
int answer(std::string_view text, ListingSink& out, std::ostream& err) {
    OutputBuffer answer(out);
    answer.append(text);
    answer.flush();
    // A broken pipe prints nothing but still returns kUsageError.
    if (answer.failed() && answer.error() != EPIPE)
        err << kProgram << "cannot write the output: " << std::strerror(answer.error()) << '\n';
    return answer.failed() ? kUsageError : kListed;
}

// The converter's version, which the lister is built with.
std::string version_line() { return "kestovan-list " + std::string(kVersion) + "\n"; }

}  // namespace

int run_lister(std::span<const std::string> arguments, ListingSink& out, std::ostream& err,
               std::optional<size_t> terminal_width, TextEncoding encoding) {
    const ParsedArguments parsed = parse_arguments(arguments);
    if (std::holds_alternative<HelpWanted>(parsed)) return answer(usage_text(), out, err);
    if (std::holds_alternative<VersionWanted>(parsed)) return answer(version_line(), out, err);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        // The message is UTF-8 and may quote an argument, so it is converted to the terminal's
        // encoding first.
        err << kProgram << host_text(error->message, encoding) << "\n" << usage_synopsis();
        return kUsageError;
    }
    // The temporary Lister refers into `parsed`, which lives until run() has returned.
    return Lister(std::get<ListerArguments>(parsed), out, err, terminal_width, encoding).run();
}

}  // namespace kestovan
