// Writes PCBoard users records that no board would write but a damaged or
// hand-edited users file can hold: `hostile_users FILE` appends them to FILE.
// Every field the converter and the lister read meets its extremes: control
// bytes, 0x9B and escape sequences in the texts, texts that fill their fields,
// negative and all-ones counters, MBF byte totals with odd exponents, signs and
// mantissas, dates and times that are not digits; then records of bytes from a
// fixed pseudo-random sequence, and a short tail. The bytes are the same on
// every run and every host.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

constexpr size_t kRecordSize = 400;
using Record = std::array<uint8_t, kRecordSize>;

struct TextField {
    size_t offset, width;
};
constexpr TextField kName{0, 25}, kCity{25, 24}, kPassword{49, 12}, kPhone1{61, 13}, kPhone2{74, 13}, kDate{87, 6},
    kTime{93, 5};

void put_text(Record& r, TextField field, std::string_view text) {
    std::memset(r.data() + field.offset, ' ', field.width);
    std::memcpy(r.data() + field.offset, text.data(), std::min(text.size(), field.width));
}

// The text over and over, to the last byte of the field.
void fill_text(Record& r, TextField field, std::string_view text) {
    for (size_t i = 0; i < field.width && !text.empty(); ++i)
        r[field.offset + i] = static_cast<uint8_t>(text[i % text.size()]);
}

void put_u16(Record& r, size_t offset, uint16_t value) {
    r[offset] = static_cast<uint8_t>(value);
    r[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void put_bytes(Record& r, size_t offset, std::array<uint8_t, 8> bytes) {
    std::memcpy(r.data() + offset, bytes.data(), bytes.size());
}

Record plain_user() {
    Record r{};
    put_text(r, kName, "PLAIN USER");
    put_text(r, kCity, "NOWHERE");
    put_text(r, kPassword, "SECRET");
    put_text(r, kPhone1, "555-1234");
    put_text(r, kPhone2, "555-9876");
    put_text(r, kDate, "950314");
    put_text(r, kTime, "23:59");
    r[107] = 20;
    r[110] = 24;
    r[224] = 'N';
    return r;
}

// MBF byte totals: mantissa bytes 0..6 (sign in bit 7 of byte 6), exponent byte 7.
constexpr std::array<std::array<uint8_t, 8>, 12> kOddMbf{{
    {0, 0, 0, 0, 0, 0, 0, 0},                          // zero
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0},     // exponent 0 with a mantissa: still zero
    {0, 0, 0, 0, 0, 0, 0, 1},                          // the smallest
    {0, 0, 0, 0, 0, 0, 0, 0xFF},                       // the largest exponent
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF},  // the largest value
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // the most negative
    {0, 0, 0, 0, 0, 0, 0x80, 0x81},                    // -1
    {0, 0, 0, 0, 0, 0, 0, 0x81},                       // 1
    {1, 0, 0, 0, 0, 0, 0, 0x81},                       // 1 and the lowest mantissa bit
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0x99},  // alternating bits
    {0, 0, 0, 0, 0, 0, 0x80, 0},                       // a negative zero
    {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x5E, 0xA0},  // an unremarkable large one
}};

constexpr std::string_view kHostileTexts[] = {
    "\x1B[2J\x1B[H\x1B]0;owned\x07"sv,
    "\x9B"
    "31m"
    "\x9B"
    "2J CSI"sv,
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"sv,
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F"sv,
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",  // wider than every field
    "\xFE\xC4\xB3\xDA\xBF\xC0\xD9\x80\x81\x82\x99\x9A\xE1\xFF",
    "lower case name",
    "   LEADING  AND   INNER   ",
    "",
    "%s%n%x \\ \" ' ` $(x) ;,|",
};

constexpr std::string_view kDates[] = {"ab12cd", "999999", "000000", "      ", "12 4 6", "\xFF\xFE\x9B\x1B\x00\x01"sv};
constexpr std::string_view kTimes[] = {"99:99", "  :  ", "12345", "ab:cd", "\x1B[1mX", "00:00"};
constexpr uint16_t kCounters[] = {0x8000, 0xFFFF, 0x7FFF, 0x0001, 0x0000, 0xFF00};
constexpr uint8_t kBytes[] = {0, 255, 0x9B, 0x1B, 128, 1};
constexpr uint8_t kDeleteFlags[] = {'Y', 'y', 'N', 0, ' ', 0x9B};

std::vector<Record> targeted_users() {
    std::vector<Record> users;
    for (size_t i = 0; i < std::size(kHostileTexts); ++i) {
        Record r = plain_user();
        const std::string_view text = kHostileTexts[i];
        for (TextField field : {kName, kCity, kPassword, kPhone1, kPhone2}) {
            if (i % 2 == 0) put_text(r, field, text);
            else
                fill_text(r, field, text);  // no padding left at all
        }
        put_text(r, kDate, kDates[i % std::size(kDates)]);
        put_text(r, kTime, kTimes[i % std::size(kTimes)]);
        users.push_back(r);
    }
    for (size_t i = 0; i < std::size(kOddMbf); ++i) {
        Record r = plain_user();
        put_bytes(r, 208, kOddMbf[i]);
        put_bytes(r, 216, kOddMbf[(i + 5) % std::size(kOddMbf)]);
        const uint16_t counter = kCounters[i % std::size(kCounters)];
        for (size_t offset : {size_t{108}, size_t{111}, size_t{113}, size_t{183}, size_t{398}})
            put_u16(r, offset, counter);
        r[107] = kBytes[i % std::size(kBytes)];
        r[110] = kBytes[(i + 1) % std::size(kBytes)];
        r[224] = kDeleteFlags[i % std::size(kDeleteFlags)];
        users.push_back(r);
    }
    Record zeros{}, ones{}, spaces{};
    ones.fill(0xFF);
    spaces.fill(' ');
    users.insert(users.end(), {zeros, ones, spaces});
    return users;
}

std::vector<Record> random_users(size_t count) {
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::vector<Record> users(count);
    for (Record& r : users) {
        for (uint8_t& byte : r) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<uint8_t>(state >> 56);
        }
    }
    return users;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hostile_users FILE\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "ab");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<Record> users = targeted_users();
    for (const Record& r : random_users(100)) users.push_back(r);
    bool written = true;
    for (const Record& r : users) written = written && std::fwrite(r.data(), 1, r.size(), out) == r.size();
    const Record tail = plain_user();
    written = written && std::fwrite(tail.data(), 1, kRecordSize - 1, out) == kRecordSize - 1;
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
