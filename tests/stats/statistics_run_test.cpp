// kestovan-list --stats in process: a small board with a known spread, as a
// PCBoard file and as its conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "records/byte_order.h"
#include "support/lister_run.h"
#include "support/text.h"

namespace kestovan {
namespace {

using testing::Bytes;
using testing::converted;
using testing::joined;
using testing::list;
using testing::TempDir;

// One user in the fields the statistics read; record_of lays it out as PCBoard bytes. Members left
// out of an initialiser mean a user who is not deleted and has zero counters.
struct BoardUser {
    std::string name;
    std::string last_date;  // YYMMDD
    uint8_t level;
    char delete_flag = 'N';
    int16_t uploads = 0;
    int16_t downloads = 0;
    std::string upload_bytes = std::string(8, '\0');  // MBF
};

// Offsets as the layout spells them: name 0, last date 87, level 107,
// uploads 111, downloads 113, byte counters 208 and 216, delete flag 224.
PcbUserRecord record_of(const BoardUser& user) {
    PcbUserRecord record;
    // Spaces first, so a short name is already padded and the fields not set below are blank.
    record.fill(' ');
    std::memcpy(record.data(), user.name.data(), user.name.size());
    // Takes six bytes whatever the string holds, so last_date must have six characters; a user who
    // never called has six spaces, not an empty string.
    std::memcpy(record.data() + 87, user.last_date.data(), 6);
    record[107] = user.level;
    store_u16le(record, 111, static_cast<uint16_t>(user.uploads));
    // The cast keeps the bit pattern of a negative count: -1 is stored as 0xFFFF and must be read
    // back as -1.
    store_u16le(record, 113, static_cast<uint16_t>(user.downloads));
    // The download bytes must be zeroed, since the spaces filled in above would read as an MBF
    // number other than zero.
    std::memset(record.data() + 208, 0, 8);
    std::memcpy(record.data() + 216, user.upload_bytes.data(), 8);
    record[224] = static_cast<uint8_t>(user.delete_flag);
    return record;
}

// The length is passed because the bytes start with NUL, where a plain C string would end. In MBF
// the last byte is the exponent, 0x8B giving 2^(139 - 129) = 1024, and the top bit of the byte
// before it is the sign.
const std::string kMbf1024("\0\0\0\0\0\0\0\x8B", 8);
const std::string kMbfMinus1024("\0\0\0\0\0\0\x80\x8B", 8);

// Two handles the conversion makes one, a deleted user, one who never called,
// one whose date is damaged, dates on both sides of 2000.
const std::vector<BoardUser> kBoard = {
    {"MAX HACKER", "961225", 10, 'N', 5, 7, kMbf1024},
    {"BOB", "950101", 10, 'y', 1},
    {"CAROL", "960630", 20},
    {"DAVE", "      ", 110},
    {"EVE", "990230", 110},  // February 30
    {"MAX    HACKER", "000229", 110, 'N', 0, -1},
    {"FRED", "991231", 20, 'N', 0, 0, kMbfMinus1024},
};

std::vector<PcbUserRecord> board() {
    std::vector<PcbUserRecord> records;
    for (const BoardUser& user : kBoard) records.push_back(record_of(user));
    return records;
}

// Each test gets a folder of its own with the same board in both layouts, so a test may overwrite
// its files freely. dir is declared first because the two paths are built from it.
class Statistics : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_file(pcboard, joined(board()));
        testing::write_file(zerova, converted(board()));
    }

    TempDir dir;
    const std::string pcboard = dir.path("USERS");
    const std::string zerova = dir.path("USERS.DAT");
};

// The part of the report both layouts share, up to the chart of years; the caller adds the heading
// and rows of the levels. The deleted BOB counts in everything but the 6 users: uploads are 5 + 1,
// and his call is the earliest. Downloads are 7 - 1, and FRED's negative byte counter is left out
// of the sum. The year bars have 80 - 13 = 67 columns, and half of that, 33.5, is drawn as 34.
std::string figures(const std::string& name, const std::string& format) {
    return name + ": " + format +
           " users file\n"
           "  users              6 and 1 deleted: 7 in all\n"
           "  last calls         1995-01-01 to 2000-02-29\n"
           "  never called       1\n"
           "  damaged last dates 1 (no day of the calendar)\n"
           "  uploads            6\n"
           "  downloads          6\n"
           "  bytes uploaded     1024\n"
           "  bytes downloaded   0\n"
           "  counters left out  1 (no whole number from 0 to 2^53)\n"
           "  shared handles     1\n"
           "  users by year of their last call\n"
           "    1995  1  ##################################\n"
           "    1996  2  ###################################################################\n"
           "    1999  1  ##################################\n"
           "    2000  1  ##################################\n";
}

// Labels of three columns leave 80 - 12 = 68 for the largest row, and 2 of 3 users give 45.3,
// drawn as 45. BOB is one of the two at level 10.
const std::string kLevels =
    "     10  2  #############################################\n"
    "     20  2  #############################################\n"
    "    110  3  ####################################################################\n";

TEST_F(Statistics, TheSpreadAsText) {
    const testing::Listing pcb = list({"--stats", pcboard});
    EXPECT_EQ(pcb.status, 0) << pcb.err;
    EXPECT_EQ(pcb.out, figures(pcboard, "PCBoard") + "  users by security level\n" + kLevels);
    const testing::Listing zer = list({"--stats", zerova});
    EXPECT_EQ(zer.out, figures(zerova, "Zerova") + "  users by ACP name\n" + kLevels);
}

TEST_F(Statistics, TheSpreadAsJson) {
    const std::string common =
        R"("users":6,"deleted":1,"records":7,"tail_bytes":0,"first_call":"1995-01-01","last_call":"2000-02-29",)"
        R"("never_called":1,"damaged_dates":1,"by_year":[{"year":1995,"users":1},{"year":1996,"users":2},{"year":1999,"users":1},)"
        R"({"year":2000,"users":1}],)";
    const std::string totals =
        R"("uploads":6,"downloads":6,"upload_bytes":1024,"download_bytes":0,"byte_counters_left_out":1,)"
        R"("shared_handles":1})";
    // Both files in one run, to show that each becomes one JSON line, in the order given. The
    // lines differ in the key for the levels and in other_acp_names, which only the Zerova one
    // has.
    const testing::Listing run = list({"--stats", "--format=json", pcboard, zerova});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, R"({"file":")" + pcboard + R"(","format":"PCBoard",)" + common +
                           R"("by_security_level":[{"security_level":10,"users":2},{"security_level":20,"users":2},)"
                           R"({"security_level":110,"users":3}],)" +
                           totals + "\n" + R"({"file":")" + zerova + R"(","format":"Zerova",)" + common +
                           R"("by_acp_name":[{"acp_name":"10","users":2},{"acp_name":"20","users":2},)"
                           R"({"acp_name":"110","users":3}],"other_acp_names":0,)" +
                           totals + "\n");
}

// A terminal gets full blocks in its code page and charts of its width; a pipe
// or a file gets '#' in 80 columns.
TEST_F(Statistics, BarsAreBlocksOnATerminalAndHashesElsewhere) {
    struct Case {
        std::optional<size_t> width;
        TextEncoding encoding;
        // The bar of the largest level: the width less the 12 columns before it, so 28 of 40 and
        // 108 of 120, and 68 where no width is given.
        std::string longest_bar;
    };
    const std::vector<Case> cases = {
        {std::nullopt, TextEncoding::Utf8, std::string(68, '#')},
        {std::nullopt, TextEncoding::Cp437, std::string(68, '#')},
        {40, TextEncoding::Cp437, std::string(28, '\xDB')},
        {120, TextEncoding::Utf8,
         [] {
             std::string bar;
             for (int i = 0; i < 108; ++i) bar += "█";
             return bar;
         }()},
    };
    for (const Case& c : cases) {
        const testing::Listing run = list({"--stats", pcboard}, c.width, c.encoding);
        // The count before the bar and the line break after it pin both ends, so a longer bar
        // would not match.
        EXPECT_NE(run.out.find("    110  3  " + c.longest_bar + "\n"), std::string::npos) << run.out;
    }
}

// A chart is at most twenty rows, for a 25-row terminal: levels past the 19
// largest are one "other" row, years past twenty come in ranges (of 2, 5, 10
// ... years, as few as make twenty rows at most); JSON keeps
// every level and year. Byte totals show their units beside the exact count.
TEST_F(Statistics, EveryChartFitsTwentyRowsAndJsonKeepsTheFullSpread) {
    // Level n gets n users, 465 in all, so the size of each level is known and no two are equal.
    std::vector<PcbUserRecord> users;
    for (unsigned level = 1; level <= 30; ++level) {
        for (unsigned k = 0; k < level; ++k) {
            BoardUser user{"USER " + std::to_string(users.size()), "", static_cast<uint8_t>(level)};
            // The number of users so far drives the year, so the 465 users go round the hundred
            // years four times and a part: 1969 falls to users 9, 109, 209, 309 and 409.
            const unsigned yy = (60 + users.size()) % 100;  // 1969 to 2068, and round again
            user.last_date = (yy < 10 ? "0" : "") + std::to_string(yy) + "0101";
            user.upload_bytes = std::string("\0\0\0\0\0\0\0\xA1", 8);  // 2^32 bytes
            users.push_back(record_of(user));
        }
    }
    testing::write_file(pcboard, joined(users));
    const testing::Listing run = list({"--stats", pcboard});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = testing::lines_of(run.out);
    // The index of the line that is exactly this heading, or lines.size() when there is none,
    // which the ASSERT_LT below catches for the levels.
    const auto heading = [&](const std::string& text) {
        return static_cast<size_t>(std::find(lines.begin(), lines.end(), "  " + text) - lines.begin());
    };
    const size_t years = heading("users by year of their last call");
    const size_t levels = heading("users by security level");
    ASSERT_LT(levels, lines.size()) << run.out;
    // The lines between the two headings are the rows of years. Ranges of five, from 1965-1969 to
    // 2065-2069, would make 21 rows, one too many, so the chart goes to tens and has 11.
    EXPECT_EQ(levels - years - 1, 11u) << "100 years of users by decade";
    EXPECT_TRUE(lines[years + 1].starts_with("    1960-1969   5  ")) << lines[years + 1];
    // 2060 to 2068 are nine years of five users each.
    EXPECT_TRUE(lines[levels - 1].starts_with("    2060-2069  45  ")) << lines[levels - 1];
    // The levels are the last chart, so every line after their heading is a row: 19 levels and
    // "other".
    EXPECT_EQ(lines.size() - levels - 1, 20u);
    // Levels 12 to 30 are the largest; 1 to 11 hold 66 users.
    EXPECT_TRUE(lines[levels + 1].starts_with("       12  12  ")) << lines[levels + 1];
    EXPECT_TRUE(lines.back().starts_with("    other  66  ")) << lines.back();
    // 465 users of 2^32 bytes each; the short form divides by 2^40, giving 1.82, shown as 1.8T.
    EXPECT_NE(run.out.find("  bytes uploaded     1997159792640 (1.8T)\n"), std::string::npos) << run.out;

    const testing::Listing json = list({"--stats", "--format=json", pcboard});
    EXPECT_NE(json.out.find(R"({"security_level":1,"users":1},{"security_level":2,"users":2},)"), std::string::npos);
    // The closing bracket shows that level 30 ends the list, with no "other" entry after it.
    EXPECT_NE(json.out.find(R"({"security_level":30,"users":30}])"), std::string::npos);
    EXPECT_NE(json.out.find(R"("by_year":[{"year":1969,"users":)"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"({"year":2068,"users":)"), std::string::npos);
    EXPECT_NE(json.out.find(R"("upload_bytes":1997159792640,)"), std::string::npos);
}

TEST_F(Statistics, ATailIsCountedAndZerosHoldNoUsers) {
    Bytes cut = joined(board());
    // 150 bytes are less than a record, so the figures must stay those of seven users, with the
    // rest reported as a tail.
    cut.resize(cut.size() + 150, 'x');
    testing::write_file(pcboard, cut);
    const testing::Listing tail = list({"--stats", "--pcboard", pcboard});
    EXPECT_NE(tail.out.find("  users              6 and 1 deleted: 7 in all\n  short tail         150 bytes\n"),
              std::string::npos)
        << tail.out;
    EXPECT_NE(list({"--stats", "--format=json", "--pcboard", pcboard}).out.find(R"("records":7,"tail_bytes":150,)"),
              std::string::npos);

    const std::string zeros = dir.path("ZEROS");
    // Room for ten PCBoard records of 400 bytes, yet the run must report no users and not ten
    // blank ones.
    testing::write_file(zeros, Bytes(4000, 0));
    EXPECT_EQ(list({"--stats", zeros}).out, zeros + ": zeros, no users\n");
    EXPECT_EQ(list({"--stats", "--format=json", zeros}).out, R"({"file":")" + zeros +
                                                                 R"(","no_users":"zeros"})"
                                                                 "\n");
}

}  // namespace
}  // namespace kestovan
