/*
 * Describes the fields of both record layouts in compile-time tables, where an entry joins a
 * column to plain functions that write its cell from a record's bytes. Templates bind the offset
 * and number type into those functions, so they need no state of their own. Callers pick fields by
 * name through chosen_fields; field_showing_byte goes the other way, changing a byte and seeing
 * which cell differs. Cells are written through a moving pointer with no bounds passed along, so
 * the buffer behind it must have room for kWidestCell bytes.
 */
#include "listing/field_catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "output/row_format.h"
#include "records/byte_order.h"
#include "records/conversion.h"
#include "records/user_records.h"
#include "text/cp437.h"

namespace kestovan {

namespace {

using Bytes = std::span<const uint8_t>;

// Twenty characters hold any int64_t, the lowest being a sign and 19 digits, so the conversion
// cannot run out of room. No terminating zero is written.
char* write_integer(char* at, int64_t value) { return std::to_chars(at, at + 20, value).ptr; }

// The width of a number in decimal, its sign included.
size_t digits_of(int64_t value) {
    // A negative number starts at 2, for its sign and first digit. For -250 the rest goes 250, 25,
    // 2, which adds two more and gives 4.
    size_t digits = value < 0 ? 2 : 1;
    // The sign is dropped in unsigned arithmetic, because negating the lowest int64_t as a signed
    // number would overflow.
    for (uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); rest >= 10;
         rest /= 10)
        ++digits;
    return digits;
}

// How each kind of number is stored, and how wide it can be in decimal.
struct U8 {
    // The digits of the widest value, sign included: 255 gives 3 here, and 65535, -32768 and
    // -2147483648 give 5, 6 and 11 in the types below.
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
    // Has no kDigits, as number_field alone asks for it; a byte count takes its width from the
    // compact form. Eight bytes must follow the offset.
    static double load(Bytes record, size_t offset) { return mbf_double_to_ieee(record.subspan(offset).first<8>()); }
};
struct F64 {
    static double load(Bytes record, size_t offset) { return load_f64le(record, offset); }
};

// The number comes from the caller's count, not from the record. The unused parameters stay
// because all readers share the CellReader signature.
void record_number(uint64_t number, Bytes, TextEncoding, char*& at) {
    at = write_integer(at, static_cast<int64_t>(number));
}
size_t record_number_width(uint64_t number, Bytes) { return digits_of(static_cast<int64_t>(number)); }

// PCBoard pads its texts with spaces; the padding is not part of the text.
template <Field F>
Bytes pcb_text_of(Bytes record) {
    // A view into the record, not a copy. Only spaces at the end go: "JOHN DOE" padded to its
    // field leaves 8 bytes with the inner space kept, and a field of nothing but spaces becomes
    // empty.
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
    // Each byte of code page 437 is shown as one glyph, so the count of bytes is the width in
    // columns even where a glyph takes several bytes in UTF-8.
    return pcb_text_of<F>(record).size();
}

template <ShortStringField F>
void zerova_text(uint64_t, Bytes record, TextEncoding encoding, char*& at) {
    at = write_record_text(at, stored_bytes(record, F), encoding);
}
template <ShortStringField F>
size_t zerova_text_width(uint64_t, Bytes record) {
    // Taken from the same stored_bytes as the cell, so the width cannot differ from what is
    // written.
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
    // The cast lets a 32-bit integer field, such as bytes_avail, share this code with the
    // floating-point counters; a double holds every such integer exactly.
    at = write_byte_count(at, static_cast<double>(Type::load(record, Offset)));
}
template <class Type, size_t Offset>
void byte_count_in_units(uint64_t, Bytes record, TextEncoding, char*& at) {
    at = write_compact_byte_count(at, static_cast<double>(Type::load(record, Offset)));
}

char* write_flag(char* at, bool set) {
    // The longer word has three letters, which is the widest cell given for both deleted columns.
    const std::string_view text = set ? "yes" : "no";
    return std::copy(text.begin(), text.end(), at);
}

void pcb_deleted(uint64_t, Bytes record, TextEncoding, char*& at) {
    // Only the letter Y in either case means deleted; a space, a zero or any other byte shows
    // "no".
    const uint8_t flag = record[pcb::kDeleteFlag];
    at = write_flag(at, flag == 'Y' || flag == 'y');
}

void zerova_deleted(uint64_t, Bytes record, TextEncoding, char*& at) {
    // Unlike PCBoard's flag, any byte other than zero counts as set.
    at = write_flag(at, record[zerova::kDeleted] != 0);
}

// permissions[1..150] as one digit each; a flag that is neither 0 nor 1 shows as '?'.
void permissions(uint64_t, Bytes record, TextEncoding, char*& at) {
    const Bytes flags = record.subspan(zerova::kPermissionsBase + 1, zerova::kPermissionCount);
    // One character for each flag, odd values included, keeps a flag's place in the cell equal to
    // its number. The end of the written text becomes the new position.
    at = std::transform(flags.begin(), flags.end(), at,
                        [](uint8_t flag) { return flag <= 1 ? static_cast<char>('0' + flag) : '?'; });
}

// A field's name, taken as a template argument so that its heading is made
// from it, once and at compile time.
template <size_t N>
struct FieldName {
    // N counts the literal's terminating zero, which is left out here. The member must be public,
    // as the language asks of a class used as a template argument.
    std::array<char, N - 1> text{};
    constexpr FieldName(const char (&name)[N]) { std::copy_n(name, N - 1, text.begin()); }
};

// A table's heading for a field: its name in capitals, a space for each '_'.
template <FieldName Name>
inline constexpr std::array<char, Name.text.size()> kHeading = [] {
    // "last_date_on" becomes "LAST DATE ON"; the length stays the same, so the name's array can be
    // changed in place.
    std::array<char, Name.text.size()> heading = Name.text;
    for (char& c : heading) c = c == '_' ? ' ' : static_cast<char>(ascii_upper_case(static_cast<uint8_t>(c)));
    return heading;
}();

// The column of a field of that name; `narrowest`, `give_way` and the rest
// are as in Column.
template <FieldName Name>
constexpr Column column(CellKind kind, size_t narrowest, int give_way, size_t widest, bool verbatim = false) {
    // Both views point at objects with static storage, the template argument and kHeading, so they
    // stay valid for the whole run. Neither text ends in a zero, so the length must go along with
    // the pointer.
    return {{Name.text.data(), Name.text.size()},
            {kHeading<Name>.data(), kHeading<Name>.size()},
            kind,
            narrowest,
            give_way,
            widest,
            verbatim};
}

// Each kind of field, described by its name, where it is and what it is: its
// heading and its widest cell follow from that.
template <FieldName Name, Field F>
constexpr UserField pcb_text_field(size_t narrowest, int give_way) {
    return {column<Name>(CellKind::Text, narrowest, give_way, F.size), pcb_text<F>, pcb_text_width<F>};
}
template <FieldName Name, ShortStringField F>
constexpr UserField zerova_text_field(size_t narrowest, int give_way) {
    return {column<Name>(CellKind::Text, narrowest, give_way, F.capacity), zerova_text<F>, zerova_text_width<F>};
}
template <FieldName Name, class Type, size_t Offset>
constexpr UserField number_field(int give_way) {
    return {column<Name>(CellKind::Number, 0, give_way, Type::kDigits, true), number_at<Type, Offset>,
            number_width<Type, Offset>};
}
template <FieldName Name, class Type, size_t Offset>
constexpr UserField byte_count_field(int give_way) {
    // The null width tells callers that the cell must be read to learn its size. The widest cell
    // is that of the compact form, which is the one tables show.
    return {column<Name>(CellKind::ByteCount, 0, give_way, kCompactByteCountWidth), byte_count_at<Type, Offset>,
            nullptr, byte_count_in_units<Type, Offset>};
}

constexpr size_t kRecordNumberDigits = 10;
constexpr UserField kRecordField{column<"record">(CellKind::Number, 0, 0, kRecordNumberDigits, true), record_number,
                                 record_number_width};

// The second phone number is the first to give way in a narrow table, then the
// byte counts, the transfer counts and times on: name, place, date, level and
// the delete flag are what a sysop looks for.
constexpr std::array<UserField, 18> kPcboardFields{{
    kRecordField,
    pcb_text_field<"name", pcb::kName>(12, 0),
    pcb_text_field<"location", pcb::kCity>(8, 8),
    pcb_text_field<"password", pcb::kPassword>(8, 0),
    pcb_text_field<"phone_1", pcb::kPhone1>(8, 7),
    pcb_text_field<"phone_2", pcb::kPhone2>(8, 1),
    pcb_text_field<"last_date_on", pcb::kLastDateOn>(0, 9),
    pcb_text_field<"last_time_on", pcb::kLastTimeOn>(0, 0),
    number_field<"security_level", U8, pcb::kSecurityLevel>(10),
    number_field<"times_on", U16, pcb::kTimesOn>(6),
    number_field<"page_length", U8, pcb::kPageLength>(0),
    number_field<"uploads", I16, pcb::kUploads>(5),
    number_field<"downloads", I16, pcb::kDownloads>(4),
    number_field<"elapsed_time_on", U16, pcb::kElapsedTimeOn>(0),
    byte_count_field<"download_bytes", Mbf, pcb::kTotalBytesDown>(2),
    byte_count_field<"upload_bytes", Mbf, pcb::kTotalBytesUp>(3),
    {column<"deleted">(CellKind::Flag, 0, 11, 3), pcb_deleted},
    number_field<"last_conference", U16, pcb::kLastConference>(0),
}};

// Here acp_name holds the give-way rank that PCBoard's table gives to security_level, since the
// default Zerova table shows it in place of the level.
constexpr std::array<UserField, 33> kZerovaFields{{
    kRecordField,
    zerova_text_field<"handle", zerova::kHandle>(12, 0),
    zerova_text_field<"location", zerova::kLocation>(8, 8),
    zerova_text_field<"real_name", zerova::kRealName>(8, 0),
    zerova_text_field<"netmail_name", zerova::kNetmailName>(8, 0),
    zerova_text_field<"password", zerova::kPassword>(8, 0),
    zerova_text_field<"phone", zerova::kPhoneNumber>(8, 7),
    zerova_text_field<"cpu_type", zerova::kCpuType>(8, 0),
    zerova_text_field<"acp_name", zerova::kAcpName>(0, 10),
    number_field<"last_conference", I32, zerova::kLastConference>(0),
    number_field<"screen_length", U8, zerova::kScreenLength>(0),
    number_field<"ratio", U8, zerova::kRatio>(0),
    number_field<"ratio_type", U8, zerova::kRatioType>(0),
    number_field<"security_level", U8, zerova::kSecurityLevel>(0),
    number_field<"times_on", I32, zerova::kTimesOn>(6),
    number_field<"uploads", I32, zerova::kUploads>(5),
    number_field<"downloads", I32, zerova::kDownloads>(4),
    byte_count_field<"upload_bytes", F64, zerova::kUploadBytes>(3),
    byte_count_field<"download_bytes", F64, zerova::kDownloadBytes>(2),
    byte_count_field<"bytes_avail", I32, zerova::kBytesAvail>(0),
    zerova_text_field<"last_date_on", zerova::kLastOnDate>(0, 9),
    zerova_text_field<"last_time_on", zerova::kLastOnTime>(0, 0),
    zerova_text_field<"date_2", zerova::kDate2>(0, 0),
    zerova_text_field<"time_2", zerova::kTime2>(0, 0),
    zerova_text_field<"date_3", zerova::kDate3>(0, 0),
    number_field<"time_a_day", I32, zerova::kTimeADay>(0),
    number_field<"time_a_day_2", I32, zerova::kTimeADay2>(0),
    number_field<"elapsed_time", I32, zerova::kElapsedTime>(0),
    number_field<"menu_set", U8, zerova::kMenuSet>(0),
    number_field<"protocol", U8, zerova::kProtocol>(0),
    {column<"deleted">(CellKind::Flag, 0, 11, 3), zerova_deleted},
    zerova_text_field<"signature", zerova::kSignature>(8, 0),
    {column<"permissions">(CellKind::Text, 8, 0, zerova::kPermissionCount, true), permissions},
}};

// The order here is the order of the columns, not that of the record: upload_bytes comes before
// download_bytes. Each name must match a key in kPcboardFields exactly, or a table without chosen
// fields ends in the error of chosen_fields.
constexpr std::array<std::string_view, 13> kPcboardTable{
    "record",   "name",    "location",  "phone_1",      "phone_2",        "last_date_on", "security_level",
    "times_on", "uploads", "downloads", "upload_bytes", "download_bytes", "deleted",
};

// Bound to the keys of kZerovaFields in the same way, so renaming a field there means renaming it
// here.
constexpr std::array<std::string_view, 12> kZerovaTable{
    "record",   "handle",  "location",  "phone",        "last_date_on",   "acp_name",
    "times_on", "uploads", "downloads", "upload_bytes", "download_bytes", "deleted",
};

// The pointer leads into the constant field tables, so it may be kept for as long as the program
// runs. Null means that the layout has no such field.
const UserField* field_named(UsersFormat format, std::string_view name) {
    const std::span<const UserField> fields = fields_of(format);
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [name](const UserField& field) { return field.column.key == name; });
    return found == fields.end() ? nullptr : &*found;
}

}  // namespace

std::span<const UserField> fields_of(UsersFormat format) {
    // The arrays have static storage, so the span does not dangle after the return.
    if (format == UsersFormat::PCBoard) return kPcboardFields;
    return kZerovaFields;
}

bool is_field_name(std::string_view name) {
    // Lets a name be judged before any file's format is known; a name that passes may still be
    // missing from the layout of a given file.
    return field_named(UsersFormat::PCBoard, name) || field_named(UsersFormat::Zerova, name);
}

std::string field_names(UsersFormat format) {
    std::string names;
    // The separator goes before each name but the first, so the list neither begins nor ends with
    // a comma.
    for (const UserField& field : fields_of(format))
        names += (names.empty() ? "" : ", ") + std::string(field.column.key);
    return names;
}

namespace {

std::string cell_of(const UserField& field, Bytes record) {
    std::array<char, kWidestCell> text;
    char* at = text.data();
    // The record number is fixed at 1, so the record column is alike for any two records and never
    // passes for the field that changed. The full reader is used because the units of a table
    // could hide a small change in a byte count.
    field.read(1, record, TextEncoding::Utf8, at);
    return std::string(text.data(), at);
}

}  // namespace

// A record of letters, where every text is as long as its field, and the same
// with the byte made zero or 'Y' (which no flag reads as the letter does).
const UserField* field_showing_byte(UsersFormat format, size_t offset) {
    const std::vector<uint8_t> letters(record_size(format), 'A');
    // Tested before the byte is changed below, where an offset past the record would write outside
    // the vector.
    if (offset >= letters.size()) return nullptr;
    // Zero is tried on all fields first. It turns Zerova's deleted cell from "yes" to "no", but
    // PCBoard's reads "no" for both 'A' and zero; only the second try, with 'Y', changes that one
    // to "yes".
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
    // With no names given, CSV and JSON take the whole layout in its own order; a table goes on to
    // its shorter default list.
    if (!names && !table) {
        for (const UserField& field : fields_of(format)) chosen.push_back(&field);
        return chosen;
    }
    // Holds views of the caller's strings or of the constant tables, both of which outlive this
    // call.
    std::vector<std::string_view> wanted;
    if (names) wanted.assign(names->begin(), names->end());
    else if (format == UsersFormat::PCBoard)
        wanted.assign(kPcboardTable.begin(), kPcboardTable.end());
    else
        wanted.assign(kZerovaTable.begin(), kZerovaTable.end());
    // A name given twice gives its column twice, and a list that is present but empty gives no
    // columns.
    for (std::string_view name : wanted) {
        const UserField* field = field_named(format, name);
        // The first unknown name ends the choice, and no partial list is returned. A name of the
        // other layout fails here too, such as "handle" for a PCBoard file.
        if (!field)
            return failure("no field '" + std::string(name) + "' in a " + std::string(format_name(format)) +
                           " users file; its fields are " + field_names(format));
        chosen.push_back(field);
    }
    return chosen;
}

}  // namespace kestovan
