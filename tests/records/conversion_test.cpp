/*
 * Source records are put together from numbered offsets, run through convert_user and compared
 * byte by byte with expected records built the same way. The two builders write straight into an
 * array and return themselves, so a later call overwrites an earlier one and one expected record
 * can start from another. The later tests take the steps singly: splitting and joining words, and
 * turning 8-byte counters into doubles. One test ties both levels together by holding converted
 * text fields to join_words of the raw source field.
 */
#include "records/conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/records.h"

namespace kestovan {
namespace {

using testing::convert_user;
using testing::extract_word;
using testing::join_words;

// Offsets here are written out as numbers on purpose: the expected records are
// built from the two layouts as this file spells them out, byte by byte, not
// from the code under test.
struct PcbBuilder {
    PcbUserRecord bytes{};
    // Bytes a test does not set hold 0x20, not zero, in numeric fields too.
    PcbBuilder() { bytes.fill(' '); }
    // Blanks the whole field first, so a shorter value leaves nothing of an earlier one. The value
    // must fit the width: nothing cuts it, and the copy would run into the next field.
    PcbBuilder& text(size_t offset, size_t width, std::string_view value) {
        std::memset(bytes.data() + offset, ' ', width);
        std::memcpy(bytes.data() + offset, value.data(), value.size());
        return *this;
    }
    PcbBuilder& raw(size_t offset, std::vector<uint8_t> value) {
        std::memcpy(bytes.data() + offset, value.data(), value.size());
        return *this;
    }
};

// The doubled spaces in name and city are there to be collapsed. Integers are stored lowest byte
// first, so {0x02, 0x80} is 0x8002, or -32766 as a signed 16-bit number.
PcbUserRecord sample_user() {
    return PcbBuilder{}
        .text(0, 25, "JOHN   Q PUBLIC")
        .text(25, 24, "SPRINGFIELD,  IL")
        .text(49, 12, "SECRET")
        .text(61, 13, "217-555-0100")
        .text(74, 13, "217-555-0199")
        .text(87, 6, "961225")
        .text(93, 5, "23:59")
        .raw(107, {110})                           // security level
        .raw(108, {0x34, 0x12})                    // times on 0x1234
        .raw(110, {24})                            // page length
        .raw(111, {0xFF, 0xFF})                    // uploads -1
        .raw(113, {0x02, 0x80})                    // downloads -32766
        .raw(183, {0xFF, 0xFF})                    // elapsed 65535
        .raw(208, {0, 0, 0, 0, 0, 0, 0x00, 0x8B})  // downloaded 1024.0
        .raw(216, {0, 0, 0, 0, 0, 0, 0x00, 0x81})  // uploaded 1.0
        .raw(224, {'n'})
        .raw(398, {0x07, 0x01})  // last conference 263
        .bytes;
}

// The zeroed array means that a byte no call sets is expected to be zero.
struct ZerovaBuilder {
    ZerovaUserRecord bytes{};
    // Writes a length byte, then the text: "110" at 202 puts 3 there and the digits at 203 to 205.
    // The rest of the field is left alone, so a shorter text over a longer one would keep its
    // tail; the overrides below replace texts of equal length.
    ZerovaBuilder& str(size_t offset, std::string_view value) {
        bytes[offset] = static_cast<uint8_t>(value.size());
        std::memcpy(bytes.data() + offset + 1, value.data(), value.size());
        return *this;
    }
    ZerovaBuilder& raw(size_t offset, std::vector<uint8_t> value) {
        std::memcpy(bytes.data() + offset, value.data(), value.size());
        return *this;
    }
    // Permission n lies at byte 485 + n, so number 150 is byte 635.
    ZerovaBuilder& permissions(std::string_view flags) {  // '1'/'0' for 1..150
        for (size_t i = 0; i < flags.size(); ++i) bytes[486 + i] = flags[i] == '1';
        return *this;
    }
};

// The groups up to the last add up to 55 flags, and the 95 ones bring them to 150.
const std::string kDefaultPermissions =
    "0111111111"
    "111111111"
    "00000000000000000000"
    "11"
    "00"
    "111111"
    "0"
    "1"
    "00"
    "1"
    "0" +
    std::string(95, '1');

// The record sample_user must become. Uploads and downloads widen from 16 to 32 bits with their
// sign, while the elapsed 65535 gets zero upper bytes. The two byte counters change places:
// uploaded comes first here, downloaded first in the source.
ZerovaUserRecord expected_default_record() {
    return ZerovaBuilder{}
        .str(0, "JOHN Q PUBLIC")
        .str(31, "SPRINGFIELD, IL")
        .str(62, "JOHN Q PUBLIC")
        .str(93, "JOHN Q PUBLIC")
        .str(124, "SECRET")
        .str(140, "217-555-0100")
        .str(171, "PENTIUM 98455")
        .str(202, "110")
        .raw(206, {0x07, 0x01, 0, 0})
        .raw(210, {24, 0, 3, 3, 110})
        .raw(215, {0x34, 0x12, 0, 0})
        .raw(227, {0xFF, 0xFF, 0xFF, 0xFF})
        .raw(231, {0x02, 0x80, 0xFF, 0xFF})
        .raw(235, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F})  // 1.0
        .raw(243, {0, 0, 0, 0, 0, 0, 0x90, 0x40})  // 1024.0
        .raw(255, {0x00, 0xE1, 0xF5, 0x05})        // 100000000
        .str(323, "12/25/96")
        .str(332, "23:59:00")
        .str(341, "00/00/00")
        .str(350, "00:00:00")
        .str(359, "02/14/96")
        .raw(368, {0x10, 0x0E, 0, 0})  // 3600
        .raw(372, {0x10, 0x0E, 0, 0})
        .raw(376, {0xFF, 0xFF, 0, 0})
        .raw(400, {1, 1, 0})
        .str(405, "Sent by: JOHN Q PUBLIC")
        .permissions(kDefaultPermissions)
        .bytes;
}

TEST(ConvertUser, DefaultOptionsGiveTheDocumentedRecordByteForByte) {
    // Checked first, as a slip in the typed groups would otherwise show only as an unclear
    // difference between two records.
    ASSERT_EQ(kDefaultPermissions.size(), 150u);
    EXPECT_EQ(convert_user(sample_user(), ConversionOptions{}), expected_default_record());
}

// Starting from the default record and overriding only what the options reach also shows that they
// change nothing else.
TEST(ConvertUser, EveryAnswerShapesTheRecord) {
    ConversionOptions options;
    options.netmail_from_handle = false;
    options.real_name_from_handle = false;
    options.use_first_phone = false;
    options.acp_from_security_level = false;
    options.default_acp_name.assign("SYS");
    options.ratio_type = RatioType::FilesAndBytes;
    options.ratio = 255;
    // 2000000000 is 0x77359400, expected below as 00 94 35 77.
    options.bytes_avail = 2000000000;
    options.time_a_day = 0;
    options.menu_set = 7;
    options.protocol = 200;
    options.may_change.fill(false);
    options.may_change[0] = true;
    options.may_enter_eall = true;

    std::string permissions = kDefaultPermissions;
    // The first ten flags follow may_change: with only entry 0 set, 0111111111 becomes 1000000000.
    permissions.replace(0, 10, "1000000000");
    // Index 49 is permission 50, the only one past the first ten that these options change.
    permissions[49] = '1';
    // The 62 zeros empty two fields of 31 bytes, at 62 and 93, which the default options fill from
    // the name.
    ZerovaUserRecord expected = ZerovaBuilder{expected_default_record()}
                                    .raw(62, std::vector<uint8_t>(62, 0))
                                    .str(140, "217-555-0199")
                                    .str(202, "SYS")
                                    .raw(212, {255, 1})
                                    .raw(255, {0x00, 0x94, 0x35, 0x77})
                                    .raw(368, {0, 0, 0, 0, 0, 0, 0, 0})
                                    .raw(400, {7, 200})
                                    .permissions(permissions)
                                    .bytes;
    EXPECT_EQ(convert_user(sample_user(), options), expected);
}

TEST(ConvertUser, ShortStringsEndInZerosAndReservedBytesStayZero) {
    // A source of 0xFF bytes everywhere: nothing may leak into unclaimed bytes.
    PcbUserRecord noisy;
    noisy.fill(0xFF);
    const ZerovaUserRecord out = convert_user(noisy, ConversionOptions{});
    // Offset and length of each unclaimed stretch; the last, 636 + 364, ends with the 1000-byte
    // record.
    for (auto [offset, size] : std::vector<std::pair<size_t, size_t>>{
             {211, 1}, {219, 8}, {251, 4}, {259, 64}, {380, 20}, {403, 2}, {636, 364}}) {
        for (size_t i = offset; i < offset + size; ++i) EXPECT_EQ(out[i], 0) << "offset " << i;
    }
    EXPECT_EQ(out[0], 25);  // 25 non-spaces make one word
    // The handle has a length byte and room for 30 characters, so after 25 of them bytes 26 to 30
    // remain.
    for (size_t i = 26; i < 31; ++i) EXPECT_EQ(out[i], 0) << "handle tail " << i;
    EXPECT_EQ(out[402], 0);  // 0xFF is not 'Y'

    const ZerovaUserRecord short_name = convert_user(PcbBuilder{}.text(0, 25, "JOHN").bytes, ConversionOptions{});
    EXPECT_EQ(short_name[0], 4);
    for (size_t i = 5; i < 31; ++i) EXPECT_EQ(short_name[i], 0) << "handle tail " << i;
}

TEST(ConvertUser, SecurityLevelBecomesAcpNameWithoutLeadingZeros) {
    for (auto [level, text] : std::vector<std::pair<uint8_t, std::string>>{
             {0, "0"}, {7, "7"}, {10, "10"}, {99, "99"}, {100, "100"}, {255, "255"}}) {
        const ZerovaUserRecord out = convert_user(PcbBuilder{}.raw(107, {level}).bytes, ConversionOptions{});
        EXPECT_EQ(std::string(out.begin() + 203, out.begin() + 203 + out[202]), text);
        // The level is also kept as a number, even when the name is not made from it: the changed
        // options above leave byte 214 at 110.
        EXPECT_EQ(out[214], level);
    }
}

TEST(ConvertUser, OnlyYMarksTheUserDeleted) {
    for (auto [flag, deleted] :
         std::vector<std::pair<uint8_t, uint8_t>>{{'Y', 1}, {'y', 1}, {'N', 0}, {' ', 0}, {'1', 0}, {0, 0}}) {
        EXPECT_EQ(convert_user(PcbBuilder{}.raw(224, {flag}).bytes, ConversionOptions{})[402], deleted)
            << "flag " << int{flag};
    }
}

struct TextCase {
    std::string text;
    size_t capacity;
    std::string joined;
};

// The first character belongs to word 1 even when it is a space, so leading spaces do not simply
// vanish: "  JOHN" is a word of one space, a joining space and JOHN. The capacity cuts the joined
// text, not the single words: 10 letters, a space and 4 letters make 15.
TEST(JoinWords, NormalisesSpacesTheWayTheBoardStoredThem) {
    const std::vector<TextCase> cases{
        {"JOHN" + std::string(21, ' '), 30, "JOHN"},
        {"JOHN  Q   PUBLIC         ", 30, "JOHN Q PUBLIC"},
        {std::string(25, ' '), 30, " "},  // word 1 is the lone leading space
        {" JOHN DOE                ", 30, " JOHN DOE"},
        {"  JOHN", 30, "  JOHN"},  // word 1 is a space, word 2 follows it
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", 30, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {"ABCDEFGHIJ KLMNOPQRST", 15, "ABCDEFGHIJ KLMN"},
        {"ABCDE     FGHIJ", 5, "ABCDE"},  // the joining space is cut too
        {"A\tB  C", 30, "A\tB C"},        // only byte 32 separates words
        {"", 30, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(join_words(c.text, c.capacity), c.joined) << '"' << c.text << '"';
}

// Every text field of a converted record is the field's text joined by the rule,
// whatever shape the text has: each field is cut from the same texts.
TEST(ConvertUser, JoinsEveryTextFieldAsJoinWordsDoes) {
    // The explicit length of 12 keeps the NULs inside that text; a plain literal would stop at the
    // first.
    const std::vector<std::string> texts{
        "JOHN Q PUBLIC",
        "JOHN  Q   PUBLIC",
        std::string(25, ' '),
        " JOHN DOE",
        "  JOHN",
        "   A  B",
        "ABCDEFGHIJKLMNOPQRSTUVWXY",
        "A B C D E F G H I J K L M",
        std::string("NUL\0\0 BYTES\0", 12),
        "X",
        "\xFF\x80 \xFF",
    };
    struct Target {
        size_t source_offset, width, record_offset, capacity;
    };
    // The default options take the first phone, so the record's phone at 140 is compared with
    // source offset 61.
    const Target targets[] = {{0, 25, 0, 30}, {25, 24, 31, 30}, {49, 12, 124, 15}, {61, 13, 140, 30}};
    for (const std::string& text : texts) {
        PcbBuilder source;
        // Each text is cut to the field's width here because the builder does not cut: only 12 of
        // 25 letters go into the password.
        for (const Target& t : targets)
            source.text(t.source_offset, t.width, std::string_view(text).substr(0, t.width));
        const ZerovaUserRecord out = convert_user(source.bytes, ConversionOptions{});
        for (const Target& t : targets) {
            // Read back with its padding, so join_words sees the same trailing spaces as the
            // converter.
            const std::string field(reinterpret_cast<const char*>(source.bytes.data()) + t.source_offset, t.width);
            const std::string joined = join_words(field, t.capacity);
            EXPECT_EQ(std::string(out.begin() + t.record_offset + 1,
                                  out.begin() + t.record_offset + 1 + out[t.record_offset]),
                      joined)
                << '"' << text << "\" at " << t.record_offset;
            // The tail runs to the field's last byte, which for the password is 124 + 15 = 139,
            // just before the phone's length byte.
            for (size_t i = t.record_offset + 1 + joined.size(); i <= t.record_offset + t.capacity; ++i)
                EXPECT_EQ(out[i], 0) << '"' << text << "\" at " << i;
        }
    }
}

// A run of spaces separates words once, a trailing space starts no new word, and a number past the
// last word gives an empty string.
TEST(ExtractWord, CountsWordsFromOne) {
    EXPECT_EQ(extract_word("JOHN  Q PUBLIC", 1), "JOHN");
    EXPECT_EQ(extract_word("JOHN  Q PUBLIC", 2), "Q");
    EXPECT_EQ(extract_word("JOHN  Q PUBLIC", 3), "PUBLIC");
    EXPECT_EQ(extract_word("JOHN  Q PUBLIC", 4), "");
    EXPECT_EQ(extract_word(" JOHN", 1), " JOHN");
    EXPECT_EQ(extract_word("   ", 1), " ");
    EXPECT_EQ(extract_word("   ", 2), "");
    EXPECT_EQ(extract_word("JOHN ", 2), "");
}

// The last byte is the exponent e and the top bit of the byte before it the sign; the value is
// 1.fraction times 2^(e - 129). So 0x40, 0x82 is 1.5 * 2^1 = 3.
TEST(MbfDoubleToIeee, ConvertsBoardCounters) {
    struct Case {
        std::array<uint8_t, 8> mbf;
        double value;
    };
    const std::vector<Case> cases{
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 0.0},  // exponent 0 is zero whatever else
        {{0, 0, 0, 0, 0, 0, 0, 0x81}, 1.0},
        {{0, 0, 0, 0, 0, 0, 0, 0x8B}, 1024.0},
        {{0, 0, 0, 0, 0, 0, 0x80, 0x81}, -1.0},
        {{0, 0, 0, 0, 0, 0, 0x40, 0x82}, 3.0},
        {{0, 0, 0, 0, 0, 0, 0x00, 0x80}, 0.5},
    };
    for (const auto& c : cases) EXPECT_EQ(mbf_double_to_ieee(c.mbf), c.value);
}

// The source fraction has 55 bits. A lowest byte of 0x07 sets just the three that are lost;
// rounding to nearest would carry them up to 1 + 2^-52, so this value tells dropping from
// rounding.
TEST(MbfDoubleToIeee, DropsTheThreeLowestFractionBits) {
    // 1 + 7 * 2^-55: those bits do not fit binary64's 52 and are dropped, not rounded.
    EXPECT_EQ(mbf_double_to_ieee(std::array<uint8_t, 8>{0x07, 0, 0, 0, 0, 0, 0, 0x81}), 1.0);
    // 1 + 2^-52 is the lowest bit that survives.
    EXPECT_EQ(mbf_double_to_ieee(std::array<uint8_t, 8>{0x08, 0, 0, 0, 0, 0, 0, 0x81}), 1.0 + 0x1p-52);
    // The largest and smallest exponents still give normal doubles.
    EXPECT_EQ(mbf_double_to_ieee(std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 0xFF}), 0x1p126);
    // Exponent byte 1 gives 2^(1 - 129), well inside binary64's normal range, so no subnormal case
    // arises.
    EXPECT_EQ(mbf_double_to_ieee(std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 0x01}), 0x1p-128);
}

}  // namespace
}  // namespace kestovan
