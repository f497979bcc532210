// Any 400 bytes and any options in range convert into a well-formed record, the
// same through both entry points, with text fields as the word-by-word rule gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/conversion.h"

namespace {

using namespace kestovan;

struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t byte() { return size ? (--size, *data++) : 0; }
    uint32_t u32() { return byte() | byte() << 8 | byte() << 16 | static_cast<uint32_t>(byte()) << 24; }
};

ConversionOptions options_from(Reader& in) {
    ConversionOptions o;
    const uint8_t flags = in.byte();
    o.netmail_from_handle = flags & 1;
    o.real_name_from_handle = flags & 2;
    o.use_first_phone = flags & 4;
    o.acp_from_security_level = flags & 8;
    o.may_enter_eall = flags & 16;
    std::string acp;
    for (int i = in.byte() % 4; i > 0; --i) acp += static_cast<char>(in.byte());
    o.default_acp_name.assign(acp);
    o.ratio_type = static_cast<RatioType>(1 + in.byte() % 4);
    o.ratio = in.byte();
    o.bytes_avail = in.u32() % 2000000001u;
    o.time_a_day = in.u32() % 2000000001u;
    o.menu_set = in.byte();
    o.protocol = in.byte();
    const uint16_t changeable = static_cast<uint16_t>(in.byte() | in.byte() << 8);
    for (size_t i = 0; i < kChangeableCount; ++i) o.may_change[i] = changeable >> i & 1;
    return o;
}

// join_words exactly as the rule reads: word after word through extract_word.
std::string joined_by_the_rule(std::string_view text, size_t capacity) {
    std::string result;
    for (size_t k = 1;; ++k) {
        const std::string_view word = extract_word(text, k);
        if (word.empty()) break;
        if (!result.empty()) result = (result + ' ').substr(0, capacity);
        result = (result + std::string(word)).substr(0, capacity);
    }
    return result;
}

void check(bool condition) {
    if (!condition) std::abort();
}

void check_short_string(const ZerovaUserRecord& r, size_t offset, size_t capacity) {
    check(r[offset] <= capacity);
    for (size_t i = offset + 1 + r[offset]; i <= offset + capacity; ++i) check(r[i] == 0);
}

std::string short_string(const ZerovaUserRecord& r, size_t offset) {
    return std::string(reinterpret_cast<const char*>(r.data()) + offset + 1, r[offset]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 400) return 0;
    PcbUserRecord source;
    std::memcpy(source.data(), data, 400);
    Reader in{data + 400, size - 400};
    const ConversionOptions options = options_from(in);

    const ZerovaUserRecord out = convert_user(source, options);
    ZerovaUserRecord again;
    RecordConverter(options).convert(source, again);
    check(out == again);

    for (const Field& reserved : zerova::kReserved)
        for (size_t i = reserved.offset; i < reserved.offset + reserved.size; ++i) check(out[i] == 0);
    for (auto [offset, capacity] : {std::pair<size_t, size_t>{0, 30}, {31, 30}, {62, 30}, {93, 30}, {124, 15},
                                    {140, 30}, {171, 30}, {202, 3}, {323, 8}, {332, 8}, {341, 8}, {350, 8},
                                    {359, 8}, {405, 80}})
        check_short_string(out, offset, capacity);
    check(out[402] <= 1);
    for (size_t i = 486; i < 636; ++i) check(out[i] <= 1);

    const std::string_view name(reinterpret_cast<const char*>(data), 25);
    check(short_string(out, 0) == joined_by_the_rule(name, 30));
    check(short_string(out, 31) == joined_by_the_rule(std::string_view(reinterpret_cast<const char*>(data) + 25, 24), 30));
    check(short_string(out, 124) == joined_by_the_rule(std::string_view(reinterpret_cast<const char*>(data) + 49, 12), 15));
    const size_t phone = options.use_first_phone ? 61 : 74;
    check(short_string(out, 140) == joined_by_the_rule(std::string_view(reinterpret_cast<const char*>(data) + phone, 13), 30));
    check(short_string(out, 405) == "Sent by: " + short_string(out, 0));
    // Narrow capacities cut words: the general path against the rule.
    for (size_t capacity : {1, 5, 13, 24}) check(join_words(name, capacity) == joined_by_the_rule(name, capacity));
    return 0;
}
