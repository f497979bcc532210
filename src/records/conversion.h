// Turning PCBoard user records into Zerova user records: the options that steer
// it, the converter a run keeps for all its records, and the MBF number
// conversion the lister shares.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/user_records.h"

namespace kestovan {

// A text of at most N characters, as the Zerova record stores its text fields.
template <size_t N>
class ShortString {
public:
    ShortString() = default;
    constexpr explicit ShortString(std::string_view text) { assign(text); }

    constexpr void assign(std::string_view text) {
        length_ = text.size() < N ? text.size() : N;
        text.copy(chars_.data(), length_);
    }
    bool push_back(char c) {
        if (length_ == N) return false;
        chars_[length_++] = c;
        return true;
    }
    void pop_back() {
        if (length_ > 0) --length_;
    }
    void clear() { length_ = 0; }
    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    constexpr std::string_view view() const { return {chars_.data(), length_}; }
    static constexpr size_t capacity() { return N; }

    friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }

private:
    std::array<char, N> chars_{};
    size_t length_ = 0;
};

enum class RatioType : uint8_t { FilesAndBytes = 1, Files = 2, Bytes = 3, Disabled = 4 };

// What users may change about themselves, in the order of the Zerova
// permissions 1..10: the one list of them, which the questions, the options and
// the comparison follow.
enum class Changeable : size_t {
    Handle,
    RealName,
    NetmailName,
    Location,
    PhoneNumber,
    Password,
    ScreenLength,
    CpuType,
    MenuSet,
    Protocol,
};
inline constexpr size_t kChangeableCount = static_cast<size_t>(Changeable::Protocol) + 1;

// The operator's answers; filled once before the first record and read-only after.
// The initial values are the answers Enter gives at every question.
struct ConversionOptions {
    bool netmail_from_handle = true;
    bool real_name_from_handle = true;
    bool use_first_phone = true;
    bool acp_from_security_level = true;
    ShortString<3> default_acp_name{"NOR"};
    RatioType ratio_type = RatioType::Bytes;
    uint16_t ratio = 3;
    double bytes_avail = 100000000;
    double time_a_day = 3600;
    uint16_t menu_set = 1;
    uint16_t protocol = 1;
    std::array<bool, kChangeableCount> may_change{false, true, true, true, true, true, true, true, true, true};
    bool may_enter_eall = false;

    bool& may_change_item(Changeable item) { return may_change[static_cast<size_t>(item)]; }
    friend bool operator==(const ConversionOptions&, const ConversionOptions&) = default;
};

// Converts records under one set of options. What is the same in every record
// is built once, so a record costs a copy and its own fields. Pure and total:
// any 400 bytes convert.
class RecordConverter {
public:
    explicit RecordConverter(const ConversionOptions& options);
    void convert(std::span<const uint8_t, pcb::kRecordSize> source, std::span<uint8_t, zerova::kRecordSize> out) const;

private:
    // The record as the options alone make it, every user's field empty.
    ZerovaUserRecord blank_{};
    bool netmail_from_handle_;
    bool real_name_from_handle_;
    bool use_first_phone_;
    bool acp_from_security_level_;
    // The ACP name of every security level, length byte first, as a little-endian word.
    std::array<uint32_t, 256> acp_names_{};
};

// The word rule the conversion joins a PCBoard name and texts by, stated on
// its own: the first character, then the rest of the first word; then each
// further word after a single space; at most `capacity` characters.
void append_joined_words(std::string& out, std::span<const uint8_t> text, size_t capacity);

// Microsoft Binary Format double, as PCBoard stores its byte counters.
double mbf_double_to_ieee(std::span<const uint8_t, 8> mbf);

// The handle a converted record holds, code page 437.
inline std::string_view handle_of(std::span<const uint8_t, zerova::kRecordSize> record) {
    const std::span<const uint8_t> handle = stored_bytes(record, zerova::kHandle);
    return {reinterpret_cast<const char*>(handle.data()), handle.size()};
}

// The handle the conversion makes of a PCBoard user's name by the word rule,
// written into `joined` (kept from record to record), which it is a view of.
inline std::string_view pcboard_handle_of(std::span<const uint8_t, pcb::kRecordSize> record, std::string& joined) {
    joined.clear();
    append_joined_words(joined, std::span(record).subspan(pcb::kName.offset, pcb::kName.size),
                        zerova::kHandle.capacity);
    return joined;
}

}  // namespace kestovan
