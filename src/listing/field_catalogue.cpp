#include "listing/field_catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "output/row_format.h"
#include "records/byte_order.h"
#include "records/conversion.h"
#include "records/user_records.h"

namespace kestovan {

namespace {

using Bytes = std::span<const uint8_t>;

char* write_integer(char* at, int64_t value) { return std::to_chars(at, at + 20, value).ptr; }

// The width of a number in decimal, its sign included.
size_t digits_of(int64_t value) {
    size_t digits = value < 0 ? 2 : 1;
    for (uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); rest >= 10;
         rest /= 10)
        ++digits;
    return digits;
}

// How each kind of number is stored, and how wide it can be in decimal.
struct U8 {
    static constexpr size_t kDigits = 3;
    static int64_t load(Bytes record, size_t offset) { return record[offset]; }
};
struct U16 {
    static constexpr size_t kDigits = 5;
    static int64_t load(Bytes record, size_t offset) { return load_u16le(record, offset); }
};
struct I16 {
    static constexpr size_t kDigits = 6;
    static int64_t load(Bytes record, size_t offset) { return load_i16le(record, offset); }
};
struct I32 {
    static constexpr size_t kDigits = 11;
    static int64_t load(Bytes record, size_t offset) { return load_i32le(record, offset); }
};
// A byte counter as PCBoard keeps it (Microsoft's binary format) or as Zerova does.
struct Mbf {
    static double load(Bytes record, size_t offset) { return mbf_double_to_ieee(record.subspan(offset).first<8>()); }
};
struct F64 {
    static double load(Bytes record, size_t offset) { return load_f64le(record, offset); }
};

void record_number(uint64_t number, Bytes, TextEncoding, char*& at) {
    at = write_integer(at, static_cast<int64_t>(number));
}
size_t record_number_width(uint64_t number, Bytes) { return digits_of(static_cast<int64_t>(number)); }

// PCBoard pads its texts with spaces; the padding is not part of the text.
template <Field F>
Bytes pcb_text_of(Bytes record) {
    Bytes text = record.subspan(F.offset, F.size);
    while (!text.empty() && text.back() == ' ') text = text.first(text.size() - 1);
    return text;
}
template <Field F>
void pcb_text(uint64_t, Bytes record, TextEncoding encoding, char*& at) {
    at = write_record_text(at, pcb_text_of<F>(record), encoding);
}
template <Field F>
size_t pcb_text_width(uint64_t, Bytes record) {
    return pcb_text_of<F>(record).size();
}

template <ShortStringField F>
void zerova_text(uint64_t, Bytes record, TextEncoding encoding, char*& at) {
    at = write_record_text(at, stored_bytes(record, F), encoding);
}
template <ShortStringField F>
size_t zerova_text_width(uint64_t, Bytes record) {
    return stored_bytes(record, F).size();
}

template <class Type, size_t Offset>
void number_at(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_integer(at, Type::load(record, Offset));
}
template <class Type, size_t Offset>
size_t number_width(uint64_t, Bytes record) {
    return digits_of(Type::load(record, Offset));
}

template <class Type, size_t Offset>
void byte_count_at(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_byte_count(at, static_cast<double>(Type::load(record, Offset)));
}
template <class Type, size_t Offset>
void byte_count_in_units(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_compact_byte_count(at, static_cast<double>(Type::load(record, Offset)));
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

// Each kind of field, described by where it is and what it is: its widest
// cell follows from that. `narrowest` and `give_way` are as in Column.
template <Field F>
constexpr UserField pcb_text_field(std::string_view key, std::string_view heading, size_t narrowest, int give_way) {
    return {{key, heading, CellKind::Text, narrowest, give_way, F.size}, pcb_text<F>, pcb_text_width<F>};
}
template <ShortStringField F>
constexpr UserField zerova_text_field(std::string_view key, std::string_view heading, size_t narrowest, int give_way) {
    return {{key, heading, CellKind::Text, narrowest, give_way, F.capacity}, zerova_text<F>, zerova_text_width<F>};
}
template <class Type, size_t Offset>
constexpr UserField number_field(std::string_view key, std::string_view heading, int give_way) {
    return {{key, heading, CellKind::Number, 0, give_way, Type::kDigits, true},
            number_at<Type, Offset>,
            number_width<Type, Offset>};
}
constexpr size_t kByteCountWidth = 8;
template <class Type, size_t Offset>
constexpr UserField byte_count_field(std::string_view key, std::string_view heading, int give_way) {
    return {{key, heading, CellKind::ByteCount, 0, give_way, kByteCountWidth},
            byte_count_at<Type, Offset>,
            nullptr,
            byte_count_in_units<Type, Offset>};
}

constexpr size_t kRecordNumberDigits = 10;
constexpr UserField kRecordField{{"record", "RECORD", CellKind::Number, 0, 0, kRecordNumberDigits, true},
                                 record_number,
                                 record_number_width};

// The second phone number is the first to give way in a narrow table, then the
// byte counts, the transfer counts and times on: name, place, date, level and
// the delete flag are what a sysop looks for.
constexpr std::array<UserField, 18> kPcboardFields{{
    kRecordField,
    pcb_text_field<pcb::kName>("name", "NAME", 12, 0),
    pcb_text_field<pcb::kCity>("location", "LOCATION", 8, 8),
    pcb_text_field<pcb::kPassword>("password", "PASSWORD", 8, 0),
    pcb_text_field<pcb::kPhone1>("phone_1", "PHONE 1", 8, 7),
    pcb_text_field<pcb::kPhone2>("phone_2", "PHONE 2", 8, 1),
    pcb_text_field<pcb::kLastDateOn>("last_date_on", "LAST DATE ON", 0, 9),
    pcb_text_field<pcb::kLastTimeOn>("last_time_on", "LAST TIME ON", 0, 0),
    number_field<U8, pcb::kSecurityLevel>("security_level", "SECURITY LEVEL", 10),
    number_field<U16, pcb::kTimesOn>("times_on", "TIMES ON", 6),
    number_field<U8, pcb::kPageLength>("page_length", "PAGE LENGTH", 0),
    number_field<I16, pcb::kUploads>("uploads", "UPLOADS", 5),
    number_field<I16, pcb::kDownloads>("downloads", "DOWNLOADS", 4),
    number_field<U16, pcb::kElapsedTimeOn>("elapsed_time_on", "ELAPSED TIME ON", 0),
    byte_count_field<Mbf, pcb::kTotalBytesDown>("download_bytes", "DOWNLOAD BYTES", 2),
    byte_count_field<Mbf, pcb::kTotalBytesUp>("upload_bytes", "UPLOAD BYTES", 3),
    {{"deleted", "DELETED", CellKind::Flag, 0, 11, 3}, pcb_deleted},
    number_field<U16, pcb::kLastConference>("last_conference", "LAST CONFERENCE", 0),
}};

constexpr std::array<UserField, 33> kZerovaFields{{
    kRecordField,
    zerova_text_field<zerova::kHandle>("handle", "HANDLE", 12, 0),
    zerova_text_field<zerova::kLocation>("location", "LOCATION", 8, 8),
    zerova_text_field<zerova::kRealName>("real_name", "REAL NAME", 8, 0),
    zerova_text_field<zerova::kNetmailName>("netmail_name", "NETMAIL NAME", 8, 0),
    zerova_text_field<zerova::kPassword>("password", "PASSWORD", 8, 0),
    zerova_text_field<zerova::kPhoneNumber>("phone", "PHONE", 8, 7),
    zerova_text_field<zerova::kCpuType>("cpu_type", "CPU TYPE", 8, 0),
    zerova_text_field<zerova::kAcpName>("acp_name", "ACP NAME", 0, 10),
    number_field<I32, zerova::kLastConference>("last_conference", "LAST CONFERENCE", 0),
    number_field<U8, zerova::kScreenLength>("screen_length", "SCREEN LENGTH", 0),
    number_field<U8, zerova::kRatio>("ratio", "RATIO", 0),
    number_field<U8, zerova::kRatioType>("ratio_type", "RATIO TYPE", 0),
    number_field<U8, zerova::kSecurityLevel>("security_level", "SECURITY LEVEL", 0),
    number_field<I32, zerova::kTimesOn>("times_on", "TIMES ON", 6),
    number_field<I32, zerova::kUploads>("uploads", "UPLOADS", 5),
    number_field<I32, zerova::kDownloads>("downloads", "DOWNLOADS", 4),
    byte_count_field<F64, zerova::kUploadBytes>("upload_bytes", "UPLOAD BYTES", 3),
    byte_count_field<F64, zerova::kDownloadBytes>("download_bytes", "DOWNLOAD BYTES", 2),
    byte_count_field<I32, zerova::kBytesAvail>("bytes_avail", "BYTES AVAIL", 0),
    zerova_text_field<zerova::kLastOnDate>("last_date_on", "LAST DATE ON", 0, 9),
    zerova_text_field<zerova::kLastOnTime>("last_time_on", "LAST TIME ON", 0, 0),
    zerova_text_field<zerova::kDate2>("date_2", "DATE 2", 0, 0),
    zerova_text_field<zerova::kTime2>("time_2", "TIME 2", 0, 0),
    zerova_text_field<zerova::kDate3>("date_3", "DATE 3", 0, 0),
    number_field<I32, zerova::kTimeADay>("time_a_day", "TIME A DAY", 0),
    number_field<I32, zerova::kTimeADay2>("time_a_day_2", "TIME A DAY 2", 0),
    number_field<I32, zerova::kElapsedTime>("elapsed_time", "ELAPSED TIME", 0),
    number_field<U8, zerova::kMenuSet>("menu_set", "MENU SET", 0),
    number_field<U8, zerova::kProtocol>("protocol", "PROTOCOL", 0),
    {{"deleted", "DELETED", CellKind::Flag, 0, 11, 3}, zerova_deleted},
    zerova_text_field<zerova::kSignature>("signature", "SIGNATURE", 8, 0),
    {{"permissions", "PERMISSIONS", CellKind::Text, 8, 0, zerova::kPermissionCount, true}, permissions},
}};

constexpr std::array<std::string_view, 13> kPcboardTable{
    "record",   "name",    "location",  "phone_1",      "phone_2",        "last_date_on", "security_level",
    "times_on", "uploads", "downloads", "upload_bytes", "download_bytes", "deleted",
};

constexpr std::array<std::string_view, 12> kZerovaTable{
    "record",   "handle",  "location",  "phone",        "last_date_on",   "acp_name",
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

std::string field_names(UsersFormat format) {
    std::string names;
    for (const UserField& field : fields_of(format))
        names += (names.empty() ? "" : ", ") + std::string(field.column.key);
    return names;
}

namespace {

std::string cell_of(const UserField& field, Bytes record) {
    std::array<char, kWidestCell> text;
    char* at = text.data();
    field.read(1, record, TextEncoding::Utf8, at);
    return std::string(text.data(), at);
}

}  // namespace

// A record of letters, where every text is as long as its field, and the same
// with the byte made zero or 'Y' (which no flag reads as the letter does).
const UserField* field_showing_byte(UsersFormat format, size_t offset) {
    const std::vector<uint8_t> letters(record_size(format), 'A');
    if (offset >= letters.size()) return nullptr;
    for (const uint8_t changed : {uint8_t{0}, uint8_t{'Y'}}) {
        std::vector<uint8_t> other = letters;
        other[offset] = changed;
        for (const UserField& field : fields_of(format))
            if (cell_of(field, letters) != cell_of(field, other)) return &field;
    }
    return nullptr;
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
                           " users file; its fields are " + field_names(format));
        chosen.push_back(field);
    }
    return chosen;
}

}  // namespace kestovan
