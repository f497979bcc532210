// What --check tells about one file. As text: each problem with its record,
// field and byte offset, up to a screenful, then the count. As CSV or JSON:
// every finding, one row or object each, nothing left out, for a script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/listing_output.h"
#include "output/row_format.h"
#include "reading/users_format.h"
#include "records/duplicate_handles.h"
#include "records/record_check.h"
#include "text/shown_text.h"

namespace kestovan {

// What is wrong with one record of the format; nothing for a sound one.
[[nodiscard]] std::vector<RecordProblem> problems_in(UsersFormat format, std::span<const uint8_t> record);

// The handle a record's user logs in by: a Zerova record's own, or the one the
// conversion makes of a PCBoard user's name by the word rule (PCBoard told
// them apart by their spaces). `joined` is room for that handle, which the
// result may be a view of.
[[nodiscard]] std::string_view login_handle(UsersFormat format, std::span<const uint8_t> record, std::string& joined);

// The name the listing gives the field that shows the byte at `offset` of a
// record; empty for a byte no field shows. The check is told it by whoever
// knows the listing's fields.
using FieldNamer = std::string_view (*)(UsersFormat format, size_t offset);

// The header row of --check --format=csv, once a run, before any file's rows.
[[nodiscard]] std::string_view check_csv_header();

// How a check is written: text, CSV or JSON, the file's name as a terminal
// may show it and as JSON writes it (UTF-8).
struct CheckOutput {
    OutputFormat format;
    std::string shown_name;
    std::string json_name;
    TextEncoding encoding;
};

class CheckReport {
public:
    // A problem is named by `field_namer` where it names the field, else by the check.
    CheckReport(CheckOutput output, UsersFormat format, FieldNamer field_namer = nullptr);

    // The records in the file's order, as problems_in() found them: `count`
    // with no problem, or one with these and the handle of its user.
    void add_clean(uint64_t count) { records_ += count; }
    void add_checked(const std::vector<RecordProblem>& problems, std::string_view handle = {});
    // Bytes after the last whole record.
    void add_tail(uint64_t tail_bytes);
    // A handle held by more than one user (of a PCBoard file: once converted).
    void add_duplicate(const DuplicateHandles::Holders& holders);
    // Handles held more than once in a file that cannot be read again to name them.
    void add_unnamed_duplicates(uint64_t handles);

    // How many records of each shared handle the report names: the text's
    // first ten, every one in CSV and JSON.
    [[nodiscard]] size_t holders_named() const;

    [[nodiscard]] bool clean() const { return problems_ == 0; }
    // CSV and JSON: the rows since the last call, handed over; nothing for text.
    [[nodiscard]] std::string take_rows();
    // Text: the problem lines so far (each ending in LF), at most
    // kProblemLinesShown of them; nothing for CSV and JSON.
    [[nodiscard]] std::string problem_lines() const;
    // Text: "USERS: 3 problems in 2 of 10 PCBoard records (1 not shown; ...)"
    // (a short tail adds " and a short tail of 150 bytes", shared handles
    // " and 1 handle held by more than one user"), or
    // "USERS.DAT: 2 handles held by more than one user in 10 Zerova records"
    // ("... once converted, in 10 PCBoard records"), or
    // "USERS: no problems in 10 PCBoard records". CSV and JSON: nothing.
    [[nodiscard]] std::string summary_line() const;

private:
    // One finding as CSV and JSON give it.
    struct Row {
        std::optional<uint64_t> record;
        std::string_view field;
        std::optional<uint64_t> byte;
        std::string found;  // code page 437
        std::string_view expected;
        std::string handle;  // code page 437
        std::span<const uint64_t> other_records;
    };

    [[nodiscard]] bool text() const { return output_.format == OutputFormat::Table; }
    void add_line(const std::string& line);
    void add_row(const Row& row);
    void add_holder_row(const DuplicateHandles::Holders& holders);
    [[nodiscard]] std::string field_name(const RecordProblem& problem) const;
    [[nodiscard]] std::string once_converted() const;

    CheckOutput output_;
    UsersFormat format_;
    FieldNamer field_namer_;
    uint64_t records_ = 0;
    uint64_t faulty_records_ = 0;
    uint64_t problems_ = 0;
    uint64_t lines_shown_ = 0;
    uint64_t tail_bytes_ = 0;
    uint64_t shared_handles_ = 0;
    uint64_t told_in_one_line_ = 0;  // problems a shown line tells of beside its first
    std::string lines_;
};

}  // namespace kestovan
