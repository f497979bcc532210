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
    RecordStream(std::istream& in, size_t record_size) : in_(in), record_size_(record_size) {}

    // The first bytes of the file, without consuming them.
    std::span<const uint8_t> peek(size_t count) {
        fill(count);
        return std::span(buffer_).subspan(start_, std::min(count, buffer_.size() - start_));
    }

    // The next whole record, or an empty span at the end.
    std::span<const uint8_t> next() {
        fill(record_size_);
        if (buffer_.size() - start_ < record_size_) return {};
        const std::span<const uint8_t> record = std::span(buffer_).subspan(start_, record_size_);
        start_ += record_size_;
        return record;
    }

    void use_record_size(size_t record_size) { record_size_ = record_size; }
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
    size_t record_size_;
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
        OpenedFile& file = std::get<OpenedFile>(opened);
        RecordStream records(*file.in, kDetectionHeadSize);
        const std::optional<UsersFormat> format = format_of(shown, records, file.size);
        if (!format) return;
        records.use_record_size(record_size(*format));
        if (arguments_.check)
            check(shown, *format, records);
        else
            list(shown, path, *format, records);
        if (records.failed()) fail(shown + ": read failed");
    }

    std::optional<UsersFormat> format_of(const std::string& shown, RecordStream& records, uint64_t size) {
        if (arguments_.format) return arguments_.format;
        const FormatDetection detection = detect_format(records.peek(kDetectionHeadSize), size);
        if (!detection.format) fail(shown + " " + detection.doubt + "; say which with --pcboard or --zerova");
        return detection.format;
    }

    void list(const std::string& shown, const std::string& path, UsersFormat format, RecordStream& records) {
        const bool with_file = arguments_.files.size() > 1 && arguments_.output != OutputFormat::Table;
        const std::vector<Column> columns = columns_for(format, with_file);
        start_listing(shown, format, columns);
        std::vector<Row> table;
        uint64_t number = 0;
        for (auto record = records.next(); !record.empty(); record = records.next()) {
            Row row = row_of(format, ++number, record);
            if (with_file) row.insert(row.begin(), host_text_to_shown(path));
            if (arguments_.output == OutputFormat::Table)
                table.push_back(std::move(row));
            else
                out_ << (arguments_.output == OutputFormat::Csv ? csv_line(row) : json_line(columns, row));
        }
        if (arguments_.output == OutputFormat::Table) out_ << table_text(columns, table, width_);
        if (records.leftover() > 0)
            err_ << kProgram << shown << ": " << records.leftover() << " bytes after record " << number
                 << " are less than a whole record\n";
    }

    void start_listing(const std::string& shown, UsersFormat format, const std::vector<Column>& columns) {
        if (arguments_.output == OutputFormat::Table && arguments_.files.size() > 1) {
            out_ << (files_listed_ > 0 ? "\n" : "") << shown << ": " << format_name(format) << " users file\n";
        }
        if (arguments_.output == OutputFormat::Csv) {
            const std::string header = csv_header(columns);
            if (header != last_csv_header_) out_ << header;
            last_csv_header_ = header;
        }
        ++files_listed_;
    }

    void check(const std::string& shown, UsersFormat format, RecordStream& records) {
        CheckReport report(shown, format);
        for (auto record = records.next(); !record.empty(); record = records.next()) report.add_record(record);
        report.add_tail(records.leftover());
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
