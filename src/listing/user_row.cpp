#include "listing/user_row.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "records/byte_order.h"
#include "records/conversion.h"
#include "records/user_records.h"

namespace kestovan {

namespace {

using Bytes = std::span<const uint8_t>;

char* write_integer(char* at, int64_t value) { return std::to_chars(at, at + 20, value).ptr; }

void record_number(uint64_t number, Bytes, TextEncoding, char*& at) {
    at = write_integer(at, static_cast<int64_t>(number));
}

// PCBoard pads its texts with spaces; the padding is not part of the text.
template <Field F>
void pcb_text(uint64_t, Bytes record, TextEncoding encoding, char*& at) {
    Bytes text = record.subspan(F.offset, F.size);
    while (!text.empty() && text.back() == ' ') text = text.first(text.size() - 1);
    at = write_record_text(at, text, encoding);
}

template <ShortStringField F>
void zerova_text(uint64_t, Bytes record, TextEncoding encoding, char*& at) {
    at = write_record_text(at, stored_bytes(record, F), encoding);
}

template <Field F>
size_t pcb_text_width(uint64_t, Bytes record) {
    size_t size = F.size;
    while (size > 0 && record[F.offset + size - 1] == ' ') --size;
    return size;
}

template <ShortStringField F>
size_t zerova_text_width(uint64_t, Bytes record) {
    return stored_bytes(record, F).size();
}

// The width of a number in decimal, its sign included.
size_t digits_of(int64_t value) {
    size_t digits = value < 0 ? 2 : 1;
    for (uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); rest >= 10;
         rest /= 10)
        ++digits;
    return digits;
}

size_t record_number_width(uint64_t number, Bytes) { return digits_of(static_cast<int64_t>(number)); }

template <size_t Offset>
size_t byte_width(uint64_t, Bytes record) {
    return digits_of(record[Offset]);
}

template <size_t Offset>
size_t u16_width(uint64_t, Bytes record) {
    return digits_of(load_u16le(record, Offset));
}

template <size_t Offset>
size_t i16_width(uint64_t, Bytes record) {
    return digits_of(load_i16le(record, Offset));
}

template <size_t Offset>
size_t i32_width(uint64_t, Bytes record) {
    return digits_of(load_i32le(record, Offset));
}

template <size_t Offset>
void byte_at(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_integer(at, record[Offset]);
}

template <size_t Offset>
void u16_at(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_integer(at, load_u16le(record, Offset));
}

template <size_t Offset>
void i16_at(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_integer(at, load_i16le(record, Offset));
}

template <size_t Offset>
void i32_at(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_integer(at, load_i32le(record, Offset));
}

template <size_t Offset>
void mbf_at(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_byte_count(at, mbf_double_to_ieee(record.subspan(Offset).first<8>()));
}

template <size_t Offset>
void f64_at(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_byte_count(at, load_f64le(record, Offset));
}

template <size_t Offset>
void mbf_in_units(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_compact_byte_count(at, mbf_double_to_ieee(record.subspan(Offset).first<8>()));
}

template <size_t Offset>
void f64_in_units(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_compact_byte_count(at, load_f64le(record, Offset));
}

template <size_t Offset>
void i32_in_units(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_compact_byte_count(at, load_i32le(record, Offset));
}

char* write_flag(char* at, bool set) {
    const std::string_view text = set ? "yes" : "no";
    return std::copy(text.begin(), text.end(), at);
}

void pcb_deleted(uint64_t, Bytes record, TextEncoding, char*& at) {
    const uint8_t flag = record[pcb::kDeleteFlag];
    at = write_flag(at, flag == 'Y' || flag == 'y');
}

void zerova_deleted(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_flag(at, record[zerova::kDeleted] != 0);
}

// permissions[1..150] as one digit each; a flag that is neither 0 nor 1 shows as '?'.
void permissions(uint64_t, Bytes record, TextEncoding, char*& at) {
    const Bytes flags = record.subspan(zerova::kPermissionsBase + 1, zerova::kPermissionCount);
    at = std::transform(flags.begin(), flags.end(), at,
                        [](uint8_t flag) { return flag <= 1 ? static_cast<char>('0' + flag) : '?'; });
}

constexpr size_t kRecordNumberDigits = 10;
constexpr size_t kInt32Digits = 11;
constexpr size_t kByteCountWidth = 8;

// The second phone number is the first to give way in a narrow table, then the
// byte counts, the transfer counts and times on: name, place, date, level and
// the delete flag are what a sysop looks for.
constexpr std::array<UserField, 18> kPcboardFields{{
    {{"record", "#", CellKind::Number, 0, 0, kRecordNumberDigits, true}, record_number, record_number_width},
    {{"name", "NAME", CellKind::Text, 12, 0, pcb::kName.size}, pcb_text<pcb::kName>, pcb_text_width<pcb::kName>},
    {{"location", "CITY", CellKind::Text, 8, 8, pcb::kCity.size}, pcb_text<pcb::kCity>, pcb_text_width<pcb::kCity>},
    {{"password", "PASSWORD", CellKind::Text, 8, 0, pcb::kPassword.size},
     pcb_text<pcb::kPassword>,
     pcb_text_width<pcb::kPassword>},
    {{"phone_1", "PHONE 1", CellKind::Text, 8, 7, pcb::kPhone1.size},
     pcb_text<pcb::kPhone1>,
     pcb_text_width<pcb::kPhone1>},
    {{"phone_2", "PHONE 2", CellKind::Text, 8, 1, pcb::kPhone2.size},
     pcb_text<pcb::kPhone2>,
     pcb_text_width<pcb::kPhone2>},
    {{"last_date_on", "LAST ON", CellKind::Text, 0, 9, pcb::kLastDateOn.size},
     pcb_text<pcb::kLastDateOn>,
     pcb_text_width<pcb::kLastDateOn>},
    {{"last_time_on", "TIME", CellKind::Text, 0, 0, pcb::kLastTimeOn.size},
     pcb_text<pcb::kLastTimeOn>,
     pcb_text_width<pcb::kLastTimeOn>},
    {{"security_level", "SEC", CellKind::Number, 0, 10, 3, true},
     byte_at<pcb::kSecurityLevel>,
     byte_width<pcb::kSecurityLevel>},
    {{"times_on", "TIMES", CellKind::Number, 0, 6, 5, true}, u16_at<pcb::kTimesOn>, u16_width<pcb::kTimesOn>},
    {{"page_length", "PAGE", CellKind::Number, 0, 0, 3, true}, byte_at<pcb::kPageLength>, byte_width<pcb::kPageLength>},
    {{"uploads", "UL", CellKind::Number, 0, 5, 6, true}, i16_at<pcb::kUploads>, i16_width<pcb::kUploads>},
    {{"downloads", "DL", CellKind::Number, 0, 4, 6, true}, i16_at<pcb::kDownloads>, i16_width<pcb::kDownloads>},
    {{"elapsed_time_on", "ELAPSED", CellKind::Number, 0, 0, 5, true},
     u16_at<pcb::kElapsedTimeOn>,
     u16_width<pcb::kElapsedTimeOn>},
    {{"download_bytes", "DL BYTES", CellKind::ByteCount, 0, 2, kByteCountWidth},
     mbf_at<pcb::kTotalBytesDown>,
     nullptr,
     mbf_in_units<pcb::kTotalBytesDown>},
    {{"upload_bytes", "UL BYTES", CellKind::ByteCount, 0, 3, kByteCountWidth},
     mbf_at<pcb::kTotalBytesUp>,
     nullptr,
     mbf_in_units<pcb::kTotalBytesUp>},
    {{"deleted", "DEL", CellKind::Flag, 0, 11, 3}, pcb_deleted},
    {{"last_conference", "CONF", CellKind::Number, 0, 0, 5, true},
     u16_at<pcb::kLastConference>,
     u16_width<pcb::kLastConference>},
}};

constexpr std::array<UserField, 33> kZerovaFields{{
    {{"record", "#", CellKind::Number, 0, 0, kRecordNumberDigits, true}, record_number, record_number_width},
    {{"name", "HANDLE", CellKind::Text, 12, 0, zerova::kHandle.capacity},
     zerova_text<zerova::kHandle>,
     zerova_text_width<zerova::kHandle>},
    {{"location", "LOCATION", CellKind::Text, 8, 8, zerova::kLocation.capacity},
     zerova_text<zerova::kLocation>,
     zerova_text_width<zerova::kLocation>},
    {{"real_name", "REAL NAME", CellKind::Text, 8, 0, zerova::kRealName.capacity},
     zerova_text<zerova::kRealName>,
     zerova_text_width<zerova::kRealName>},
    {{"netmail_name", "NETMAIL NAME", CellKind::Text, 8, 0, zerova::kNetmailName.capacity},
     zerova_text<zerova::kNetmailName>,
     zerova_text_width<zerova::kNetmailName>},
    {{"password", "PASSWORD", CellKind::Text, 8, 0, zerova::kPassword.capacity},
     zerova_text<zerova::kPassword>,
     zerova_text_width<zerova::kPassword>},
    {{"phone", "PHONE", CellKind::Text, 8, 7, zerova::kPhoneNumber.capacity},
     zerova_text<zerova::kPhoneNumber>,
     zerova_text_width<zerova::kPhoneNumber>},
    {{"cpu_type", "CPU", CellKind::Text, 8, 0, zerova::kCpuType.capacity},
     zerova_text<zerova::kCpuType>,
     zerova_text_width<zerova::kCpuType>},
    {{"acp_name", "ACP", CellKind::Text, 0, 10, zerova::kAcpName.capacity},
     zerova_text<zerova::kAcpName>,
     zerova_text_width<zerova::kAcpName>},
    {{"last_conference", "CONF", CellKind::Number, 0, 0, kInt32Digits, true},
     i32_at<zerova::kLastConference>,
     i32_width<zerova::kLastConference>},
    {{"screen_length", "SCREEN", CellKind::Number, 0, 0, 3, true},
     byte_at<zerova::kScreenLength>,
     byte_width<zerova::kScreenLength>},
    {{"ratio", "RATIO", CellKind::Number, 0, 0, 3, true}, byte_at<zerova::kRatio>, byte_width<zerova::kRatio>},
    {{"ratio_type", "RATIO TYPE", CellKind::Number, 0, 0, 3, true},
     byte_at<zerova::kRatioType>,
     byte_width<zerova::kRatioType>},
    {{"security_level", "SEC", CellKind::Number, 0, 0, 3, true},
     byte_at<zerova::kSecurityLevel>,
     byte_width<zerova::kSecurityLevel>},
    {{"times_on", "TIMES", CellKind::Number, 0, 6, kInt32Digits, true},
     i32_at<zerova::kTimesOn>,
     i32_width<zerova::kTimesOn>},
    {{"uploads", "UL", CellKind::Number, 0, 5, kInt32Digits, true},
     i32_at<zerova::kUploads>,
     i32_width<zerova::kUploads>},
    {{"downloads", "DL", CellKind::Number, 0, 4, kInt32Digits, true},
     i32_at<zerova::kDownloads>,
     i32_width<zerova::kDownloads>},
    {{"upload_bytes", "UL BYTES", CellKind::ByteCount, 0, 3, kByteCountWidth},
     f64_at<zerova::kUploadBytes>,
     nullptr,
     f64_in_units<zerova::kUploadBytes>},
    {{"download_bytes", "DL BYTES", CellKind::ByteCount, 0, 2, kByteCountWidth},
     f64_at<zerova::kDownloadBytes>,
     nullptr,
     f64_in_units<zerova::kDownloadBytes>},
    {{"bytes_avail", "BYTES AVAIL", CellKind::ByteCount, 0, 0, kByteCountWidth},
     i32_at<zerova::kBytesAvail>,
     nullptr,
     i32_in_units<zerova::kBytesAvail>},
    {{"last_date_on", "LAST ON", CellKind::Text, 0, 9, zerova::kLastOnDate.capacity},
     zerova_text<zerova::kLastOnDate>,
     zerova_text_width<zerova::kLastOnDate>},
    {{"last_time_on", "TIME", CellKind::Text, 0, 0, zerova::kLastOnTime.capacity},
     zerova_text<zerova::kLastOnTime>,
     zerova_text_width<zerova::kLastOnTime>},
    {{"date_2", "DATE 2", CellKind::Text, 0, 0, zerova::kDate2.capacity},
     zerova_text<zerova::kDate2>,
     zerova_text_width<zerova::kDate2>},
    {{"time_2", "TIME 2", CellKind::Text, 0, 0, zerova::kTime2.capacity},
     zerova_text<zerova::kTime2>,
     zerova_text_width<zerova::kTime2>},
    {{"date_3", "DATE 3", CellKind::Text, 0, 0, zerova::kDate3.capacity},
     zerova_text<zerova::kDate3>,
     zerova_text_width<zerova::kDate3>},
    {{"time_a_day", "TIME A DAY", CellKind::Number, 0, 0, kInt32Digits, true},
     i32_at<zerova::kTimeADay>,
     i32_width<zerova::kTimeADay>},
    {{"time_a_day_2", "TIME A DAY 2", CellKind::Number, 0, 0, kInt32Digits, true},
     i32_at<zerova::kTimeADay2>,
     i32_width<zerova::kTimeADay2>},
    {{"elapsed_time", "ELAPSED", CellKind::Number, 0, 0, kInt32Digits, true},
     i32_at<zerova::kElapsedTime>,
     i32_width<zerova::kElapsedTime>},
    {{"menu_set", "MENU", CellKind::Number, 0, 0, 3, true}, byte_at<zerova::kMenuSet>, byte_width<zerova::kMenuSet>},
    {{"protocol", "PROTOCOL", CellKind::Number, 0, 0, 3, true},
     byte_at<zerova::kProtocol>,
     byte_width<zerova::kProtocol>},
    {{"deleted", "DEL", CellKind::Flag, 0, 11, 3}, zerova_deleted},
    {{"signature", "SIGNATURE", CellKind::Text, 8, 0, zerova::kSignature.capacity},
     zerova_text<zerova::kSignature>,
     zerova_text_width<zerova::kSignature>},
    {{"permissions", "PERMISSIONS", CellKind::Text, 8, 0, zerova::kPermissionCount, true}, permissions},
}};

constexpr std::array<std::string_view, 13> kPcboardTable{
    "record",   "name",    "location",  "phone_1",      "phone_2",        "last_date_on", "security_level",
    "times_on", "uploads", "downloads", "upload_bytes", "download_bytes", "deleted",
};

constexpr std::array<std::string_view, 12> kZerovaTable{
    "record",   "name",    "location",  "phone",        "last_date_on",   "acp_name",
    "times_on", "uploads", "downloads", "upload_bytes", "download_bytes", "deleted",
};

const UserField* field_named(UsersFormat format, std::string_view name) {
    const std::span<const UserField> fields = fields_of(format);
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [name](const UserField& field) { return field.column.key == name; });
    return found == fields.end() ? nullptr : &*found;
}

}  // namespace

std::span<const UserField> fields_of(UsersFormat format) {
    if (format == UsersFormat::PCBoard) return kPcboardFields;
    return kZerovaFields;
}

bool is_field_name(std::string_view name) {
    return field_named(UsersFormat::PCBoard, name) || field_named(UsersFormat::Zerova, name);
}

Result<std::vector<const UserField*>, std::string> chosen_fields(UsersFormat format,
                                                                 const std::optional<std::vector<std::string>>& names,
                                                                 bool table) {
    std::vector<const UserField*> chosen;
    if (!names && !table) {
        for (const UserField& field : fields_of(format)) chosen.push_back(&field);
        return chosen;
    }
    std::vector<std::string_view> wanted;
    if (names) wanted.assign(names->begin(), names->end());
    else if (format == UsersFormat::PCBoard)
        wanted.assign(kPcboardTable.begin(), kPcboardTable.end());
    else
        wanted.assign(kZerovaTable.begin(), kZerovaTable.end());
    for (std::string_view name : wanted) {
        const UserField* field = field_named(format, name);
        if (!field)
            return failure("no field '" + std::string(name) + "' in a " + std::string(format_name(format)) +
                           " users file");
        chosen.push_back(field);
    }
    return chosen;
}

RowReader::RowReader(std::vector<const UserField*> fields, TextEncoding encoding, std::optional<std::string> file_cell,
                     bool for_table)
    : fields_(std::move(fields)), encoding_(encoding), with_file_(file_cell.has_value()), for_table_(for_table) {
    if (file_cell) row_.push_back(std::move(*file_cell));
    row_.resize(row_.size() + fields_.size());
    if (with_file_) columns_.push_back(kFileColumn);
    for (const UserField* field : fields_) columns_.push_back(field->column);
    for (size_t i = 0; i < columns_.size(); ++i) {
        const std::string key = json_key(columns_[i], i == 0);
        JsonKey& padded = json_keys_.emplace_back();
        padded.size = std::min(key.size(), JsonKey::kPadded);  // every key of the layouts is shorter
        key.copy(padded.bytes.data(), padded.size);
    }
    // Every cell at its widest and escaped at worst, its key, its quotes.
    line_room_ = 16 + (with_file_ ? kJsonEscapeGrowth * row_[0].size() : 0);
    for (size_t i = 0; i < columns_.size(); ++i) line_room_ += JsonKey::kPadded + kJsonEscapeGrowth * kWidestCell + 4;
}

std::vector<Column> RowReader::columns() const { return columns_; }

void RowReader::append_csv_line(TextBuffer& out, uint64_t number, std::span<const uint8_t> record) {
    char* at = out.room(line_room_);
    if (with_file_) {
        char* start = at;
        at = std::copy(row_[0].begin(), row_[0].end(), at);
        finish_csv_field(start, at, kFileColumn);
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0 || with_file_) *at++ = ',';
        char* start = at;
        const UserField& field = *fields_[i];
        field.read(number, record, encoding_, at);
        if (!field.column.verbatim) finish_csv_field(start, at, field.column);
    }
    *at++ = '\r';
    *at++ = '\n';
    out.commit(at);
}

void RowReader::append_json_line(TextBuffer& out, uint64_t number, std::span<const uint8_t> record) {
    char* at = out.room(line_room_);
    if (columns_.empty()) *at++ = '{';
    for (size_t i = 0; i < columns_.size(); ++i) {
        const Column& column = columns_[i];
        std::memcpy(at, json_keys_[i].bytes.data(), JsonKey::kPadded);
        at += json_keys_[i].size;
        const bool as_is = column.verbatim && column.kind == CellKind::Number;  // digits, written bare
        if (!as_is) begin_json_value(at, column);
        char* start = at;
        if (with_file_ && i == 0) at = std::copy(row_[0].begin(), row_[0].end(), at);
        else
            fields_[i - (with_file_ ? 1 : 0)]->read(number, record, encoding_, at);
        if (!as_is) finish_json_value(start, at, column);
    }
    *at++ = '}';
    *at++ = '\n';
    out.commit(at);
}

const Row& RowReader::read(uint64_t number, std::span<const uint8_t> record) {
    std::string* cell = row_.data() + (with_file_ ? 1 : 0);
    for (const UserField* field : fields_) {
        read_cell(*field, number, record, *cell);
        ++cell;
    }
    return row_;
}

std::span<const std::string_view> RowReader::read_cells(uint64_t number, std::span<const uint8_t> record) {
    const size_t first = with_file_ ? 1 : 0;
    if (cell_views_.empty()) {
        cell_text_.resize(fields_.size() * kWidestCell);
        cell_views_.resize(first + fields_.size());
        if (with_file_) cell_views_[0] = row_[0];
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
        const UserField& field = *fields_[i];
        char* start = cell_text_.data() + i * kWidestCell;
        char* at = start;
        (for_table_ && field.read_for_table ? field.read_for_table : field.read)(number, record, encoding_, at);
        cell_views_[first + i] = std::string_view(start, static_cast<size_t>(at - start));
    }
    return cell_views_;
}

void RowReader::read_cell(const UserField& field, uint64_t number, std::span<const uint8_t> record,
                          std::string& cell) const {
    std::array<char, kWidestCell> text;
    char* at = text.data();
    (for_table_ && field.read_for_table ? field.read_for_table : field.read)(number, record, encoding_, at);
    cell.assign(text.data(), at);
}

void RowReader::measure(uint64_t number, std::span<const uint8_t> record, Table& table) {
    const size_t first = with_file_ ? 1 : 0;
    if (with_file_) table.measure_cell(0, row_[0]);
    std::array<char, kWidestCell> text;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const UserField& field = *fields_[i];
        if (field.width) {
            table.widen(first + i, field.width(number, record));
            continue;
        }
        char* at = text.data();
        (for_table_ && field.read_for_table ? field.read_for_table : field.read)(number, record, encoding_, at);
        table.measure_cell(first + i, std::string_view(text.data(), static_cast<size_t>(at - text.data())));
    }
}

}  // namespace kestovan
