/*
 * Compares pairs of source and converted records, working out from the source what each converted
 * field should hold. add_pair() sends a pair through the text, number and fixed-value checks,
 * which hand each difference to the sink at once. What depends on the questionnaire is tallied
 * instead and judged over all users by answers(). One Finding is reused through a pair, and
 * handle_ is set before the checks that read it. The pairs can be split into batches:
 * begin_batch() sets where numbering starts, and absorb() merges a later batch's tallies.
 */
#include "compare/comparison.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "compare/answers.h"
#include "records/byte_order.h"
#include "records/conversion.h"

namespace kestovan {

using namespace comparing;

namespace {

// What the conversion makes of the source.

// YYMMDD as MM/DD/YY.
std::string expected_date(Bytes source) {
    // The pieces are taken by position, so "960214" becomes "02/14/96".
    const std::string_view date = as_text(field_of(source, pcb::kLastDateOn));
    return std::string(date.substr(2, 2)) + "/" + std::string(date.substr(4, 2)) + "/" + std::string(date.substr(0, 2));
}

// The source time has no seconds, so they are expected as zero: "13:45" becomes "13:45:00".
std::string expected_time(Bytes source) { return std::string(as_text(field_of(source, pcb::kLastTimeOn))) + ":00"; }

// Seventeen significant digits tell any two different finite doubles apart, so found and expected
// never print alike when their bits differ. The longest result, sign and exponent included, fits
// the 32 bytes.
std::string double_text(double value) {
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.17g", value);
    // snprintf returns a negative number on failure, which would turn into a huge size without the
    // max; it gives an empty text instead.
    return std::string(text.data(), static_cast<size_t>(std::max(length, 0)));
}

// Compares the stored form and not the value: 0.0 and -0.0 differ here, and a NaN equals itself if
// its bits are the same.
bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

constexpr std::string_view kCpuType = "PENTIUM 98455";
constexpr std::string_view kSentBy = "Sent by: ";

struct FixedText {
    std::string_view field;
    ShortStringField where;
    std::string_view text;
};

constexpr std::array<FixedText, 4> kFixedTexts{{
    {"cpu_type", zerova::kCpuType, kCpuType},
    {"date_2", zerova::kDate2, "00/00/00"},
    {"time_2", zerova::kTime2, "00:00:00"},
    {"date_3", zerova::kDate3, "02/14/96"},
}};

// permissions[i] beyond the answers: 11..19 yes, 20..39 no, 40..41 yes, 42..43
// no, 44..49 yes, 51 yes, 52..53 no, 54 yes, 55 no, 56..150 yes.
bool fixed_permission(size_t i) {
    // Also returns true for 1 to 10 and 50, which are answers and not fixed, so callers must leave
    // those out.
    return !((i >= 20 && i <= 39) || i == 42 || i == 43 || i == 52 || i == 53 || i == 55);
}

// permissions[11..150] as every converted record holds them, EALL's taken from the record.
bool fixed_permissions_hold(Bytes converted) {
    // Built once, on the first call. The index is the permission number, so slot 0 is unused.
    static const std::array<uint8_t, zerova::kPermissionCount + 1> kFixed = [] {
        std::array<uint8_t, zerova::kPermissionCount + 1> flags{};
        for (size_t i = 1; i < flags.size(); ++i) flags[i] = fixed_permission(i) ? 1 : 0;
        return flags;
    }();
    const uint8_t* flags = converted.data() + zerova::kPermissionsBase;
    const size_t first = kChangeables.size() + 1;
    // Two compares step around EALL: 39 bytes for permissions 11 to 49, then 100 bytes for 51 to
    // 150. They are exact, so a flag of 2 does not pass for yes.
    return std::memcmp(flags + first, kFixed.data() + first, kEallPermission - first) == 0 &&
           std::memcmp(flags + kEallPermission + 1, kFixed.data() + kEallPermission + 1,
                       zerova::kPermissionCount - kEallPermission) == 0;
}

}  // namespace

// There is one tally for each Answer from the start, because tally() indexes the vector without
// growing it.
Comparison::Comparison(uint64_t first_record, FindingSink sink)
    : first_record_(first_record), sink_(std::move(sink)), tallies_(kAnswerCount) {}

// Starts a batch with empty tallies, while pairs_ takes the number of users before it, so records
// and users are numbered as in one single run. Only the values are cleared; the vector keeps its
// size.
void Comparison::begin_batch(uint64_t users_before) {
    pairs_ = users_before;
    for (Tally& tally : tallies_) tally.values.clear();
}

// Adds the tallies of the users that follow those already counted. Batches have to be absorbed in
// user order, since the kept findings should be of the first users and ties in answers() go to the
// value seen first. Here pairs is the batch's own number of users, not a running total.
void Comparison::absorb(uint64_t pairs, const std::vector<Tally>& tallies) {
    pairs_ += pairs;
    for (size_t answer = 0; answer < tallies.size(); ++answer) {
        std::vector<Value>& values = tallies_[answer].values;
        for (const Value& later : tallies[answer].values) {
            auto value = std::find_if(values.begin(), values.end(),
                                      [&](const Value& v) { return v.code == later.code; });
            if (value == values.end()) value = values.insert(values.end(), Value{later.code, 0, {}});
            value->users += later.users;
            for (const Finding& user : later.first)
                if (value->first.size() < kKeptPerValue) value->first.push_back(user);
        }
    }
}

// Fills the pair's shared context and passes it on. The record, user and handle set by add_pair()
// are left alone.
void Comparison::report(Finding& context, std::string_view field, std::string found, std::string expected,
                        Finding::Against against, bool text, std::optional<std::string> alternative) {
    context.field = field;
    context.alternative = std::move(alternative);
    context.found = std::move(found);
    context.expected = std::move(expected);
    context.against = against;
    context.text = text;
    sink_(context);
    // Most later findings have no second value, and tally() copies the context as it stands, so an
    // alternative left here would show up in findings it does not belong to.
    context.alternative.reset();
}

// Reports the text itself if its length byte is within the capacity, and otherwise the lengths.
void Comparison::report_text(Finding& context, std::string_view field, Bytes converted, ShortStringField where,
                             std::string expected, Finding::Against against, std::optional<std::string> alternative) {
    if (stored_length_fits(converted, where))
        return report(context, field, std::string(stored_text(converted, where)), std::move(expected), against, true,
                      std::move(alternative));
    // The text itself would hide the fault: cut to its field, it can read as expected.
    const auto length = [](const std::string& text) { return "length " + std::to_string(text.size()); };
    // A length byte of 200 where an eight-character date belongs gives "length 200" against
    // "length 8". These are no longer texts, so they are reported without quotes.
    report(context, field, "length " + std::to_string(converted[where.offset]), length(expected), against, false,
           alternative ? std::optional<std::string>(length(*alternative)) : std::nullopt);
}

void Comparison::add_pair(std::span<const uint8_t, pcb::kRecordSize> source,
                          std::span<const uint8_t, zerova::kRecordSize> converted) {
    Finding context;
    // Uses pairs_ before the next line raises it: with first_record_ 11, the first pair is record
    // 11 and user 1. Swapping the lines would shift the record number by one.
    context.record = first_record_ + pairs_;
    context.user = ++pairs_;
    // Findings name the user by the handle in the converted record, even where that differs from
    // the expected one.
    context.handle = std::string(stored_text(converted, zerova::kHandle));
    // handle_ is the expected handle. It is prepared once here because the handle, signature and
    // name checks all compare against it, and cleared because the joining appends.
    handle_.clear();
    append_joined_words(handle_, field_of(source, pcb::kName), zerova::kHandle.capacity);
    check_texts(source, converted, context);
    check_numbers(source, converted, context);
    check_fixed(converted, context);
    tally_answers(source, converted, context);
}

void Comparison::check_texts(Bytes source, Bytes converted, Finding& context) {
    struct Carried {
        std::string_view field;
        Field from;
        ShortStringField to;
    };
    static constexpr std::array<Carried, 2> kCarried{{
        {"location", pcb::kCity, zerova::kLocation},
        {"password", pcb::kPassword, zerova::kPassword},
    }};
    const std::string_view stored_handle = stored_text(converted, zerova::kHandle);
    // Both tests are needed: stored_text() cuts at the capacity, so the text can match while the
    // length byte is wrong. The checks below follow the same pattern.
    if (stored_handle != handle_ || !stored_length_fits(converted, zerova::kHandle))
        report_text(context, "handle", converted, zerova::kHandle, handle_, Finding::Against::Source);
    for (const Carried& carried : kCarried) {
        joined_.clear();
        // The joining is given the capacity of the target field, so the expected text is limited
        // as the converted one is.
        append_joined_words(joined_, field_of(source, carried.from), carried.to.capacity);
        const std::string_view found = stored_text(converted, carried.to);
        if (found != joined_ || !stored_length_fits(converted, carried.to))
            report_text(context, carried.field, converted, carried.to, joined_, Finding::Against::Source);
    }
    const std::string_view stored_signature = stored_text(converted, zerova::kSignature);
    // Compared in two parts, so that the expected signature is built only for a finding. The
    // prefix test must come first, since substr() throws if the text is shorter than the prefix.
    const bool signed_by_handle = stored_signature.starts_with(kSentBy) &&
                                  stored_signature.substr(kSentBy.size()) == handle_ &&
                                  stored_length_fits(converted, zerova::kSignature);
    if (!signed_by_handle)
        report_text(context, "signature", converted, zerova::kSignature, std::string(kSentBy) + handle_,
                    Finding::Against::Source);

    const std::string date = expected_date(source);
    if (stored_text(converted, zerova::kLastOnDate) != date || !stored_length_fits(converted, zerova::kLastOnDate))
        report_text(context, "last_date_on", converted, zerova::kLastOnDate, date, Finding::Against::Source);
    const std::string time = expected_time(source);
    if (stored_text(converted, zerova::kLastOnTime) != time || !stored_length_fits(converted, zerova::kLastOnTime))
        report_text(context, "last_time_on", converted, zerova::kLastOnTime, time, Finding::Against::Source);
}

// Both sides are widened to int64_t, so signed and unsigned source fields compare by value.
void Comparison::check_numbers(Bytes source, Bytes converted, Finding& context) {
    struct Carried {
        std::string_view field;
        int64_t found;
        int64_t expected;
    };
    const uint8_t delete_flag = source[pcb::kDeleteFlag];
    // The loaders decide how the source is read: 0xFFFF is 65535 for times on but -1 for uploads.
    // A delete flag of Y or y must give exactly 1, and any other exactly 0. The last row compares
    // the converted record with itself, as its two daily times must agree whatever was answered.
    const std::array<Carried, 9> carried{{
        {"last_conference", load_i32le(converted, zerova::kLastConference), load_u16le(source, pcb::kLastConference)},
        {"screen_length", converted[zerova::kScreenLength], source[pcb::kPageLength]},
        {"security_level", converted[zerova::kSecurityLevel], source[pcb::kSecurityLevel]},
        {"times_on", load_i32le(converted, zerova::kTimesOn), load_u16le(source, pcb::kTimesOn)},
        {"uploads", load_i32le(converted, zerova::kUploads), load_i16le(source, pcb::kUploads)},
        {"downloads", load_i32le(converted, zerova::kDownloads), load_i16le(source, pcb::kDownloads)},
        {"elapsed_time", load_i32le(converted, zerova::kElapsedTime), load_u16le(source, pcb::kElapsedTimeOn)},
        {"deleted", converted[zerova::kDeleted], delete_flag == 'Y' || delete_flag == 'y' ? 1 : 0},
        {"time_a_day_2", load_i32le(converted, zerova::kTimeADay2), load_i32le(converted, zerova::kTimeADay)},
    }};
    for (const Carried& number : carried) {
        if (number.found == number.expected) continue;
        // This row's expected value does not come from the source, so its finding must not be
        // worded as if it did.
        const bool same_answer = number.field == "time_a_day_2";
        report(context, number.field, decimal(number.found), decimal(number.expected),
               same_answer ? Finding::Against::Fixed : Finding::Against::Source, false);
    }
    // PCBoard keeps the downloaded bytes first, Zerova the uploaded.
    const double uploaded = mbf_double_to_ieee(source.subspan<pcb::kTotalBytesUp, 8>());
    const double downloaded = mbf_double_to_ieee(source.subspan<pcb::kTotalBytesDown, 8>());
    // A test by bits also catches differences that == would miss, such as the sign of a zero.
    if (!same_bits(load_f64le(converted, zerova::kUploadBytes), uploaded))
        report(context, "upload_bytes", double_text(load_f64le(converted, zerova::kUploadBytes)), double_text(uploaded),
               Finding::Against::Source, false);
    if (!same_bits(load_f64le(converted, zerova::kDownloadBytes), downloaded))
        report(context, "download_bytes", double_text(load_f64le(converted, zerova::kDownloadBytes)),
               double_text(downloaded), Finding::Against::Source, false);
}

void Comparison::check_fixed(Bytes converted, Finding& context) {
    for (const FixedText& fixed : kFixedTexts) {
        const std::string_view found = stored_text(converted, fixed.where);
        if (found != fixed.text || !stored_length_fits(converted, fixed.where))
            report_text(context, fixed.field, converted, fixed.where, std::string(fixed.text), Finding::Against::Fixed);
    }
    // Must come before the early return, because the block compare leaves the answers' flags out.
    check_answer_flags(converted, context);
    // Nearly all the work for a good record ends here; the loop below runs only to name each flag
    // that differs.
    if (fixed_permissions_hold(converted)) return;
    for (size_t i = kChangeables.size() + 1; i <= zerova::kPermissionCount; ++i) {
        if (i == kEallPermission) continue;
        const uint8_t flag = converted[zerova::kPermissionsBase + i];
        if (flag == (fixed_permission(i) ? 1 : 0)) continue;
        // Found and expected both carry the permission number, as the field name is the same for
        // all: "permission 42 1" against "permission 42 0".
        report(context, "permissions", "permission " + std::to_string(i) + " " + decimal(flag),
               "permission " + std::to_string(i) + " " + (fixed_permission(i) ? "1" : "0"), Finding::Against::Fixed,
               false);
    }
}

// The answers' flags are tallied as yes or no; a byte that is neither is a finding of its own.
void Comparison::check_answer_flags(Bytes converted, Finding& context) {
    // Only the range is checked, since either answer is allowed. A flag of 2 is reported here and
    // still tallied as yes later.
    const auto check = [&](size_t i) {
        const uint8_t flag = converted[zerova::kPermissionsBase + i];
        if (flag > 1)
            report(context, "permissions", "permission " + std::to_string(i) + " " + decimal(flag),
                   "permission " + std::to_string(i) + " 0 or 1", Finding::Against::Fixed, false);
    };
    for (size_t i = 1; i <= kChangeables.size(); ++i) check(i);
    check(kEallPermission);
}

}  // namespace kestovan
