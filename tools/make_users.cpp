// Writes a PCBoard users file of made-up users: `make_users COUNT FILE`.
// The same count always gives the same bytes. Used for the bundled sample and
// for benchmarks of any size.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bytes one user takes in the file; the last field, two bytes at offset 398, ends exactly here.
constexpr size_t kRecordSize = 400;

constexpr std::string_view kFirstNames[] = {"JOHN",  "MARY", "PETER", "ANNA", "RENE",    "SYSOP", "DARK", "ZOË",
                                            "BJÖRN", "MIKE", "LISA",  "THE",  "CAPTAIN", "NIGHT", "MAX",  "SUE"};
constexpr std::string_view kLastNames[] = {"DOE",    "SMITH",        "  HACKER", "AVENGER", "MÜLLER", "RIDER",
                                           "PUBLIC", "VAN DER BERG", "O'BRIEN",  "KEYS",    "STORM",  "LEE"};
constexpr std::string_view kCities[] = {"SPRINGFIELD, IL", "BERLIN",    "AMSTERDAM NL", "SEATTLE, WA",
                                        "TORONTO",         "SÃO PAULO", "ZÜRICH",       "LONDON"};

// Code page 437 for the few accented letters above; everything else is ASCII.
std::string to_cp437(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // Joins two bytes into one character, which fits every accented letter in the tables
        // above: Ë is C3 8B, so (0x03 << 6) | 0x0B gives 0xCB. Names added there must keep to
        // ASCII and two-byte characters.
        const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        switch (code) {
            case 0xCB: out += '\x89'; break;  // Ë
            case 0xD6: out += '\x99'; break;  // Ö
            case 0xDC: out += '\x9A'; break;  // Ü
            case 0xC3: out += 'A'; break;     // Ã has no code page 437 form
            default: out += '?';
        }
    }
    return out;
}

// Fields have a fixed width and no terminator: short text is padded with spaces, long text is cut.
// The width counts bytes, so accented text has to be in code page 437 before it gets here.
void put_text(std::vector<uint8_t>& record, size_t offset, size_t width, std::string_view text) {
    std::memset(record.data() + offset, ' ', width);
    std::memcpy(record.data() + offset, text.data(), std::min(text.size(), width));
}

// Low byte first whatever the host's own order: 4999 is 0x1387 and is stored as 87 13.
void put_u16(std::vector<uint8_t>& record, size_t offset, unsigned value) {
    record[offset] = static_cast<uint8_t>(value);
    record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Microsoft Binary Format for a non-negative counter.
void put_mbf(std::vector<uint8_t>& record, size_t offset, double value) {
    std::array<uint8_t, 8> mbf{};
    // Zero stays eight zero bytes, as an exponent byte of 0 means zero in this format.
    if (value > 0) {
        const auto bits = std::bit_cast<uint64_t>(value);
        // Moves the exponent from a bias of 1023 to one of 129, and the fraction from 52 bits to
        // 55. 10 is 1.25 times 2 to the 3rd, so the exponent byte is 132 (0x84) and byte 6 is
        // 0x20.
        const uint64_t exponent = ((bits >> 52) & 0x7FF) - 1023 + 129;
        const uint64_t fraction = (bits & ((uint64_t{1} << 52) - 1)) << 3;
        for (size_t i = 0; i < 7; ++i) mbf[i] = static_cast<uint8_t>(fraction >> (8 * i));
        // The top bit of this byte is the sign, clear for a non-negative value.
        mbf[6] &= 0x7F;
        mbf[7] = static_cast<uint8_t>(exponent);
    }
    std::memcpy(record.data() + offset, mbf.data(), 8);
}

void make_user(std::vector<uint8_t>& record, uint64_t n) {
    // The seed depends on n alone, so a longer file begins with the same users as a shorter one.
    // The unsigned arithmetic wraps at 64 bits, which is well defined and the same everywhere.
    uint64_t seed = n * 6364136223846793005ULL + 1442695040888963407ULL;
    auto next = [&seed](uint64_t range) {
        seed ^= seed >> 33;
        seed *= 0xff51afd7ed558ccdULL;
        seed ^= seed >> 29;
        return seed % range;
    };
    // Bytes that nothing below sets are zero, whatever the reused buffer held before.
    std::fill(record.begin(), record.end(), uint8_t{0});
    // Boards typed names with single spaces mostly; now and then with more.
    // Each draw is a statement of its own, so that every compiler draws in the same
    // order; the order is the one the bundled sample was made with.
    const std::string_view last_name = kLastNames[next(std::size(kLastNames))];
    const std::string_view separator = next(8) == 0 ? "  " : " ";
    const std::string_view first_name = kFirstNames[next(std::size(kFirstNames))];
    const std::string name = std::string(first_name) + std::string(separator) + std::string(last_name);
    put_text(record, 0, 25, to_cp437(name));
    put_text(record, 25, 24, to_cp437(kCities[next(std::size(kCities))]));
    put_text(record, 49, 12, "PW" + std::to_string(next(1000000)));
    put_text(record, 61, 13, "555-" + std::to_string(1000 + next(9000)));
    put_text(record, 74, 13, next(2) ? "555-0000" : "");
    // Stops at 28 so that the day exists in every month.
    const auto day = static_cast<unsigned>(1 + next(28));
    const auto month = static_cast<unsigned>(1 + next(12));
    const auto year = static_cast<unsigned>(90 + next(7));
    char date[7];
    std::snprintf(date, sizeof date, "%02u%02u%02u", year, month, day);
    put_text(record, 87, 6, date);
    const auto minute = static_cast<unsigned>(next(60));
    const auto hour = static_cast<unsigned>(next(24));
    char time[6];
    std::snprintf(time, sizeof time, "%02u:%02u", hour, minute);
    put_text(record, 93, 5, time);
    // About one user in four gets 110, the others 10 to 59. The second draw is made only for the
    // others, which shifts the later draws of this user but of no other.
    record[107] = static_cast<uint8_t>(next(4) == 0 ? 110 : 10 + next(50));
    put_u16(record, 108, static_cast<unsigned>(next(5000)));
    record[110] = 24;
    put_u16(record, 111, static_cast<unsigned>(next(300)));
    put_u16(record, 113, static_cast<unsigned>(next(3000)));
    put_u16(record, 183, static_cast<unsigned>(next(600)));
    put_mbf(record, 208, static_cast<double>(next(50000000)));
    put_mbf(record, 216, static_cast<double>(next(5000000)));
    record[224] = next(20) == 0 ? 'Y' : 'N';
    put_u16(record, 398, static_cast<unsigned>(next(10)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_users COUNT FILE\n");
        return 2;
    }
    const uint64_t count = std::strtoull(argv[1], nullptr, 10);
    // Binary mode, so that a byte of value 10 is not turned into CR LF on Windows.
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::vector<uint8_t> record(kRecordSize);
    std::vector<uint8_t> block;
    block.reserve(kRecordSize * 1024);
    for (uint64_t n = 0; n < count; ++n) {
        make_user(record, n);
        block.insert(block.end(), record.begin(), record.end());
        // Writes when the block is full or the last user is in it. With the capacity exactly as
        // reserved, 1500 users go out as 1024 and then 476.
        if (block.size() == block.capacity() || n + 1 == count) {
            if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
                std::perror(argv[2]);
                return 1;
            }
            block.clear();
        }
    }
    // Closing writes out what is still buffered, so a full disk may show only here and has to
    // reach the exit status.
    return std::fclose(out) == 0 ? 0 : 1;
}
