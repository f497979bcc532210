// What --compare writes: each finding as a line of text (a screenful of them,
// then the count) or as one JSON object a line, the answers every converted
// user was given, and a closing line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "output/listing_output.h"
#include "text/shown_text.h"

namespace kestovan {

class CompareReport {
public:
    // The names are the files' names as they may appear on a terminal.
    CompareReport(OutputBuffer& out, std::string pcboard_name, std::string zerova_name, bool json,
                  TextEncoding encoding);

    void add(const Finding& finding);
    // The answers' summary and the users whose answers differ.
    void add_answers(const std::vector<AnswerTally>& answers);
    // The Zerova file's first `count` records, taken as users an append kept.
    void add_old_records(uint64_t count);
    // Users of the source with no converted record, from `first_user` on.
    void add_missing(uint64_t count, uint64_t first_user, const std::string& first_name);
    // Records of the Zerova file after the last converted user, from `first_record` on.
    void add_extra(uint64_t count, uint64_t first_record);
    // Bytes after the Zerova file's last whole record.
    void add_tail(uint64_t bytes, uint64_t after_record);
    // The closing line (text only); `first_record` is that of the first converted
    // user. No users compared is a finding, in JSON too.
    void finish(uint64_t users, uint64_t first_record);

    [[nodiscard]] bool clean() const { return findings_ == 0; }

private:
    void add_line(const std::string& line);
    void add_answers_summary(const std::vector<AnswerTally>& answers);
    void add_other_value(const AnswerTally& answer, const AnswerTally::Other& other);
    void add_count(std::string_view field, const std::string& found, const std::string& expected,
                   const std::string& line);
    std::string shown(const std::string& cp437) const { return record_text(cp437, encoding_); }
    std::string json_text(const std::string& cp437) const;

    OutputBuffer& out_;
    std::string pcboard_name_;
    std::string zerova_name_;
    bool json_;
    TextEncoding encoding_;
    uint64_t findings_ = 0;
    uint64_t lines_shown_ = 0;
    uint64_t finding_lines_ = 0;  // of single users' findings, shown or not
};

}  // namespace kestovan
