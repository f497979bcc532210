// The listing of one file after another: every record a row, as CSV, JSON
// lines or a table fitted to the terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "output/listing_output.h"
#include "output/row_format.h"
#include "reading/record_pass.h"
#include "text/shown_text.h"

namespace kestovan {

struct ListingChoice {
    OutputFormat output = OutputFormat::Table;
    std::optional<std::vector<std::string>> fields;  // --fields, in the order given
    bool several_files = false;                      // CSV and JSON then name the file, tables are headed by it
    std::optional<size_t> width;                     // the terminal's, for a table
    TextEncoding encoding = TextEncoding::Utf8;      // the terminal's (JSON is always UTF-8)
};

class FileLister {
public:
    FileLister(ListingChoice choice, OutputBuffer& out, std::ostream& err)
        : choice_(std::move(choice)), out_(out), err_(err) {}

    // Lists the file on `out`; kUsageError with a line on `err` when it cannot, else kListed.
    [[nodiscard]] int list(const FileInHand& file);

private:
    [[nodiscard]] int list_lines(const FileInHand& file);
    [[nodiscard]] int list_table(const FileInHand& file);
    [[nodiscard]] int fail(const std::string& message);
    void report_tail(const FileInHand& file, uint64_t rows);

    ListingChoice choice_;
    OutputBuffer& out_;
    std::ostream& err_;
    size_t files_listed_ = 0;
    std::string last_csv_header_;
};

}  // namespace kestovan
