// What the two halves of a comparison share: the answers of the
// questionnaire, each as one number, and the words for a record's parts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/conversion.h"
#include "records/user_records.h"

namespace kestovan::comparing {

using Bytes = std::span<const uint8_t>;

inline std::string_view as_text(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

inline Bytes field_of(Bytes record, Field field) { return record.subspan(field.offset, field.size); }

// A Zerova text as stored, its length byte trusted only up to the capacity.
inline std::string_view stored_text(Bytes record, ShortStringField field) {
    return as_text(stored_bytes(record, field));
}

// The answers, each as one number.
enum Answer : size_t {
    kRealName,
    kNetmailName,
    kPhone,
    kAcpName,
    kRatioType,
    kRatio,
    kBytesAvail,
    kTimeADay,
    kMenuSet,
    kProtocol,
    kMayChange,
    kEall,
    kAnswerCount,
};

// The ten things users may change, in the order of permissions 1..10.
constexpr std::array<std::string_view, kChangeableCount> kChangeables{
    "handle",   "real name",     "netmail name", "location", "phone number",
    "password", "screen length", "CPU type",     "menu set", "protocol",
};

using zerova::kEallPermission;

inline std::string decimal(int64_t value) { return std::to_string(value); }

}  // namespace kestovan::comparing
