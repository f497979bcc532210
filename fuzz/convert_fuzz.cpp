// Any 400 bytes and any options in range convert into exactly the record a
// plain, field-by-field reading of the two layouts gives, and that record keeps
// the layout's promises: reserved bytes zero, lengths within capacity, zeros
// after every text, flags 0 or 1.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "records/conversion.h"

namespace {

using namespace kestovan;

// Hands out the fuzz input from the front. Once it is used up every further byte is 0, so a short
// input still yields a full set of options.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t byte() { return size ? (--size, *data++) : 0; }
    uint32_t u32() {
        return uint32_t{byte()} | uint32_t{byte()} << 8 | uint32_t{byte()} << 16 | uint32_t{byte()} << 24;
    }
};

// Each value is forced into its range here, so no input has to be rejected for its options.
ConversionOptions options_from(Reader& in) {
    ConversionOptions o;
    const uint8_t flags = in.byte();
    o.netmail_from_handle = flags & 1;
    o.real_name_from_handle = flags & 2;
    o.use_first_phone = flags & 4;
    o.acp_from_security_level = flags & 8;
    o.may_enter_eall = flags & 16;
    std::string acp;
    // Zero to three characters of any value, NUL and spaces included; three is the capacity of the
    // field at 202 that takes this name.
    for (int i = in.byte() % 4; i > 0; --i) acp += static_cast<char>(in.byte());
    o.default_acp_name.assign(acp);
    o.ratio_type = static_cast<RatioType>(1 + in.byte() % 4);
    o.ratio = in.byte();
    // The remainder is at most 2000000000, which still fits a signed 32-bit field.
    o.bytes_avail = in.u32() % 2000000001u;
    o.time_a_day = in.u32() % 2000000001u;
    o.menu_set = in.byte();
    o.protocol = in.byte();
    const uint16_t changeable = static_cast<uint16_t>(in.byte() | in.byte() << 8);
    for (size_t i = 0; i < kChangeableCount; ++i) o.may_change[i] = changeable >> i & 1;
    return o;
}

// Aborts in every build, where assert would vanish under NDEBUG; the fuzzer takes the abort as a
// finding.
void check(bool condition) {
    if (!condition) std::abort();
}

// ---- The reference: the layouts read one field at a time, nothing shared with the converter.

// Word k of a text, as the rule counts: positions from 1, word 1 at position 1.
std::string word(std::string_view text, size_t k) {
    const size_t n = text.size();
    auto at = [text](size_t position) { return text[position - 1]; };
    size_t p = 1;
    for (size_t step = 1; step < k; ++step) {
        // Steps before it looks, so the character at position 1 is never tested as a separator. A
        // single leading space therefore belongs to word 1: " AB" is the one word " AB", and "
        // AB" gives " " and then "AB".
        do {
            if (++p > n) return "";
        } while (at(p) != ' ');
        do {
            if (++p > n) return "";
        } while (at(p) == ' ');
    }
    // Only an empty text gets here with p beyond the end; for later words the loops above have
    // already returned.
    if (p > n) return "";
    std::string result(1, at(p));
    for (size_t q = p + 1; q <= n && at(q) != ' '; ++q) result += at(q);
    return result;
}

// Puts the words back with one space between them, so runs of inner spaces shrink and trailing
// ones go: "A  B  " becomes "A B". A field of nothing but spaces becomes a single space, since
// word 1 takes its first character unseen. The cut comes after each append, so a separator can
// fill the last place.
std::string joined(std::string_view text, size_t capacity) {
    std::string result;
    for (size_t k = 1;; ++k) {
        const std::string w = word(text, k);
        if (w.empty()) return result;
        if (!result.empty()) result = (result + ' ').substr(0, capacity);
        result = (result + w).substr(0, capacity);
    }
}

struct Pcb {
    const uint8_t* bytes;
    std::string_view text(size_t offset, size_t size) const {
        return {reinterpret_cast<const char*>(bytes) + offset, size};
    }
    uint32_t unsigned16(size_t offset) const { return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8; }
    // The cast makes the upper half negative: FF FF reads as -1 here and as 65535 through
    // unsigned16.
    int32_t signed16(size_t offset) const { return static_cast<int16_t>(unsigned16(offset)); }
    double mbf(size_t offset) const {
        const uint8_t exponent = bytes[offset + 7];
        // A zero exponent means zero whatever the mantissa and sign bytes hold.
        if (exponent == 0) return 0.0;
        uint64_t mantissa = 1;  // the implied leading 1, then 55 fraction bits, most significant first
        mantissa = mantissa << 7 | (bytes[offset + 6] & 0x7F);
        for (size_t i = 6; i-- > 0;) mantissa = mantissa << 8 | bytes[offset + i];
        // The mantissa has 56 bits and a double holds 53, so the lowest three are cut off, not
        // rounded. Exponent 0x81 with an empty mantissa gives 2^52 scaled by 2^-52, which is 1.
        const double magnitude = std::ldexp(static_cast<double>(mantissa >> 3), exponent - 129 - 52);
        return bytes[offset + 6] & 0x80 ? -magnitude : magnitude;
    }
};

// Starts as all zeros, so reserved bytes and the rest of each text need no writing. A text takes
// its capacity plus one byte for the length in front.
struct Zerova {
    ZerovaUserRecord bytes{};
    void text(size_t offset, size_t capacity, std::string_view value) {
        check(value.size() <= capacity);
        bytes[offset] = static_cast<uint8_t>(value.size());
        std::memcpy(bytes.data() + offset + 1, value.data(), value.size());
    }
    // Takes 64 bits so that signed and unsigned sources both pass unchanged; -1 is stored as four
    // FF bytes.
    void int32(size_t offset, int64_t value) {
        const auto bits = static_cast<uint32_t>(value);
        for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    void float64(size_t offset, double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        for (size_t i = 0; i < 8; ++i) bytes[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
};

ZerovaUserRecord reference(Pcb in, const ConversionOptions& o) {
    Zerova out;
    const std::string handle = joined(in.text(0, 25), 30);
    out.text(0, 30, handle);
    out.text(31, 30, joined(in.text(25, 24), 30));
    out.text(62, 30, o.real_name_from_handle ? handle : "");
    out.text(93, 30, o.netmail_from_handle ? handle : "");
    out.text(124, 15, joined(in.text(49, 12), 15));
    out.text(140, 30, joined(o.use_first_phone ? in.text(61, 13) : in.text(74, 13), 30));
    out.text(171, 30, "PENTIUM 98455");
    out.text(202, 3,
             o.acp_from_security_level ? std::to_string(in.bytes[107]) : std::string(o.default_acp_name.view()));
    out.int32(206, in.unsigned16(398));
    out.bytes[210] = in.bytes[110];
    out.bytes[212] = static_cast<uint8_t>(o.ratio);
    out.bytes[213] = static_cast<uint8_t>(o.ratio_type);
    out.bytes[214] = in.bytes[107];
    out.int32(215, in.unsigned16(108));
    out.int32(227, in.signed16(111));
    out.int32(231, in.signed16(113));
    // The two totals change places: the later one in the source comes first in the destination.
    out.float64(235, in.mbf(216));
    out.float64(243, in.mbf(208));
    out.int32(255, static_cast<int64_t>(o.bytes_avail));
    const std::string_view yymmdd = in.text(87, 6);
    // "950314" becomes "03/14/95". The characters are moved without a look at whether they are
    // digits, so the result has eight characters for any input.
    out.text(323, 8,
             std::string(yymmdd.substr(2, 2)) + "/" + std::string(yymmdd.substr(4, 2)) + "/" +
                 std::string(yymmdd.substr(0, 2)));
    out.text(332, 8, std::string(in.text(93, 5)) + ":00");
    out.text(341, 8, "00/00/00");
    out.text(350, 8, "00:00:00");
    out.text(359, 8, "02/14/96");
    out.int32(368, static_cast<int64_t>(o.time_a_day));
    out.int32(372, static_cast<int64_t>(o.time_a_day));
    out.int32(376, in.unsigned16(183));
    out.bytes[400] = static_cast<uint8_t>(o.menu_set);
    out.bytes[401] = static_cast<uint8_t>(o.protocol);
    out.bytes[402] = in.bytes[224] == 'Y' || in.bytes[224] == 'y';
    out.text(405, 80, "Sent by: " + handle);
    // Flags count from 1, so flag 1 lies at byte 486 and flag 150 at 635. The options come after
    // the general rule because they override it for flags 1 to 10 and 50.
    for (size_t i = 1; i <= 150; ++i) {
        bool flag = !((i >= 20 && i <= 39) || i == 42 || i == 43 || i == 52 || i == 53 || i == 55);
        if (i <= 10) flag = o.may_change[i - 1];
        if (i == 50) flag = o.may_enter_eall;
        out.bytes[485 + i] = flag;
    }
    return out.bytes;
}

// ---- What every record written must be, whatever its users.

void check_short_string(const ZerovaUserRecord& r, size_t offset, size_t capacity) {
    // The length has to pass first, as the loop below starts from it. With offset 202, capacity 3
    // and length 1, bytes 204 and 205 must be zero.
    check(r[offset] <= capacity);
    for (size_t i = offset + 1 + r[offset]; i <= offset + capacity; ++i) check(r[i] == 0);
}

void check_layout(const ZerovaUserRecord& r) {
    for (const Field& reserved : zerova::kReserved)
        for (size_t i = reserved.offset; i < reserved.offset + reserved.size; ++i) check(r[i] == 0);
    for (auto [offset, capacity] : {std::pair<size_t, size_t>{0, 30},
                                    {31, 30},
                                    {62, 30},
                                    {93, 30},
                                    {124, 15},
                                    {140, 30},
                                    {171, 30},
                                    {202, 3},
                                    {323, 8},
                                    {332, 8},
                                    {341, 8},
                                    {350, 8},
                                    {359, 8},
                                    {405, 80}})
        check_short_string(r, offset, capacity);
    // Dates and times have a fixed form, so these fields must be exactly full.
    for (size_t offset : std::initializer_list<size_t>{323, 332, 341, 350, 359}) check(r[offset] == 8);
    check(r[402] <= 1);
    for (size_t i = 486; i < 636; ++i) check(r[i] <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first 400 bytes are the source record and whatever follows chooses the options; anything
    // shorter is no record.
    if (size < 400) return 0;
    PcbUserRecord source;
    std::memcpy(source.data(), data, 400);
    Reader in{data + 400, size - 400};
    const ConversionOptions options = options_from(in);

    ZerovaUserRecord out;
    out.fill(0xA5);  // whatever the slot held before must not show through
    RecordConverter(options).convert(source, out);
    // Checked apart from the comparison, so a broken promise is caught even where the reference
    // makes the same mistake.
    check_layout(out);
    check(out == reference(Pcb{source.data()}, options));
    return 0;
}
