#include "records/conversion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "records/byte_order.h"

namespace kestovan {
namespace {

using Record = std::span<uint8_t, zerova::kRecordSize>;
using Source = std::span<const uint8_t, pcb::kRecordSize>;

// Up to 32 bytes of text as four little-endian words: byte i of the text is
// byte i % 8 of word i / 8, and every byte after the text is zero. The record's
// texts are joined and stored in registers, word by word.
struct Text32 {
    std::array<uint64_t, 4> words{};
    size_t length = 0;
};

constexpr uint64_t low_bytes(size_t n) { return n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1; }
constexpr uint32_t low_bits(size_t n) { return n >= 32 ? ~uint32_t{0} : (uint32_t{1} << n) - 1; }

// kFirstBytes[n] keeps the first n bytes of a Text32 and clears the rest.
constexpr std::array<std::array<uint64_t, 4>, 33> kFirstBytes = [] {
    std::array<std::array<uint64_t, 4>, 33> masks{};
    for (size_t n = 0; n <= 32; ++n)
        for (size_t i = 0; i < 4; ++i) masks[n][i] = low_bytes(n > 8 * i ? n - 8 * i : 0);
    return masks;
}();

// Bit i set where byte i of the word is a space.
uint32_t space_bits(uint64_t word) {
    constexpr uint64_t kSpaces = 0x2020202020202020ULL, kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t t = word ^ kSpaces;  // a zero byte where there was a space
    const uint64_t zero_high = ~(((t & kLow7) + kLow7) | t | kLow7);
    return static_cast<uint32_t>(((zero_high >> 7) * 0x0102040810204080ULL) >> 56);  // byte flags to bits
}

// The text without its byte at `position`: the bytes after it move down one.
Text32 without_byte(const Text32& text, size_t position) {
    Text32 out;
    for (size_t i = 0; i < 4; ++i) {
        const uint64_t next = i + 1 < 4 ? text.words[i + 1] : 0;
        const uint64_t moved_down = text.words[i] >> 8 | next << 56;
        const uint64_t stays = low_bytes(position > 8 * i ? position - 8 * i : 0);
        out.words[i] = (text.words[i] & stays) | (moved_down & ~stays);
    }
    out.length = text.length;
    return out;
}

// The text without the bytes whose bits are set in `dropped`, taken from the
// last so the positions of the others hold.
Text32 compacted(Text32 text, uint32_t dropped) {
    while (dropped != 0) {
        const auto position = static_cast<size_t>(std::bit_width(dropped) - 1);
        text = without_byte(text, position);
        --text.length;
        dropped &= ~(uint32_t{1} << position);
    }
    return text;
}

// A text field of the source, its words joined by single spaces, handed to
// `store`. Character 1 always stays, even a space; every other space stays when
// it ends a word (or is character 2) and another word follows. No joined field
// is longer than its source, so the capacities of the Zerova fields never cut
// one. The usual field, single spaces between words and padding at the end, is
// stored straight from registers; `store` is inlined into both paths so the text
// never goes through memory on the way.
template <Field F, typename Store>
void join_field(Source source, Store store) {
    static_assert(F.size <= 32);
    static_assert(F.offset + 32 <= pcb::kRecordSize, "the four words are read from inside the record");
    Text32 text;
    uint32_t spaces = 0;
    for (size_t i = 0; i < 4; ++i) {
        text.words[i] = load_u64le(source, F.offset + 8 * i) & kFirstBytes[F.size][i];
        spaces |= space_bits(text.words[i]) << (8 * i);
    }
    spaces &= low_bits(F.size);
    const uint32_t words = (~spaces & low_bits(F.size)) | 1;
    const auto used = static_cast<size_t>(std::bit_width(words));
    const uint32_t kept = (words | (spaces & ~(spaces << 1)) | (spaces & 2)) & low_bits(used);
    for (size_t i = 0; i < 4; ++i) text.words[i] &= kFirstBytes[used][i];
    text.length = used;
    if (const uint32_t dropped = ~kept & low_bits(used); dropped != 0) store(compacted(text, dropped));
    else
        store(text);
}

// The first N bytes of the text, zeroes after it included, at offset.
template <size_t N>
void store_bytes(Record record, size_t offset, const Text32& text) {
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
void store_text(Record record, const Text32& text) {
    record[G.offset] = static_cast<uint8_t>(text.length);
    store_bytes<G.capacity>(record, G.offset + 1, text);
}

template <Field F, ShortStringField G>
void store_joined(Record record, Source source) {
    static_assert(G.capacity >= F.size);
    join_field<F>(source, [record](const Text32& text) { store_text<G>(record, text); });
}

void store_short_string(Record record, ShortStringField field, std::string_view text) {
    const size_t length = std::min(text.size(), field.capacity);
    record[field.offset] = static_cast<uint8_t>(length);
    std::memcpy(record.data() + field.offset + 1, text.data(), length);
}

constexpr uint64_t chars_at(char c, size_t position) { return uint64_t{static_cast<uint8_t>(c)} << (8 * position); }

// YYMMDD becomes MM/DD/YY, the order Zerova keeps its dates in. The length byte
// is the blank record's.
void store_last_on_date(Record record, Source source) {
    static_assert(pcb::kLastDateOn.size == 6 && zerova::kLastOnDate.capacity == 8);
    const uint64_t yymmdd = load_u64le(source, pcb::kLastDateOn.offset);
    const uint64_t yy = yymmdd & 0xFFFF, mm = yymmdd >> 16 & 0xFFFF, dd = yymmdd >> 32 & 0xFFFF;
    store_u64le(record, zerova::kLastOnDate.offset + 1, mm | chars_at('/', 2) | dd << 24 | chars_at('/', 5) | yy << 48);
}

// HH:MM becomes HH:MM:00.
void store_last_on_time(Record record, Source source) {
    static_assert(pcb::kLastTimeOn.size == 5 && zerova::kLastOnTime.capacity == 8);
    const uint64_t hhmm = load_u64le(source, pcb::kLastTimeOn.offset) & low_bytes(5);
    store_u64le(record, zerova::kLastOnTime.offset + 1, hhmm | chars_at(':', 5) | chars_at('0', 6) | chars_at('0', 7));
}

// The ACP name a security level gives: its decimal digits as a short string of
// 3, length byte first, as one little-endian word.
uint32_t acp_name_of(unsigned level) {
    std::array<uint8_t, 4> name{};
    const std::string digits = std::to_string(level);
    name[0] = static_cast<uint8_t>(digits.size());
    std::memcpy(name.data() + 1, digits.data(), digits.size());
    return load_u32le(name, 0);
}

constexpr std::string_view kSentBy = "Sent by: ";

// Zerova fields PCBoard keeps nothing for hold the same text in every converted
// user: a CPU type, a second date and time that were never set, and a third
// date (month first: 14 February 1996).
constexpr std::string_view kFixedCpuType = "PENTIUM 98455";
constexpr std::string_view kUnsetDate = "00/00/00";
constexpr std::string_view kUnsetTime = "00:00:00";
constexpr std::string_view kFixedThirdDate = "02/14/96";

// The signature names the handle; its "Sent by: " stands in the blank record.
void store_signature(Record record, const Text32& handle) {
    static_assert(kSentBy.size() + zerova::kHandle.capacity <= zerova::kSignature.capacity);
    record[zerova::kSignature.offset] = static_cast<uint8_t>(kSentBy.size() + handle.length);
    store_bytes<zerova::kHandle.capacity>(record, zerova::kSignature.offset + 1 + kSentBy.size(), handle);
}

// permissions[i] for the items that are the same for every user; the changeable
// items and EALL come from the options.
constexpr bool fixed_permission(size_t i) {
    if (i >= 20 && i <= 39) return false;
    if (i == 42 || i == 43 || i == 52 || i == 53 || i == 55) return false;
    return true;
}

void store_permissions(Record record, const ConversionOptions& options) {
    auto flag = [&](size_t i, bool value) { record[zerova::kPermissionsBase + i] = value ? 1 : 0; };
    for (size_t i = 1; i <= zerova::kPermissionCount; ++i) flag(i, fixed_permission(i));
    for (size_t i = 0; i < kChangeableCount; ++i) flag(i + 1, options.may_change[i]);
    flag(zerova::kEallPermission, options.may_enter_eall);
}

int32_t whole_number(double value) { return static_cast<int32_t>(std::lround(value)); }

}  // namespace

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
    store_short_string(out, zerova::kCpuType, kFixedCpuType);
    std::memcpy(out.data() + zerova::kSignature.offset + 1, kSentBy.data(), kSentBy.size());
    if (!acp_from_security_level_) store_short_string(out, zerova::kAcpName, options.default_acp_name.view());
    out[zerova::kRatio] = static_cast<uint8_t>(options.ratio);
    out[zerova::kRatioType] = static_cast<uint8_t>(options.ratio_type);
    store_i32le(out, zerova::kBytesAvail, whole_number(options.bytes_avail));
    out[zerova::kLastOnDate.offset] = static_cast<uint8_t>(zerova::kLastOnDate.capacity);
    out[zerova::kLastOnTime.offset] = static_cast<uint8_t>(zerova::kLastOnTime.capacity);
    store_short_string(out, zerova::kDate2, kUnsetDate);
    store_short_string(out, zerova::kTime2, kUnsetTime);
    store_short_string(out, zerova::kDate3, kFixedThirdDate);
    store_i32le(out, zerova::kTimeADay, whole_number(options.time_a_day));
    store_i32le(out, zerova::kTimeADay2, whole_number(options.time_a_day));
    out[zerova::kMenuSet] = static_cast<uint8_t>(options.menu_set);
    out[zerova::kProtocol] = static_cast<uint8_t>(options.protocol);
    store_permissions(out, options);
    for (unsigned level = 0; level < acp_names_.size(); ++level) acp_names_[level] = acp_name_of(level);
}

void RecordConverter::convert(Source source, Record out) const {
    std::copy(blank_.begin(), blank_.end(), out.begin());

    join_field<pcb::kName>(source, [this, out](const Text32& handle) {
        store_text<zerova::kHandle>(out, handle);
        if (real_name_from_handle_) store_text<zerova::kRealName>(out, handle);
        if (netmail_from_handle_) store_text<zerova::kNetmailName>(out, handle);
        store_signature(out, handle);
    });
    store_joined<pcb::kCity, zerova::kLocation>(out, source);
    store_joined<pcb::kPassword, zerova::kPassword>(out, source);
    if (use_first_phone_) store_joined<pcb::kPhone1, zerova::kPhoneNumber>(out, source);
    else
        store_joined<pcb::kPhone2, zerova::kPhoneNumber>(out, source);
    if (acp_from_security_level_) store_u32le(out, zerova::kAcpName.offset, acp_names_[source[pcb::kSecurityLevel]]);

    store_i32le(out, zerova::kLastConference, load_u16le(source, pcb::kLastConference));
    out[zerova::kScreenLength] = source[pcb::kPageLength];
    out[zerova::kSecurityLevel] = source[pcb::kSecurityLevel];
    store_i32le(out, zerova::kTimesOn, load_u16le(source, pcb::kTimesOn));
    store_i32le(out, zerova::kUploads, load_i16le(source, pcb::kUploads));
    store_i32le(out, zerova::kDownloads, load_i16le(source, pcb::kDownloads));
    // PCBoard keeps downloads before uploads; Zerova the other way round.
    store_f64le(out, zerova::kUploadBytes, mbf_double_to_ieee(source.subspan<pcb::kTotalBytesUp, 8>()));
    store_f64le(out, zerova::kDownloadBytes, mbf_double_to_ieee(source.subspan<pcb::kTotalBytesDown, 8>()));
    store_last_on_date(out, source);
    store_last_on_time(out, source);
    store_i32le(out, zerova::kElapsedTime, load_u16le(source, pcb::kElapsedTimeOn));
    const uint8_t delete_flag = source[pcb::kDeleteFlag];
    out[zerova::kDeleted] = (delete_flag == 'Y' || delete_flag == 'y') ? 1 : 0;
}

void append_joined_words(std::string& out, std::span<const uint8_t> text, size_t capacity) {
    const size_t start = out.size();
    out.resize(start + text.size());  // joining never lengthens a text
    char* at = out.data() + start;
    size_t i = 0;
    if (!text.empty()) *at++ = static_cast<char>(text[i++]);
    for (; i < text.size() && text[i] != ' '; ++i) *at++ = static_cast<char>(text[i]);
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i == text.size()) break;
        *at++ = ' ';
        for (; i < text.size() && text[i] != ' '; ++i) *at++ = static_cast<char>(text[i]);
    }
    out.resize(std::min(static_cast<size_t>(at - out.data()), start + capacity));
}

}  // namespace kestovan
