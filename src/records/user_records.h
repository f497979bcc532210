// The two users files, byte for byte. Neither file has a header: record k of the
// PCBoard file starts at byte 400*k, record k of the Zerova file at byte 1000*k.
// All integers are little-endian; all text is code page 437.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestovan {

// A field of a fixed record: where it starts and how many bytes it spans.
struct Field {
    size_t offset;
    size_t size;
};

// PCBoard text fields are space-padded runs with no length byte.
using PcbUserRecord = std::array<uint8_t, 400>;

namespace pcb {
inline constexpr size_t kRecordSize = 400;
inline constexpr Field kName{0, 25};
inline constexpr Field kCity{25, 24};
inline constexpr Field kPassword{49, 12};
inline constexpr Field kPhone1{61, 13};
inline constexpr Field kPhone2{74, 13};
inline constexpr Field kLastDateOn{87, 6};      // YYMMDD
inline constexpr Field kLastTimeOn{93, 5};      // HH:MM
inline constexpr size_t kSecurityLevel = 107;   // uint8
inline constexpr size_t kTimesOn = 108;         // uint16
inline constexpr size_t kPageLength = 110;      // uint8
inline constexpr size_t kUploads = 111;         // int16
inline constexpr size_t kDownloads = 113;       // int16
inline constexpr size_t kElapsedTimeOn = 183;   // uint16
inline constexpr size_t kTotalBytesDown = 208;  // MBF double
inline constexpr size_t kTotalBytesUp = 216;    // MBF double
inline constexpr size_t kDeleteFlag = 224;      // 'Y' or 'y' = deleted
inline constexpr size_t kLastConference = 398;  // uint16
}  // namespace pcb

// Zerova text fields are short strings: a length byte, then `capacity` bytes.
using ZerovaUserRecord = std::array<uint8_t, 1000>;

struct ShortStringField {
    size_t offset;
    size_t capacity;
};

// Whether a stored text's length byte is within its field's capacity.
inline bool stored_length_fits(std::span<const uint8_t> record, ShortStringField field) {
    return record[field.offset] <= field.capacity;
}
// A stored text's bytes, its length byte trusted only up to the capacity: a
// damaged one shows as much text as the field holds.
inline std::span<const uint8_t> stored_bytes(std::span<const uint8_t> record, ShortStringField field) {
    return record.subspan(field.offset + 1, std::min<size_t>(record[field.offset], field.capacity));
}

namespace zerova {
inline constexpr size_t kRecordSize = 1000;
inline constexpr ShortStringField kHandle{0, 30};
inline constexpr ShortStringField kLocation{31, 30};
inline constexpr ShortStringField kRealName{62, 30};
inline constexpr ShortStringField kNetmailName{93, 30};
inline constexpr ShortStringField kPassword{124, 15};
inline constexpr ShortStringField kPhoneNumber{140, 30};
inline constexpr ShortStringField kCpuType{171, 30};
inline constexpr ShortStringField kAcpName{202, 3};
inline constexpr size_t kLastConference = 206;  // int32
inline constexpr size_t kScreenLength = 210;    // uint8
inline constexpr size_t kRatio = 212;           // uint8
inline constexpr size_t kRatioType = 213;       // uint8
inline constexpr size_t kSecurityLevel = 214;   // uint8
inline constexpr size_t kTimesOn = 215;         // int32
inline constexpr size_t kUploads = 227;         // int32
inline constexpr size_t kDownloads = 231;       // int32
inline constexpr size_t kUploadBytes = 235;     // IEEE double
inline constexpr size_t kDownloadBytes = 243;   // IEEE double
inline constexpr size_t kBytesAvail = 255;      // int32
inline constexpr ShortStringField kLastOnDate{323, 8};
inline constexpr ShortStringField kLastOnTime{332, 8};
inline constexpr ShortStringField kDate2{341, 8};
inline constexpr ShortStringField kTime2{350, 8};
inline constexpr ShortStringField kDate3{359, 8};
inline constexpr size_t kTimeADay = 368;     // int32
inline constexpr size_t kTimeADay2 = 372;    // int32
inline constexpr size_t kElapsedTime = 376;  // int32
inline constexpr size_t kMenuSet = 400;      // uint8
inline constexpr size_t kProtocol = 401;     // uint8
inline constexpr size_t kDeleted = 402;      // flag
inline constexpr ShortStringField kSignature{405, 80};
inline constexpr size_t kPermissionCount = 150;
// permissions[i], i = 1..150, is the flag at kPermissionsBase + i.
inline constexpr size_t kPermissionsBase = 485;
// permissions[1..10] say what users may change about themselves (Changeable, in
// records/conversion.h); permissions[kEallPermission] whether they may enter EALL messages.
inline constexpr size_t kEallPermission = 50;

// Bytes no field of ours claims; they stay zero in every record written.
inline constexpr std::array<Field, 9> kReserved{{
    {211, 1},
    {219, 4},
    {223, 4},
    {251, 4},
    {259, 64},
    {380, 20},
    {403, 1},
    {404, 1},
    {636, 364},
}};
}  // namespace zerova

}  // namespace kestovan
