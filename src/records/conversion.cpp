#include "records/conversion.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "records/byte_order.h"

namespace kestovan {
namespace {

using Record = std::span<uint8_t, zerova::kRecordSize>;
using Source = std::span<const uint8_t, pcb::kRecordSize>;

// CP437 text is bytes; viewing them as chars changes nothing about their values.
std::string_view text_of(Source source, Field field) {
    return {reinterpret_cast<const char*>(source.data()) + field.offset, field.size};
}

// The one-pass form of join_words, writing straight into a short string's
// character bytes; returns the length.
size_t join_words_into(std::string_view text, std::span<uint8_t> out) {
    const size_t capacity = out.size();
    size_t length = 0;
    auto append = [&](std::string_view piece) {
        const size_t n = std::min(piece.size(), capacity - length);
        std::copy_n(piece.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(length));
        length += n;
    };
    if (text.empty()) return 0;
    // Word 1: the first character, whatever it is, and the non-spaces after it.
    size_t end = text.find(' ', 1);
    if (end == std::string_view::npos) end = text.size();
    append(text.substr(0, end));
    for (;;) {
        const size_t start = text.find_first_not_of(' ', end);
        if (start == std::string_view::npos) break;
        end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        append(" ");
        append(text.substr(start, end - start));
    }
    return length;
}

void store_short_string(Record record, ShortStringField field, std::string_view text) {
    const size_t length = std::min(text.size(), field.capacity);
    record[field.offset] = static_cast<uint8_t>(length);
    std::copy_n(text.begin(), length, record.begin() + static_cast<std::ptrdiff_t>(field.offset + 1));
}

void store_joined(Record record, ShortStringField field, std::string_view text) {
    record[field.offset] = static_cast<uint8_t>(
        join_words_into(text, record.subspan(field.offset + 1, field.capacity)));
}

std::string_view short_string_at(Record record, ShortStringField field) {
    return {reinterpret_cast<const char*>(record.data()) + field.offset + 1, record[field.offset]};
}

// YYMMDD becomes MM/DD/YY, the order Zerova keeps its dates in.
void store_last_on_date(Record record, std::string_view yymmdd) {
    const std::array<char, 8> date{yymmdd[2], yymmdd[3], '/', yymmdd[4], yymmdd[5], '/', yymmdd[0], yymmdd[1]};
    store_short_string(record, zerova::kLastOnDate, {date.data(), date.size()});
}

void store_last_on_time(Record record, std::string_view hhmm) {
    const std::array<char, 8> time{hhmm[0], hhmm[1], hhmm[2], hhmm[3], hhmm[4], ':', '0', '0'};
    store_short_string(record, zerova::kLastOnTime, {time.data(), time.size()});
}

void store_acp_name(Record record, uint8_t security_level, const ConversionOptions& options) {
    if (!options.acp_from_security_level) {
        store_short_string(record, zerova::kAcpName, options.default_acp_name.view());
        return;
    }
    std::array<char, 3> digits{};
    size_t count = 0;
    if (security_level >= 100) digits[count++] = static_cast<char>('0' + security_level / 100);
    if (security_level >= 10) digits[count++] = static_cast<char>('0' + security_level / 10 % 10);
    digits[count++] = static_cast<char>('0' + security_level % 10);
    store_short_string(record, zerova::kAcpName, {digits.data(), count});
}

void store_signature(Record record) {
    std::array<char, 9 + 30> signature{'S', 'e', 'n', 't', ' ', 'b', 'y', ':', ' '};
    const std::string_view handle = short_string_at(record, zerova::kHandle);
    std::copy(handle.begin(), handle.end(), signature.begin() + 9);
    store_short_string(record, zerova::kSignature, {signature.data(), 9 + handle.size()});
}

// permissions[i] for the items that are the same for every user; 1..10 and 50
// come from the options.
constexpr bool fixed_permission(size_t i) {
    if (i >= 20 && i <= 39) return false;
    if (i == 42 || i == 43 || i == 52 || i == 53 || i == 55) return false;
    return true;
}

void store_permissions(Record record, const ConversionOptions& options) {
    auto flag = [&](size_t i, bool value) { record[zerova::kPermissionsBase + i] = value ? 1 : 0; };
    for (size_t i = 1; i <= zerova::kPermissionCount; ++i) flag(i, fixed_permission(i));
    for (size_t i = 0; i < kChangeableCount; ++i) flag(i + 1, options.may_change[i]);
    flag(50, options.may_enter_eall);
}

int32_t whole_number(double value) { return static_cast<int32_t>(std::lround(value)); }

}  // namespace

std::string_view extract_word(std::string_view text, size_t k) {
    if (k == 0 || text.empty()) return {};
    size_t p = 0;
    for (size_t step = 1; step < k; ++step) {
        p = text.find(' ', p + 1);
        if (p == std::string_view::npos) return {};
        p = text.find_first_not_of(' ', p + 1);
        if (p == std::string_view::npos) return {};
    }
    size_t end = text.find(' ', p + 1);
    if (end == std::string_view::npos) end = text.size();
    return text.substr(p, end - p);
}

std::string join_words(std::string_view text, size_t capacity) {
    std::string out(capacity, '\0');
    std::span<uint8_t> bytes{reinterpret_cast<uint8_t*>(out.data()), out.size()};
    out.resize(join_words_into(text, bytes));
    return out;
}

double mbf_double_to_ieee(std::span<const uint8_t, 8> mbf) {
    const uint64_t exponent = mbf[7];
    if (exponent == 0) return 0.0;
    const uint64_t bits = load_u64le(mbf, 0);
    const uint64_t sign = (bits >> 55) & 1;
    const uint64_t fraction55 = bits & ((uint64_t{1} << 55) - 1);
    return std::bit_cast<double>(sign << 63 | (exponent + 894) << 52 | fraction55 >> 3);
}

void convert_user(Source source, const ConversionOptions& options, Record out) {
    std::fill(out.begin(), out.end(), uint8_t{0});

    store_joined(out, zerova::kHandle, text_of(source, pcb::kName));
    store_joined(out, zerova::kLocation, text_of(source, pcb::kCity));
    const std::string_view handle = short_string_at(out, zerova::kHandle);
    if (options.real_name_from_handle) store_short_string(out, zerova::kRealName, handle);
    if (options.netmail_from_handle) store_short_string(out, zerova::kNetmailName, handle);
    store_joined(out, zerova::kPassword, text_of(source, pcb::kPassword));
    store_joined(out, zerova::kPhoneNumber, text_of(source, options.use_first_phone ? pcb::kPhone1 : pcb::kPhone2));
    store_short_string(out, zerova::kCpuType, "PENTIUM 98455");
    store_acp_name(out, source[pcb::kSecurityLevel], options);

    store_i32le(out, zerova::kLastConference, load_u16le(source, pcb::kLastConference));
    out[zerova::kScreenLength] = source[pcb::kPageLength];
    out[zerova::kRatio] = static_cast<uint8_t>(options.ratio);
    out[zerova::kRatioType] = static_cast<uint8_t>(options.ratio_type);
    out[zerova::kSecurityLevel] = source[pcb::kSecurityLevel];
    store_i32le(out, zerova::kTimesOn, load_u16le(source, pcb::kTimesOn));
    store_i32le(out, zerova::kUploads, load_i16le(source, pcb::kUploads));
    store_i32le(out, zerova::kDownloads, load_i16le(source, pcb::kDownloads));
    // PCBoard keeps downloads before uploads; Zerova the other way round.
    store_f64le(out, zerova::kUploadBytes, mbf_double_to_ieee(source.subspan<pcb::kTotalBytesUp, 8>()));
    store_f64le(out, zerova::kDownloadBytes, mbf_double_to_ieee(source.subspan<pcb::kTotalBytesDown, 8>()));
    store_i32le(out, zerova::kBytesAvail, whole_number(options.bytes_avail));

    store_last_on_date(out, text_of(source, pcb::kLastDateOn));
    store_last_on_time(out, text_of(source, pcb::kLastTimeOn));
    store_short_string(out, zerova::kDate2, "00/00/00");
    store_short_string(out, zerova::kTime2, "00:00:00");
    store_short_string(out, zerova::kDate3, "02/14/96");
    store_i32le(out, zerova::kTimeADay, whole_number(options.time_a_day));
    store_i32le(out, zerova::kTimeADay2, whole_number(options.time_a_day));
    store_i32le(out, zerova::kElapsedTime, load_u16le(source, pcb::kElapsedTimeOn));

    out[zerova::kMenuSet] = static_cast<uint8_t>(options.menu_set);
    out[zerova::kProtocol] = static_cast<uint8_t>(options.protocol);
    const uint8_t delete_flag = source[pcb::kDeleteFlag];
    out[zerova::kDeleted] = (delete_flag == 'Y' || delete_flag == 'y') ? 1 : 0;
    store_signature(out);
    store_permissions(out, options);
}

ZerovaUserRecord convert_user(const PcbUserRecord& source, const ConversionOptions& options) {
    ZerovaUserRecord out;
    convert_user(std::span<const uint8_t, pcb::kRecordSize>{source}, options, std::span<uint8_t, zerova::kRecordSize>{out});
    return out;
}

}  // namespace kestovan
