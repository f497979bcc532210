#include "listing/user_row.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#include "text/cp437.h"
#include "records/byte_order.h"
#include "records/conversion.h"

namespace kestovan {

namespace {

// The second phone number is the first to give way in a narrow table, then the
// byte counts, the transfer counts and times on: name, place, date, level and
// the delete flag are what a sysop looks for.
constexpr std::array<Column, 13> kPcboardColumns{{
    {"record", "#", CellKind::Number},
    {"name", "NAME", CellKind::Text, 12},
    {"location", "CITY", CellKind::Text, 8, 8},
    {"phone_1", "PHONE 1", CellKind::Text, 8, 7},
    {"phone_2", "PHONE 2", CellKind::Text, 8, 1},
    {"last_date_on", "LAST ON", CellKind::Text, 0, 9},
    {"security_level", "SEC", CellKind::Number, 0, 10},
    {"times_on", "TIMES", CellKind::Number, 0, 6},
    {"uploads", "UL", CellKind::Number, 0, 5},
    {"downloads", "DL", CellKind::Number, 0, 4},
    {"upload_bytes", "UL BYTES", CellKind::ByteCount, 0, 3},
    {"download_bytes", "DL BYTES", CellKind::ByteCount, 0, 2},
    {"deleted", "DEL", CellKind::Flag, 0, 11},
}};

constexpr std::array<Column, 12> kZerovaColumns{{
    {"record", "#", CellKind::Number},
    {"name", "HANDLE", CellKind::Text, 12},
    {"location", "LOCATION", CellKind::Text, 8, 8},
    {"phone", "PHONE", CellKind::Text, 8, 7},
    {"last_date_on", "LAST ON", CellKind::Text, 0, 9},
    {"acp_name", "ACP", CellKind::Text, 0, 10},
    {"times_on", "TIMES", CellKind::Number, 0, 6},
    {"uploads", "UL", CellKind::Number, 0, 5},
    {"downloads", "DL", CellKind::Number, 0, 4},
    {"upload_bytes", "UL BYTES", CellKind::ByteCount, 0, 3},
    {"download_bytes", "DL BYTES", CellKind::ByteCount, 0, 2},
    {"deleted", "DEL", CellKind::Flag, 0, 11},
}};

constexpr Column kFileColumn{"file", "FILE", CellKind::Text, 8, 12};

using Bytes = std::span<const uint8_t>;

// PCBoard pads its texts with spaces; the padding is not part of the text.
std::string pcb_text(Bytes record, Field field) {
    Bytes text = record.subspan(field.offset, field.size);
    while (!text.empty() && text.back() == ' ') text = text.first(text.size() - 1);
    return cp437_glyphs_to_utf8(text);
}

// A damaged length byte shows as much text as the field holds.
std::string zerova_text(Bytes record, ShortStringField field) {
    const size_t length = std::min<size_t>(record[field.offset], field.capacity);
    return cp437_glyphs_to_utf8(record.subspan(field.offset + 1, length));
}

std::string flag_text(bool set) { return set ? "yes" : "no"; }

}  // namespace

std::vector<Column> columns_for(UsersFormat format, bool with_file) {
    std::vector<Column> columns;
    if (with_file) columns.push_back(kFileColumn);
    if (format == UsersFormat::PCBoard)
        columns.insert(columns.end(), kPcboardColumns.begin(), kPcboardColumns.end());
    else
        columns.insert(columns.end(), kZerovaColumns.begin(), kZerovaColumns.end());
    return columns;
}

Row pcboard_row(uint64_t number, std::span<const uint8_t, pcb::kRecordSize> record) {
    const uint8_t delete_flag = record[pcb::kDeleteFlag];
    return {
        std::to_string(number),
        pcb_text(record, pcb::kName),
        pcb_text(record, pcb::kCity),
        pcb_text(record, pcb::kPhone1),
        pcb_text(record, pcb::kPhone2),
        pcb_text(record, pcb::kLastDateOn),
        std::to_string(record[pcb::kSecurityLevel]),
        std::to_string(load_u16le(record, pcb::kTimesOn)),
        std::to_string(load_i16le(record, pcb::kUploads)),
        std::to_string(load_i16le(record, pcb::kDownloads)),
        byte_count_text(mbf_double_to_ieee(record.subspan<pcb::kTotalBytesUp, 8>())),
        byte_count_text(mbf_double_to_ieee(record.subspan<pcb::kTotalBytesDown, 8>())),
        flag_text(delete_flag == 'Y' || delete_flag == 'y'),
    };
}

Row zerova_row(uint64_t number, std::span<const uint8_t, zerova::kRecordSize> record) {
    return {
        std::to_string(number),
        zerova_text(record, zerova::kHandle),
        zerova_text(record, zerova::kLocation),
        zerova_text(record, zerova::kPhoneNumber),
        zerova_text(record, zerova::kLastOnDate),
        zerova_text(record, zerova::kAcpName),
        std::to_string(load_i32le(record, zerova::kTimesOn)),
        std::to_string(load_i32le(record, zerova::kUploads)),
        std::to_string(load_i32le(record, zerova::kDownloads)),
        byte_count_text(load_f64le(record, zerova::kUploadBytes)),
        byte_count_text(load_f64le(record, zerova::kDownloadBytes)),
        flag_text(record[zerova::kDeleted] != 0),
    };
}

std::string host_text_to_shown(std::string_view utf8) {
    std::string text;
    for (char32_t c : host_text_to_cells(utf8)) append_utf8(text, c);
    return text;
}

std::string byte_count_text(double bytes) {
    if (std::isfinite(bytes) && bytes == std::trunc(bytes) && std::fabs(bytes) < 1e18)
        return std::to_string(static_cast<int64_t>(bytes));
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), bytes).ptr;
    return std::string(text.data(), end);
}

}  // namespace kestovan
