// The answers' tallies of a comparison, and how each answer is worded.
#include "compare/comparison.h"

#include <algorithm>
#include <array>

#include "compare/answers.h"
#include "records/byte_order.h"
#include "records/conversion.h"

namespace kestovan {

using namespace comparing;

namespace {

// Indexed by Answer, as is kAnswerFields below, so the order of both must follow the enum. A
// missing entry would still compile and leave an empty name at the end.
constexpr std::array<std::string_view, kAnswerCount> kAnswerNames{
    "real name",   "netmail name", "phone",    "ACP",      "ratio type", "ratio",
    "bytes avail", "time a day",   "menu set", "protocol", "may change", "EALL",
};

// The field names that answers() writes into findings. May change and EALL share "permissions",
// since both are read from permission flags.
constexpr std::array<std::string_view, kAnswerCount> kAnswerFields{
    "real_name",   "netmail_name", "phone",    "acp_name", "ratio_type",  "ratio",
    "bytes_avail", "time_a_day",   "menu_set", "protocol", "permissions", "permissions",
};

constexpr uint64_t kFromHandle = 1, kEmpty = 2;
constexpr uint64_t kPhone1 = 1, kPhone2 = 2;
// Marks a name that equals the user's security level. Packed names of up to three characters use
// bits 0 to 31, so bit 40 cannot collide with one of them.
constexpr uint64_t kAcpFromLevel = uint64_t{1} << 40;

std::string ratio_type_text(uint64_t code) {
    switch (code) {
        case 1: return "FILES AND BYTES";
        case 2: return "FILES";
        case 3: return "BYTES";
        case 4: return "DISABLED";
        default: return std::to_string(code);
    }
}

// Bit i stands for kChangeables[i], which is permission i + 1. Bits 5 (binary 101) give "handle,
// netmail name", and no bits give "nothing".
std::string may_change_text(uint64_t bits) {
    std::string text;
    for (size_t i = 0; i < kChangeables.size(); ++i) {
        if ((bits >> i & 1) == 0) continue;
        text += (text.empty() ? "" : ", ") + std::string(kChangeables[i]);
    }
    return text.empty() ? "nothing" : text;
}

std::string acp_text(uint64_t code) {
    if (code == kAcpFromLevel) return "from security level";
    std::string name;
    // Undoes the packing of tally_acp_name: the lowest byte is the length and the characters
    // follow upwards. 0x424102 has length 2, then 0x41 and 0x42, so it reads 'AB'.
    for (size_t i = 0; i < (code & 0xFF); ++i) name += static_cast<char>(code >> (8 * (i + 1)) & 0xFF);
    return "'" + name + "'";
}

std::string answer_text(size_t answer, uint64_t code) {
    switch (answer) {
        case kRealName:
        case kNetmailName: return code == kFromHandle ? "from handle" : "empty";
        case kPhone: return code == kPhone1 ? "1" : "2";
        case kAcpName: return acp_text(code);
        case kRatioType: return ratio_type_text(code);
        case kMayChange: return may_change_text(code);
        case kEall: return code != 0 ? "yes" : "no";
        // The 32-bit values were loaded unsigned; the cast shows them signed, so 0xFFFFFFFF reads
        // as -1.
        default: return std::to_string(static_cast<int32_t>(code));
    }
}

}  // namespace

// Counts one user for a value of an answer. The user count covers all of them, but only the first
// kKeptPerValue findings are kept, which bounds the memory. New values go to the end, so the list
// stays in the order first seen.
void Comparison::tally(size_t answer, uint64_t code, const Finding& context) {
    std::vector<Value>& values = tallies_[answer].values;
    auto value = std::find_if(values.begin(), values.end(), [code](const Value& v) { return v.code == code; });
    // Inserting can move the vector's storage, so the iterator it returns must replace the old one
    // before the lines below use it.
    if (value == values.end()) value = values.insert(values.end(), Value{code, 0, {}});
    ++value->users;
    if (value->first.size() < kKeptPerValue) value->first.push_back(context);
}

void Comparison::tally_answers(Bytes source, Bytes converted, Finding& context) {
    tally_name(kRealName, converted, zerova::kRealName, "real_name", context);
    tally_name(kNetmailName, converted, zerova::kNetmailName, "netmail_name", context);
    tally_phone(source, converted, context);
    tally_acp_name(source, converted, context);
    tally_chosen_values(converted, context);
}

// A copy of the handle or empty; an empty handle fits both answers, and tells
// nothing.
void Comparison::tally_name(size_t answer, Bytes converted, ShortStringField where, std::string_view field,
                            Finding& context) {
    const std::string_view name = stored_text(converted, where);
    // Must come before the comparisons: the stored text is cut to the capacity, so a record with a
    // bad length byte could otherwise be tallied as a good answer.
    if (!stored_length_fits(converted, where))
        return report_text(context, field, converted, where, handle_, Finding::Against::Source, "");
    if (handle_.empty() && name.empty()) return;
    if (name == handle_) return tally(answer, kFromHandle, context);
    if (name.empty()) return tally(answer, kEmpty, context);
    // The name fits neither answer, so it is a finding and not a tally; the empty string is passed
    // as the alternative that would also have been right.
    report(context, field, std::string(name), handle_, Finding::Against::Source, true, "");
}

// Both phones joined as the conversion joins them; a phone that fits both
// tells nothing of the answer.
void Comparison::tally_phone(Bytes source, Bytes converted, Finding& context) {
    // The two members serve as reusable buffers. They are cleared because the joining appends, and
    // whatever check_texts left in joined_ is no longer needed.
    std::string& phone_1 = joined_;
    std::string& phone_2 = second_joined_;
    phone_1.clear();
    phone_2.clear();
    append_joined_words(phone_1, field_of(source, pcb::kPhone1), zerova::kPhoneNumber.capacity);
    append_joined_words(phone_2, field_of(source, pcb::kPhone2), zerova::kPhoneNumber.capacity);
    const std::string_view phone = stored_text(converted, zerova::kPhoneNumber);
    if (!stored_length_fits(converted, zerova::kPhoneNumber))
        return report_text(context, "phone", converted, zerova::kPhoneNumber, phone_1, Finding::Against::Source,
                           phone_2);
    if (phone == phone_1 && phone == phone_2) return;
    if (phone == phone_1) return tally(kPhone, kPhone1, context);
    if (phone == phone_2) return tally(kPhone, kPhone2, context);
    report(context, "phone", std::string(phone), phone_1, Finding::Against::Source, true, phone_2);
}

// The security level as text, or one name for every user: a name of up to
// three characters is its own tally code, its length in the lowest byte.
void Comparison::tally_acp_name(Bytes source, Bytes converted, Finding& context) {
    const std::string_view acp = stored_text(converted, zerova::kAcpName);
    if (!stored_length_fits(converted, zerova::kAcpName))
        return report(context, "acp_name", "length " + decimal(converted[zerova::kAcpName.offset]),
                      "length 0 to " + decimal(zerova::kAcpName.capacity), Finding::Against::Fixed, false);
    // Tested before packing, so that users of different levels share one code. With level 20, a
    // name of "20" counts as taken from the level, even if it was given as a fixed name.
    if (acp == decimal(source[pcb::kSecurityLevel])) return tally(kAcpName, kAcpFromLevel, context);
    uint64_t code = acp.size();
    // The cast to uint8_t keeps a character above 127 from being sign-extended over the higher
    // bytes of the code.
    for (size_t i = 0; i < acp.size(); ++i) code |= uint64_t{static_cast<uint8_t>(acp[i])} << (8 * (i + 1));
    tally(kAcpName, code, context);
}

// The source cannot tell which values were chosen here, so nothing is reported; answers() later
// compares the users with each other.
void Comparison::tally_chosen_values(Bytes converted, Finding& context) {
    tally(kRatioType, converted[zerova::kRatioType], context);
    tally(kRatio, converted[zerova::kRatio], context);
    tally(kBytesAvail, load_u32le(converted, zerova::kBytesAvail), context);
    tally(kTimeADay, load_u32le(converted, zerova::kTimeADay), context);
    tally(kMenuSet, converted[zerova::kMenuSet], context);
    tally(kProtocol, converted[zerova::kProtocol], context);
    uint64_t may_change = 0;
    // Folds the ten flags into one code, with permission 1 in bit 0. A nonzero byte counts as yes
    // here, and check_answer_flags reports those above 1.
    for (size_t i = 0; i < kChangeables.size(); ++i)
        may_change |= uint64_t{converted[zerova::kPermissionsBase + 1 + i] != 0} << i;
    tally(kMayChange, may_change, context);
    tally(kEall, converted[zerova::kPermissionsBase + kEallPermission] != 0, context);
}

// Takes the value with the most users as the answer given and lists the rest as deviations. It
// works on copies, so the tallies stay as they are.
std::vector<AnswerTally> Comparison::answers() const {
    std::vector<AnswerTally> answers;
    for (size_t answer = 0; answer < kAnswerCount; ++answer) {
        AnswerTally summary{kAnswerNames[answer], {}, {}};
        const std::vector<Value>& values = tallies_[answer].values;
        // Among equal counts max_element returns the first, so a tie goes to the value seen first.
        // With no tallies it returns end(), and the summary's value stays empty.
        const auto most = std::max_element(values.begin(), values.end(),
                                           [](const Value& a, const Value& b) { return a.users < b.users; });
        if (most != values.end()) summary.value = answer_text(answer, most->code);
        for (auto value = values.begin(); value != values.end(); ++value) {
            if (value == most) continue;
            AnswerTally::Other other{answer_text(answer, value->code), value->users, value->first};
            // The kept findings hold the record, user and handle, but their other fields may be
            // left from an earlier report. They can be filled in only now that the commonest value
            // is known.
            for (Finding& finding : other.first) {
                finding.field = kAnswerFields[answer];
                finding.found = other.value;
                finding.expected = summary.value;
                finding.against = Finding::Against::Answer;
                finding.text = false;
            }
            summary.others.push_back(std::move(other));
        }
        answers.push_back(std::move(summary));
    }
    return answers;
}

}  // namespace kestovan
