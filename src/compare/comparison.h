// A Zerova file checked against the PCBoard file it was converted from, user by
// user and field by field. Each side is read from its own layout, and what the
// conversion makes of each source field is stated here afresh, so a fault in
// the converter shows as a difference instead of being repeated.
//
// The questionnaire's answers are the same for every user of one conversion;
// they are tallied, and users whose answers differ from those of the most are
// findings too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/user_records.h"

namespace kestovan {

struct Finding {
    enum class Against {
        Source,  // what the source record gives
        Fixed,   // what every converted record holds
        Answer,  // what the other converted users were given
        Count,   // the number of users
    };

    uint64_t record = 0;     // Zerova record, from 1; 0 for a count
    uint64_t user = 0;       // PCBoard record, from 1; 0 for a count
    std::string handle;      // code page 437, the converted user's handle
    std::string_view field;  // the field's name, as the listing names it
    std::string found;       // code page 437 text, or a number
    std::string expected;
    std::optional<std::string> alternative;  // a second value that would do as well
    Against against = Against::Source;
    bool text = false;  // found and expected are texts, to be quoted
};

// One answer as most converted users have it, and the users who have another.
struct AnswerTally {
    struct Other {
        std::string value;  // shown as the summary shows it
        uint64_t users = 0;
        std::vector<Finding> first;  // the first few of them
    };
    std::string_view name;  // "ratio type"
    std::string value;      // of the most users ("BYTES"); empty when no user told it
    std::vector<Other> others;
};

class Comparison {
public:
    using FindingSink = std::function<void(const Finding&)>;

    // `first_record` is the Zerova record of the first converted user.
    Comparison(uint64_t first_record, FindingSink sink);

    // The next converted user and its source record.
    void add_pair(std::span<const uint8_t, pcb::kRecordSize> source,
                  std::span<const uint8_t, zerova::kRecordSize> converted);

    [[nodiscard]] uint64_t pairs() const { return pairs_; }
    // Every answer, in the questionnaire's order, with those who differ.
    [[nodiscard]] std::vector<AnswerTally> answers() const;

    // How many users the tallies keep by name for each other value.
    static constexpr size_t kKeptPerValue = 10;

    // Each answer's values in the order users first had them.
    struct Value {
        uint64_t code;
        uint64_t users;
        std::vector<Finding> first;
    };
    struct Tally {
        std::vector<Value> values;
    };

    // A comparison made in batches, each on a Comparison of its own: this one
    // starts after `users_before` pairs with no tallies; absorb() takes each
    // batch's pairs and tallies, in the order of the files.
    void begin_batch(uint64_t users_before);
    [[nodiscard]] const std::vector<Tally>& tallies() const { return tallies_; }
    void absorb(uint64_t pairs, const std::vector<Tally>& tallies);

private:
    void tally(size_t answer, uint64_t code, const Finding& context);
    void check_texts(std::span<const uint8_t> source, std::span<const uint8_t> converted, Finding& context);
    void check_numbers(std::span<const uint8_t> source, std::span<const uint8_t> converted, Finding& context);
    void check_fixed(std::span<const uint8_t> converted, Finding& context);
    void check_answer_flags(std::span<const uint8_t> converted, Finding& context);
    void tally_answers(std::span<const uint8_t> source, std::span<const uint8_t> converted, Finding& context);
    void tally_name(size_t answer, std::span<const uint8_t> converted, ShortStringField where, std::string_view field,
                    Finding& context);
    void tally_phone(std::span<const uint8_t> source, std::span<const uint8_t> converted, Finding& context);
    void tally_acp_name(std::span<const uint8_t> source, std::span<const uint8_t> converted, Finding& context);
    void tally_chosen_values(std::span<const uint8_t> converted, Finding& context);
    void report(Finding& context, std::string_view field, std::string found, std::string expected,
                Finding::Against against, bool text, std::optional<std::string> alternative = std::nullopt);
    void report_text(Finding& context, std::string_view field, std::span<const uint8_t> converted,
                     ShortStringField where, std::string expected, Finding::Against against,
                     std::optional<std::string> alternative = std::nullopt);

    uint64_t first_record_;
    FindingSink sink_;
    uint64_t pairs_ = 0;
    std::vector<Tally> tallies_;
    // Kept from user to user: the handle the source gives, and two texts joined.
    std::string handle_;
    std::string joined_;
    std::string second_joined_;
};

}  // namespace kestovan
