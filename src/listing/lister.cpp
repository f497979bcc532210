#include "listing/lister.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <variant>
#include <vector>

#include "listing/arguments.h"
#include "listing/check_report.h"
#include "listing/row_format.h"
#include "listing/user_row.h"
#include "listing/users_format.h"

namespace kestovan {

namespace {

constexpr std::string_view kProgram = "kestovan-list: ";

struct OpenedFile {
    std::unique_ptr<std::istream> in;
    uint64_t size;
};

// A regular file is read as it goes; anything else (a pipe, a device) is read
// whole first, since its size is only known at its end.
std::variant<OpenedFile, std::string> open_users_file(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) return error.message();
    if (std::filesystem::is_directory(status)) return std::string("is a directory");
    auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*file) return std::string(std::strerror(errno));
    if (std::filesystem::is_regular_file(status)) {
        const uint64_t size = std::filesystem::file_size(path, error);
        if (error) return error.message();
        return OpenedFile{std::move(file), size};
    }
    std::string contents(std::istreambuf_iterator<char>(*file), {});
    if (file->bad()) return std::string("read failed");
    const uint64_t size = contents.size();
    return OpenedFile{std::make_unique<std::istringstream>(std::move(contents)), size};
}

// Whole records one after another, and what is left over at the end.
class RecordStream {
public:
    explicit RecordStream(std::istream& in) : in_(in) {}

    // The first bytes of the file, without consuming them.
    std::span<const uint8_t> peek(size_t count) {
        fill(count);
        return std::span(buffer_).subspan(start_, std::min(count, buffer_.size() - start_));
    }

    // The next whole record, or an empty span at the end. It stays valid until
    // the next call.
    std::span<const uint8_t> next(size_t record_size) {
        fill(record_size);
        if (buffer_.size() - start_ < record_size) return {};
        const std::span<const uint8_t> record = std::span(buffer_).subspan(start_, record_size);
        start_ += record_size;
        return record;
    }

    // Back to the first record, for a second pass.
    [[nodiscard]] bool rewind() {
        in_.clear();
        in_.seekg(0);
        buffer_.clear();
        start_ = 0;
        return static_cast<bool>(in_);
    }

    [[nodiscard]] uint64_t leftover() const { return buffer_.size() - start_; }
    [[nodiscard]] bool failed() const { return in_.bad(); }

private:
    static constexpr size_t kChunk = 1 << 16;

    void fill(size_t wanted) {
        if (buffer_.size() - start_ >= wanted || !in_) return;
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
        while (buffer_.size() < wanted && in_) {
            const size_t had = buffer_.size();
            buffer_.resize(had + std::max(kChunk, wanted - had));
            in_.read(reinterpret_cast<char*>(buffer_.data() + had), static_cast<std::streamsize>(buffer_.size() - had));
            buffer_.resize(had + static_cast<size_t>(in_.gcount()));
        }
    }

    std::istream& in_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
};

Row row_of(UsersFormat format, uint64_t number, std::span<const uint8_t> record) {
    if (format == UsersFormat::PCBoard) return pcboard_row(number, record.first<pcb::kRecordSize>());
    return zerova_row(number, record.first<zerova::kRecordSize>());
}

class Lister {
public:
    Lister(const ListerArguments& arguments, std::ostream& out, std::ostream& err, std::optional<size_t> width)
        : arguments_(arguments), out_(out), err_(err), width_(width) {}

    int run() {
        for (const std::string& path : arguments_.files) handle_file(path);
        out_.flush();
        return status_;
    }

private:
    void handle_file(const std::string& path) {
        const std::string shown = host_text_to_shown(path);
        auto opened = open_users_file(path);
        if (auto* failure = std::get_if<std::string>(&opened)) return fail(shown + ": " + *failure);
        if (std::get<OpenedFile>(opened).size == 0 && !arguments_.format) return report_empty(shown);
        RecordStream records(*std::get<OpenedFile>(opened).in);
        const std::optional<UsersFormat> format = format_of(shown, records, std::get<OpenedFile>(opened).size);
        if (!format) return;
        const FileInHand file{shown, path, *format, records};
        if (arguments_.check)
            check(file);
        else if (arguments_.output == OutputFormat::Table)
            list_table(file);
        else
            list_lines(file);
        if (records.failed()) fail(shown + ": read failed");
    }

    struct FileInHand {
        const std::string& shown;
        const std::string& path;
        UsersFormat format;
        RecordStream& records;
    };

    std::optional<UsersFormat> format_of(const std::string& shown, RecordStream& records, uint64_t size) {
        if (arguments_.format) return arguments_.format;
        const FormatDetection detection = detect_format(records.peek(kDetectionHeadSize), size);
        if (!detection.format) fail(shown + " " + detection.doubt + "; say which with --pcboard or --zerova");
        return detection.format;
    }

    // Calls `use` with each row of the file in turn; returns how many there were.
    uint64_t for_each_row(const FileInHand& file, bool with_file, const auto& use) {
        const size_t size = record_size(file.format);
        uint64_t number = 0;
        for (auto record = file.records.next(size); !record.empty(); record = file.records.next(size)) {
            Row row = row_of(file.format, ++number, record);
            if (with_file) row.insert(row.begin(), host_text_to_shown(file.path));
            use(row);
        }
        return number;
    }

    void list_lines(const FileInHand& file) {
        const bool with_file = arguments_.files.size() > 1;
        const std::vector<Column> columns = columns_for(file.format, with_file);
        if (arguments_.output == OutputFormat::Csv) {
            const std::string header = csv_header(columns);
            if (header != last_csv_header_) out_ << header;
            last_csv_header_ = header;
        }
        const uint64_t rows = for_each_row(file, with_file, [&](const Row& row) {
            out_ << (arguments_.output == OutputFormat::Csv ? csv_line(row) : json_line(columns, row));
        });
        report_tail(file, rows);
    }

    // Measures every row, then reads the file again to write them: a table of a
    // million users needs no more memory than one of ten.
    void list_table(const FileInHand& file) {
        Table table(columns_for(file.format, false));
        for_each_row(file, false, [&](const Row& row) { table.measure(row); });
        if (!file.records.rewind()) return fail(file.shown + ": cannot read it a second time");
        table.fit(width_);
        if (arguments_.files.size() > 1)
            out_ << (files_listed_++ > 0 ? "\n" : "") << file.shown << ": " << format_name(file.format) << " users file\n";
        out_ << table.heading();
        const uint64_t rows = for_each_row(file, false, [&](const Row& row) { out_ << table.line(row); });
        report_tail(file, rows);
    }

    // Either kind of users file with no users: what a run called off before its
    // first record leaves. Clean, and nothing to list.
    void report_empty(const std::string& shown) {
        if (arguments_.check)
            out_ << shown << ": empty, no users to check\n";
        else if (arguments_.output == OutputFormat::Table)
            out_ << shown << ": empty, no users\n";
    }

    void report_tail(const FileInHand& file, uint64_t rows) {
        if (file.records.leftover() == 0) return;
        err_ << kProgram << file.shown << ": " << file.records.leftover() << " bytes after record " << rows
             << " are less than a whole record\n";
    }

    void check(const FileInHand& file) {
        CheckReport report(file.shown, file.format);
        const size_t size = record_size(file.format);
        for (auto record = file.records.next(size); !record.empty(); record = file.records.next(size))
            report.add_record(record);
        report.add_tail(file.records.leftover());
        out_ << report.problem_lines() << report.summary_line();
        if (!report.clean()) status_ = std::max(status_, kProblemsFound);
    }

    void fail(const std::string& message) {
        err_ << kProgram << message << '\n';
        status_ = kUsageError;
    }

    const ListerArguments& arguments_;
    std::ostream& out_;
    std::ostream& err_;
    std::optional<size_t> width_;
    int status_ = kListed;
    size_t files_listed_ = 0;
    std::string last_csv_header_;
};

}  // namespace

int run_lister(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
               std::optional<size_t> terminal_width) {
    const ParsedArguments parsed = parse_arguments(arguments);
    if (std::holds_alternative<HelpWanted>(parsed)) {
        out << usage_text();
        return kListed;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        err << kProgram << host_text_to_shown(error->message) << "\n" << usage_text().substr(0, usage_text().find('\n') + 1);
        return kUsageError;
    }
    return Lister(std::get<ListerArguments>(parsed), out, err, terminal_width).run();
}

}  // namespace kestovan
