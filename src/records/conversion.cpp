#include "records/conversion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "records/byte_order.h"

namespace kestovan {
namespace {

using Record = std::span<uint8_t, zerova::kRecordSize>;
using Source = std::span<const uint8_t, pcb::kRecordSize>;

// CP437 text is bytes; viewing them as chars changes nothing about their values.
std::string_view text_of(Source source, Field field) {
    return {reinterpret_cast<const char*>(source.data()) + field.offset, field.size};
}

// The general rule, character by character, writing into a short string's
// character bytes; returns the length. Word 1 is the first character and the
// non-spaces after it; every later run of spaces becomes one space before the
// next word, and spaces at the end go.
size_t join_words_into(std::string_view text, std::span<uint8_t> out) {
    const size_t capacity = out.size();
    if (text.empty() || capacity == 0) return 0;
    out[0] = static_cast<uint8_t>(text[0]);
    size_t length = 1;
    bool space_pending = false;
    for (size_t i = 1; i < text.size() && length < capacity; ++i) {
        const char c = text[i];
        if (c == ' ') {
            space_pending = true;
            continue;
        }
        if (space_pending) {
            out[length++] = ' ';
            space_pending = false;
            if (length == capacity) break;
        }
        out[length++] = static_cast<uint8_t>(c);
    }
    return length;
}

// A text of at most 32 characters held as four little-endian words, zeroes
// after the text. The record's short texts are joined and copied in registers.
struct Words {
    std::array<uint64_t, 4> words{};
    size_t length = 0;
};

constexpr uint64_t low_bytes(size_t n) { return n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1; }
constexpr uint32_t low_bits(size_t n) { return n >= 32 ? ~uint32_t{0} : (uint32_t{1} << n) - 1; }

void keep_first(Words& text, size_t n) {
    for (size_t i = 0; i < 4; ++i) text.words[i] &= low_bytes(n > 8 * i ? n - 8 * i : 0);
}

// Bit i set where byte i is a space.
uint32_t space_bits(const Words& text) {
    constexpr uint64_t kSpaces = 0x2020202020202020ULL, kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i) {
        const uint64_t t = text.words[i] ^ kSpaces;  // a zero byte where there was a space
        const uint64_t zero_high = ~(((t & kLow7) + kLow7) | t | kLow7);
        const uint64_t packed = ((zero_high >> 7) * 0x0102040810204080ULL) >> 56;  // byte flags to bits
        bits |= static_cast<uint32_t>(packed) << (8 * i);
    }
    return bits;
}

// A text field of the source, joined by the rule and cut to Capacity.
template <Field F, size_t Capacity>
Words joined_field(Source source) {
    static_assert(F.size <= 32 && Capacity <= 32);
    static_assert(F.offset + 32 <= pcb::kRecordSize, "the four words are read from inside the record");
    Words text;
    for (size_t i = 0; i < 4; ++i) text.words[i] = load_u64le(source, F.offset + 8 * i);
    keep_first(text, F.size);
    // The usual field: single spaces between words, padding at the end. It joins
    // to itself without the padding.
    const uint32_t spaces = space_bits(text) & low_bits(F.size);
    const uint32_t others = ~spaces & low_bits(F.size) & ~uint32_t{1};  // character 1 always counts
    const size_t used = others == 0 ? 1 : 32 - static_cast<size_t>(std::countl_zero(others));
    // A space after a space, from character 3 on (two leading spaces stay as they are).
    const bool single_spaces = (spaces & (spaces << 1) & low_bits(used) & ~uint32_t{3}) == 0;
    if (single_spaces && used <= Capacity) {
        keep_first(text, used);
        text.length = used;
        return text;
    }
    std::array<uint8_t, 32> bytes{};
    text.length = join_words_into(text_of(source, F), std::span(bytes).first(Capacity));
    for (size_t i = 0; i < 4; ++i) text.words[i] = load_u64le(bytes, 8 * i);
    return text;
}

// The first N bytes of the text, zeroes after it included, at offset.
template <size_t N>
void store_bytes(Record record, size_t offset, const Words& text) {
    static_assert(N <= 32);
    for (size_t i = 0; i < N / 8; ++i) store_u64le(record, offset + 8 * i, text.words[i]);
    size_t at = offset + N / 8 * 8;
    uint64_t rest = N % 8 == 0 ? 0 : text.words[N / 8];
    if constexpr (N % 8 >= 4) {
        store_u32le(record, at, static_cast<uint32_t>(rest));
        at += 4, rest >>= 32;
    }
    if constexpr (N % 4 >= 2) {
        store_u16le(record, at, static_cast<uint16_t>(rest));
        at += 2, rest >>= 16;
    }
    if constexpr (N % 2 == 1) record[at] = static_cast<uint8_t>(rest);
}

// The whole short string: its length byte, the text and zeroes to its end.
template <ShortStringField G>
void store_words(Record record, const Words& text) {
    record[G.offset] = static_cast<uint8_t>(text.length);
    store_bytes<G.capacity>(record, G.offset + 1, text);
}

void store_short_string(Record record, ShortStringField field, std::string_view text) {
    const size_t length = std::min(text.size(), field.capacity);
    record[field.offset] = static_cast<uint8_t>(length);
    std::memcpy(record.data() + field.offset + 1, text.data(), length);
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

void store_security_level_as_acp_name(Record record, uint8_t security_level) {
    static_assert(zerova::kAcpName.capacity == 3);
    Words digits;
    auto add = [&digits](unsigned digit) { digits.words[0] |= uint64_t{'0' + digit} << (8 * digits.length++); };
    if (security_level >= 100) add(security_level / 100);
    if (security_level >= 10) add(security_level / 10 % 10);
    add(security_level % 10);
    store_words<zerova::kAcpName>(record, digits);
}

constexpr std::string_view kSentBy = "Sent by: ";

// The signature names the handle; its "Sent by: " stands in the blank record.
void store_signature(Record record, const Words& handle) {
    static_assert(kSentBy.size() + zerova::kHandle.capacity <= zerova::kSignature.capacity);
    record[zerova::kSignature.offset] = static_cast<uint8_t>(kSentBy.size() + handle.length);
    store_bytes<zerova::kHandle.capacity>(record, zerova::kSignature.offset + 1 + kSentBy.size(), handle);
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

RecordConverter::RecordConverter(const ConversionOptions& options)
    : netmail_from_handle_(options.netmail_from_handle),
      real_name_from_handle_(options.real_name_from_handle),
      use_first_phone_(options.use_first_phone),
      acp_from_security_level_(options.acp_from_security_level) {
    const Record out{blank_};
    store_short_string(out, zerova::kCpuType, "PENTIUM 98455");
    std::memcpy(out.data() + zerova::kSignature.offset + 1, kSentBy.data(), kSentBy.size());
    if (!acp_from_security_level_) store_short_string(out, zerova::kAcpName, options.default_acp_name.view());
    out[zerova::kRatio] = static_cast<uint8_t>(options.ratio);
    out[zerova::kRatioType] = static_cast<uint8_t>(options.ratio_type);
    store_i32le(out, zerova::kBytesAvail, whole_number(options.bytes_avail));
    store_short_string(out, zerova::kDate2, "00/00/00");
    store_short_string(out, zerova::kTime2, "00:00:00");
    store_short_string(out, zerova::kDate3, "02/14/96");
    store_i32le(out, zerova::kTimeADay, whole_number(options.time_a_day));
    store_i32le(out, zerova::kTimeADay2, whole_number(options.time_a_day));
    out[zerova::kMenuSet] = static_cast<uint8_t>(options.menu_set);
    out[zerova::kProtocol] = static_cast<uint8_t>(options.protocol);
    store_permissions(out, options);
}

void RecordConverter::convert(Source source, Record out) const {
    std::copy(blank_.begin(), blank_.end(), out.begin());

    const Words handle = joined_field<pcb::kName, zerova::kHandle.capacity>(source);
    store_words<zerova::kHandle>(out, handle);
    if (real_name_from_handle_) store_words<zerova::kRealName>(out, handle);
    if (netmail_from_handle_) store_words<zerova::kNetmailName>(out, handle);
    store_signature(out, handle);
    store_words<zerova::kLocation>(out, joined_field<pcb::kCity, zerova::kLocation.capacity>(source));
    store_words<zerova::kPassword>(out, joined_field<pcb::kPassword, zerova::kPassword.capacity>(source));
    store_words<zerova::kPhoneNumber>(
        out, use_first_phone_ ? joined_field<pcb::kPhone1, zerova::kPhoneNumber.capacity>(source)
                              : joined_field<pcb::kPhone2, zerova::kPhoneNumber.capacity>(source));
    if (acp_from_security_level_) store_security_level_as_acp_name(out, source[pcb::kSecurityLevel]);

    store_i32le(out, zerova::kLastConference, load_u16le(source, pcb::kLastConference));
    out[zerova::kScreenLength] = source[pcb::kPageLength];
    out[zerova::kSecurityLevel] = source[pcb::kSecurityLevel];
    store_i32le(out, zerova::kTimesOn, load_u16le(source, pcb::kTimesOn));
    store_i32le(out, zerova::kUploads, load_i16le(source, pcb::kUploads));
    store_i32le(out, zerova::kDownloads, load_i16le(source, pcb::kDownloads));
    // PCBoard keeps downloads before uploads; Zerova the other way round.
    store_f64le(out, zerova::kUploadBytes, mbf_double_to_ieee(source.subspan<pcb::kTotalBytesUp, 8>()));
    store_f64le(out, zerova::kDownloadBytes, mbf_double_to_ieee(source.subspan<pcb::kTotalBytesDown, 8>()));
    store_last_on_date(out, text_of(source, pcb::kLastDateOn));
    store_last_on_time(out, text_of(source, pcb::kLastTimeOn));
    store_i32le(out, zerova::kElapsedTime, load_u16le(source, pcb::kElapsedTimeOn));
    const uint8_t delete_flag = source[pcb::kDeleteFlag];
    out[zerova::kDeleted] = (delete_flag == 'Y' || delete_flag == 'y') ? 1 : 0;
}

void convert_user(Source source, const ConversionOptions& options, Record out) {
    RecordConverter(options).convert(source, out);
}

ZerovaUserRecord convert_user(const PcbUserRecord& source, const ConversionOptions& options) {
    ZerovaUserRecord out;
    convert_user(std::span<const uint8_t, pcb::kRecordSize>{source}, options, std::span<uint8_t, zerova::kRecordSize>{out});
    return out;
}

}  // namespace kestovan
