// Writes a PCBoard users file of made-up users: `make_users COUNT FILE`.
// The same count always gives the same bytes. Used for the bundled sample and
// for benchmarks of any size.
//
// The first twelve users are the bundled sample's: a small board with a name
// twice and names that differ only in their spaces. From there on the board is
// one a sysop would have: names from pools of first names, middle initials and
// last names, each user's name its own (up to 256000 users) but for a few
// held twice and a few spaced otherwise on purpose, last calls spread over the
// board's years and weighted to its last ones, a few users who never called,
// most users at the levels of new and validated users and few at a sysop's.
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
        const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        switch (code) {
            case 0xC9: out += '\x90'; break;  // É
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

// Draws from the same count the same numbers on every machine.
class Draws {
public:
    explicit Draws(uint64_t n) : seed_(n * 6364136223846793005ULL + 1442695040888963407ULL) {}
    uint64_t operator()(uint64_t range) {
        seed_ ^= seed_ >> 33;
        seed_ *= 0xff51afd7ed558ccdULL;
        seed_ ^= seed_ >> 29;
        return seed_ % range;
    }

private:
    uint64_t seed_;
};

// The sample's users, as they were made before the larger board's pools.
void make_sample_user(std::vector<uint8_t>& record, uint64_t n) {
    Draws next(n);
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

constexpr uint64_t kSampleUsers = 12;

constexpr std::string_view kBoardFirstNames[] = {
    "AARON",        "ADAM",        "ALAN",          "ALBERT",  "ALEX",   "ALICE",   "AMY",    "ANDREW", "ANGELA",
    "ANN",          "ANTHONY",     "ARTHUR",        "BARBARA", "BARRY",  "BEN",     "BETTY",  "BILL",   "BOB",
    "BRENDA",       "BRIAN",       "BRUCE",         "CARL",    "CAROL",  "CHARLES", "CHRIS",  "CINDY",  "CRAIG",
    "DALE",         "DAN",         "DAVE",          "DEBBIE",  "DENNIS", "DIANE",   "DON",    "DONNA",  "DOUG",
    "EARL",         "ED",          "ELLEN",         "ERIC",    "FRANK",  "FRED",    "GARY",   "GENE",   "GEORGE",
    "GLENN",        "GREG",        "HANS",          "HAROLD",  "HELEN",  "HENRY",   "IAN",    "JACK",   "JAMES",
    "JANE",         "JANET",       "JASON",         "JEFF",    "JENNY",  "JERRY",   "JIM",    "JOAN",   "JOE",
    "JOHN",         "JOYCE",       "JUDY",          "KAREN",   "KARL",   "KATHY",   "KEITH",  "KEN",    "KEVIN",
    "LARRY",        "LAURA",       "LINDA",         "LISA",    "LOUIS",  "MARK",    "MARTHA", "MARY",   "MATT",
    "MICHAEL",      "MIKE",        "NANCY",         "NEIL",    "PAM",    "PAT",     "PAUL",   "PETER",  "PHIL",
    "RALPH",        "RAY",         "RICK",          "ROB",     "ROGER",  "RON",     "ROY",    "RUTH",   "SAM",
    "SANDY",        "SARAH",       "SCOTT",         "SEAN",    "STEVE",  "SUE",     "SUSAN",  "TED",    "TERRY",
    "TIM",          "TINA",        "TODD",          "TOM",     "TONY",   "VICKI",   "WALTER", "WAYNE",  "WENDY",
    "BJ\xC3\x96RN", "REN\xC3\x89", "J\xC3\x9CRGEN",
};
constexpr std::string_view kBoardLastRoots[] = {
    "ANDER", "BAKER", "BARN",  "BECK",   "BERG",   "BLACK",  "BRAND", "BROOK",  "BROWN", "BUCK",
    "CARL",  "CLARK", "COLE",  "COOK",   "CRANE",  "DAVID",  "DEAN",  "DICK",   "DUNN",  "EDGE",
    "ELLIS", "FAIR",  "FIELD", "FINN",   "FISH",   "FORD",   "FOX",   "FROST",  "GARD",  "GOLD",
    "GOOD",  "GRAY",  "GREEN", "HAM",    "HALL",   "HART",   "HILL",  "HOLM",   "HUNT",  "JACK",
    "JOHN",  "KEMP",  "KING",  "KNIGHT", "LAND",   "LANG",   "LARS",  "LEE",    "LIND",  "LONG",
    "MAR",   "MASON", "MILL",  "MOORE",  "MORRIS", "NASH",   "NEW",   "NIL",    "NORTH", "OAK",
    "OLD",   "PARK",  "PEAR",  "PETER",  "POTTER", "PRICE",  "QUINN", "RED",    "RICH",  "ROB",
    "ROSE",  "ROW",   "SAND",  "SHAW",   "SMITH",  "SNOW",   "STAN",  "STONE",  "SWAN",  "THORN",
    "WALL",  "WARD",  "WEST",  "WHITE",  "WIL",    "WINTER", "WOOD",  "WRIGHT", "YOUNG", "M\xC3\x9CLL",
};
constexpr std::string_view kBoardLastEndings[] = {"",    "S",    "SON",   "MAN",  "ER",    "TON",
                                                  "LEY", "BERG", "FIELD", "WOOD", "STEIN", "HOLT"};
constexpr uint64_t kFirstNameCount = std::size(kBoardFirstNames);
constexpr uint64_t kLastNameCount = std::size(kBoardLastRoots) * std::size(kBoardLastEndings);

// Names told apart by their first name, last name and middle initial (or none):
// that many users' names are each their own, millions of them.
constexpr uint64_t kInitials = 27;  // none, or A to Z
constexpr uint64_t kOwnNames = kFirstNameCount * kLastNameCount * kInitials;

// The name of the `k`th board user's own, from k's place in a walk through
// every name that meets each once: a prime step that divides no pool's size.
std::string own_name(uint64_t k, [[maybe_unused]] Draws& next) {
    const uint64_t at = (k * 1000003) % kOwnNames;
    const std::string_view first = kBoardFirstNames[at % kFirstNameCount];
    const uint64_t last = at / kFirstNameCount % kLastNameCount;
    const std::string last_name = std::string(kBoardLastRoots[last / std::size(kBoardLastEndings)]) +
                                  std::string(kBoardLastEndings[last % std::size(kBoardLastEndings)]);
    const uint64_t initial = at / (kFirstNameCount * kLastNameCount);
    if (initial == 0) return std::string(first) + " " + last_name;
    return std::string(first) + " " + static_cast<char>('A' + initial - 1) + " " + last_name;
}

// A board user's name: their own, or on purpose one an earlier user holds
// (one user in a thousand), or an earlier name with more spaces (another one
// in a thousand), which PCBoard tells apart and a handle does not.
std::string board_name(uint64_t n, Draws& next) {
    const uint64_t k = n - kSampleUsers;
    if (k % 1000 == 999) {
        Draws again(n - 400);
        return own_name(k - 400, again);
    }
    std::string name = own_name(k, next);
    if (k % 1000 == 499) {
        Draws again(n - 250);
        name = own_name(k - 250, again);
        name.insert(name.find(' '), "  ");
    }
    return name;
}

// Last calls over the board's years, 1985 to 1999, more of them in its last
// years; one user in thirty never called (a blank date, or zeros).
std::string last_call_date(Draws& next) {
    const uint64_t never = next(30);
    const uint64_t spread = next(1000);
    unsigned years_on = 0;  // 0..14, the square root of a share of 225: more of the later years
    while ((years_on + 1) * (years_on + 1) <= spread * 225 / 1000) ++years_on;
    const unsigned year = 85 + years_on;
    const auto month = static_cast<unsigned>(1 + next(12));
    const auto day = static_cast<unsigned>(1 + next(28));
    if (never == 0) return next(2) ? "      " : "000000";
    char date[7];
    std::snprintf(date, sizeof date, "%02u%02u%02u", year, month, day);
    return date;
}

// Most users are new (10) or validated (20), fewer at the levels above, few
// at a co-sysop's (100) and a sysop's (110).
uint8_t security_level(Draws& next) {
    const uint64_t share = next(1000);
    const uint64_t odd = next(40);
    if (share < 400) return 10;
    if (share < 750) return 20;
    if (share < 870) return 30;
    if (share < 930) return 40;
    if (share < 970) return 50;
    if (share < 990) return static_cast<uint8_t>(60 + odd);
    return share < 999 ? 100 : 110;
}

void make_board_user(std::vector<uint8_t>& record, uint64_t n) {
    Draws next(n);
    std::fill(record.begin(), record.end(), uint8_t{0});
    put_text(record, 0, 25, to_cp437(board_name(n, next)));
    put_text(record, 25, 24, to_cp437(kCities[next(std::size(kCities))]));
    put_text(record, 49, 12, "PW" + std::to_string(next(1000000)));
    put_text(record, 61, 13, "555-" + std::to_string(1000 + next(9000)));
    put_text(record, 74, 13, next(3) == 0 ? "555-" + std::to_string(1000 + next(9000)) : "");
    put_text(record, 87, 6, last_call_date(next));
    const auto minute = static_cast<unsigned>(next(60));
    const auto hour = static_cast<unsigned>(next(24));
    char time[6];
    std::snprintf(time, sizeof time, "%02u:%02u", hour, minute);
    put_text(record, 93, 5, time);
    record[107] = security_level(next);
    // Calls and transfers: most users a few, a few users a great many; files
    // of some hundred kilobytes.
    const uint64_t keen = next(100);
    const uint64_t calls = keen * keen * keen / 2000 + next(20);
    const uint64_t uploads = calls * next(3) / 8;
    const uint64_t downloads = calls * next(4);
    put_u16(record, 108, static_cast<unsigned>(calls));
    record[110] = 24;
    put_u16(record, 111, static_cast<unsigned>(uploads));
    put_u16(record, 113, static_cast<unsigned>(downloads));
    put_u16(record, 183, static_cast<unsigned>(next(600)));
    put_mbf(record, 208, static_cast<double>(downloads * (20000 + next(500000))));
    put_mbf(record, 216, static_cast<double>(uploads * (20000 + next(500000))));
    record[224] = next(20) == 0 ? 'Y' : 'N';
    put_u16(record, 398, static_cast<unsigned>(next(10)));
}

void make_user(std::vector<uint8_t>& record, uint64_t n) {
    if (n < kSampleUsers) make_sample_user(record, n);
    else
        make_board_user(record, n);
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
