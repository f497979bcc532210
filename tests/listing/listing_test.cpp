// Whole listings in process: every name and field of both layouts as CSV, JSON
// and tables, read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "lister/lister.h"
#include "listing/user_row.h"
#include "output/row_format.h"
#include "records/conversion.h"
#include "support/files.h"
#include "support/lister_run.h"
#include "support/listing_samples.h"
#include "support/option_sets.h"
#include "support/text.h"

namespace kestovan::testing {
namespace {

// The characters of a line from character `from` on, `count` of them.
std::string characters(const std::string& line, size_t from, size_t count) {
    // Holds the byte index at which each character starts. In UTF-8 a continuation byte has the
    // bits 10xxxxxx, so masking with 0xC0 and comparing with 0x80 skips it, and the three bytes of
    // "…" give one entry.
    std::vector<size_t> starts;
    for (size_t i = 0; i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) starts.push_back(i);
    // The end of the line closes the list, so the last character has an end to subtract from. For
    // "abc" the list is 0, 1, 2, 3, and characters 1 and 2 are the bytes from 1 up to 3.
    starts.push_back(line.size());
    // A range that runs past the last character gives what is left of the line. A `from` beyond
    // the end is held at the closing entry, which gives an empty string, where indexing `starts`
    // directly would read outside it.
    if (from + count >= starts.size()) return line.substr(starts[std::min(from, starts.size() - 1)]);
    return line.substr(starts[from], starts[from + count] - starts[from]);
}

// Writes the same awkward users once in each layout, so that a test can loop over both paths and
// ask `expected` for the text that belongs to the path at hand.
class AwkwardNames : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_file(pcboard, joined(awkward_users()));
        testing::write_file(zerova, converted(awkward_users()));
    }
    // `k` counts from 0, while the record numbers in the listings count from 1. The layouts have
    // separate expected texts because a name may be shown differently once it has become a handle.
    std::string expected(const std::string& path, size_t k) const {
        return path == pcboard ? kAwkwardNames[k].shown : kAwkwardNames[k].shown_handle;
    }

    // `dir` must stay declared before the two paths: members are initialised in the order of their
    // declaration, and both paths are made from it.
    TempDir dir;
    const std::string pcboard = dir.path("USERS");
    const std::string zerova = dir.path("USERS.DAT");
};

// Reads the CSV back with a parser instead of comparing raw text, so quoting is tested by its
// effect. The location holds a comma, and without quotes it would split into two fields and shift
// those after it.
TEST_F(AwkwardNames, CsvShowsEveryNameExactly) {
    for (const std::string& path : {pcboard, zerova}) {
        const Listing run = list({"--format=csv", path});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto records = parse_csv(run.out);
        ASSERT_EQ(records.size(), kAwkwardNames.size() + 1);
        EXPECT_EQ(records[0][1], path == pcboard ? "name" : "handle");
        EXPECT_EQ(records[0][2], "location");
        for (size_t k = 0; k < kAwkwardNames.size(); ++k) {
            EXPECT_EQ(records[k + 1][0], std::to_string(k + 1));
            EXPECT_EQ(records[k + 1][1], expected(path, k)) << path;
            EXPECT_EQ(records[k + 1][2], "SPRINGFIELD, IL");
            // A row as wide as the header shows that no character of a name was taken for a field
            // separator.
            EXPECT_EQ(records[k + 1].size(), records[0].size());
        }
        // The line ends that separate the CSV records are taken out first, so the check below
        // judges what the cells put into the output and not the format's own control characters.
        std::string without_line_ends = run.out;
        std::erase(without_line_ends, '\n');
        std::erase(without_line_ends, '\r');
        EXPECT_FALSE(has_terminal_commands(without_line_ends));
    }
}

// JSON has no header line: each user is one object on a line of its own, so line `k` is record `k
// + 1`. Numbers and booleans are compared as the text they are written with.
TEST_F(AwkwardNames, JsonShowsEveryNameExactly) {
    for (const std::string& path : {pcboard, zerova}) {
        const Listing run = list({"--format=json", path});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), kAwkwardNames.size());
        for (size_t k = 0; k < lines.size(); ++k) {
            auto object = parse_json_object(lines[k]);
            EXPECT_EQ(object["record"], std::to_string(k + 1));
            EXPECT_EQ(object[path == pcboard ? "name" : "handle"], expected(path, k)) << path;
            EXPECT_EQ(object["location"], "SPRINGFIELD, IL");
            EXPECT_EQ(object["deleted"], "false");
            // The two layouts write the same day differently, and the listing passes on each one's
            // own form.
            EXPECT_EQ(object["last_date_on"], path == pcboard ? "961225" : "12/25/96");
        }
        EXPECT_FALSE(has_terminal_commands(run.out));
    }
}

TEST_F(AwkwardNames, TableShowsEveryNameExactlyInItsColumn) {
    for (const std::string& path : {pcboard, zerova}) {
        const Listing run = list({path});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), kAwkwardNames.size() + 1);
        // The heading's letters are one byte each, so the byte position that `find` gives is also
        // a column in characters. In the rows that does not hold, and the cell must be cut out by
        // characters.
        const size_t name_column = lines[0].find(path == pcboard ? "NAME" : "HANDLE");
        const size_t next_column = lines[0].find("LOCATION");
        for (size_t k = 0; k < kAwkwardNames.size(); ++k) {
            const std::string cell = characters(lines[k + 1], name_column, next_column - name_column);
            const std::string& name = expected(path, k);
            // Here sizes are in bytes again, on both sides: the cell must begin with the whole
            // name, and from the byte after it there may be only spaces up to the next column.
            EXPECT_EQ(cell.substr(0, name.size()), name) << path;
            EXPECT_EQ(cell.find_first_not_of(' ', name.size()), std::string::npos) << "only padding after the name";
        }
        EXPECT_FALSE(has_terminal_commands(run.out));
    }
}

TEST_F(AwkwardNames, ANarrowTerminalCutsTheTableToItsWidth) {
    for (size_t width : {40u, 72u, 100u}) {
        const Listing run = list({zerova}, width);
        ASSERT_EQ(run.status, 0);
        // Counts characters and not bytes: a line with accented letters or "…" is longer in bytes
        // than on the screen and would fail at a width it keeps to.
        for (const std::string& line : lines_of(run.out)) EXPECT_LE(character_count(line), width) << line;
        // These widths are too small for the full table, so a mark of the cut must show. Without
        // this check, output that simply dropped text would pass.
        EXPECT_NE(run.out.find("…"), std::string::npos) << width;
    }
    EXPECT_EQ(list({zerova}, 500).out, list({zerova}).out) << "a wide terminal gets the plain table";
}

// At any width from 20 on, the record number and the name stay, and the
// delete flag from 30, texts cut first; the heading's cells start where the
// rows' do, its mark of the columns left out past the widest row.
TEST(ListerTable, EveryWidthFromTwentyKeepsTheColumnsThatStayAligned) {
    TempDir dir;
    // A long name that has to be cut, one of two letters, and one with a run of spaces inside. The
    // first and third both start with "MA", which lets the rows be told apart by `k == 2` alone.
    std::vector<PcbUserRecord> users = {pcb_user("MAXIMILIAN VON HABSBURG", "AMSTERDAM NL"), pcb_user("BO"),
                                        pcb_user("MAX    HACKER")};
    // Byte 224 is the delete flag, so BO in row 2 is the one user whose last column reads yes.
    users[1][224] = 'Y';
    testing::write_file(dir.path("USERS"), joined(users));
    testing::write_file(dir.path("USERS.DAT"), converted(users));
    for (const std::string& path : {dir.path("USERS"), dir.path("USERS.DAT")}) {
        for (const size_t width : {20u, 21u, 24u, 30u, 37u, 45u, 60u, 80u, 100u, 132u, 200u}) {
            const std::vector<std::string> lines = lines_of(list({path}, width).out);
            ASSERT_EQ(lines.size(), 4u) << width;
            const std::string& heading = lines[0];
            // Only the first two letters of HANDLE or NAME are looked for, because a narrow table
            // may cut the heading itself. The bytes before them are turned into a character count,
            // since a "…" there takes three bytes but one column.
            const size_t name_at = character_count(
                heading.substr(0, heading.find(path.ends_with(".DAT") ? "HA" : "NA")));
            EXPECT_TRUE(heading.starts_with("RE")) << heading;
            // Two spaces before the mark make it a column of its own, which tells columns left out
            // from a last heading that was merely cut short.
            const bool left_out = heading.ends_with("  …");
            size_t widest = 0;
            for (size_t k = 1; k < lines.size(); ++k) {
                const std::string& row = lines[k];
                SCOPED_TRACE(std::to_string(width) + ": " + row);
                EXPECT_LE(character_count(row), width);
                // Record numbers stand at the right of their column and two spaces follow. With a
                // single digit, under "RECORD  NAME" the name starts at 8 and the digit stands at
                // 5, which is 8 - 3. A tenth user would break this sum.
                EXPECT_EQ(row.find_first_not_of(' '), name_at - 3) << "the record number right below its heading";
                EXPECT_EQ(characters(row, name_at, 2), k == 2 ? "BO" : "MA");
                // Below 30 columns the delete flag may be left out, so nothing is asked of the end
                // of the row there.
                if (width >= 30) {
                    EXPECT_TRUE(row.ends_with(k == 2 ? "  yes" : "  no"));
                }
                widest = std::max(widest, character_count(row));
            }
            EXPECT_LE(character_count(heading), width) << heading;
            if (left_out) {
                // The mark and its two spaces are 3 characters. What comes before them must reach
                // at least as far as the widest row, otherwise the mark would stand above a row's
                // text.
                EXPECT_GE(character_count(heading) - 3, widest) << heading;
            }
        }
    }
}

// With more than one file the CSV gains a first column with the path, which moves the name from
// index 1 to index 2. The table names the file in a title line above its heading instead.
TEST(Lister, SeveralFilesAreListedInTurnAndCsvRowsNameTheirFile) {
    TempDir dir;
    testing::write_file(dir.path("A"), joined({pcb_user("ANNE"), pcb_user("BOB")}));
    testing::write_file(dir.path("B"), joined({pcb_user("CARL")}));
    const Listing run = list({"--format=csv", dir.path("A"), dir.path("B")});
    ASSERT_EQ(run.status, 0);
    const auto records = parse_csv(run.out);
    ASSERT_EQ(records.size(), 4u) << "one header for files of one format";
    EXPECT_EQ(records[0][0], "file");
    EXPECT_EQ(records[1][0], dir.path("A"));
    EXPECT_EQ(records[3][0], dir.path("B"));
    EXPECT_EQ(records[3][2], "CARL");

    const Listing table = list({dir.path("A"), dir.path("B")});
    EXPECT_NE(table.out.find(dir.path("A") + ": PCBoard users file\nRECORD"), std::string::npos) << table.out;
    // The second title must follow an empty line: the first line break ends the last row of A, the
    // second makes the gap.
    EXPECT_NE(table.out.find("\n\n" + dir.path("B") + ": PCBoard users file\nRECORD"), std::string::npos);
}

TEST(Lister, NumbersAndFlagsOfBothFiles) {
    PcbUserRecord user = pcb_user("SYSOP");
    // Sets bytes at their places in the layout: 107 is the security level, 108 and 109 the times
    // on, 111 and 112 the uploads. The same two bytes 0xFF read as 65535 in the unsigned field and
    // as -1 in the signed one.
    user[107] = 110;
    user[108] = 0xFF;  // times on 65535
    user[109] = 0xFF;
    user[111] = 0xFF;  // uploads -1: PCBoard never writes it, the listing still shows it
    user[112] = 0xFF;
    const uint8_t kilobyte[8] = {0, 0, 0, 0, 0, 0, 0, 0x8B};
    // The download total is left at zero, so exchanging the two totals would show as 1024 and 0
    // the wrong way round.
    std::memcpy(user.data() + 216, kilobyte, 8);  // uploaded 1024 bytes
    // A small y marks a deleted user just as the capital Y does in the table test above.
    user[224] = 'y';
    TempDir dir;
    testing::write_file(dir.path("USERS"), joined({user}));
    testing::write_file(dir.path("USERS.DAT"), converted({user}));

    // Uploads of -1 fail the check: a record of neither kind unless named.
    auto pcboard = parse_json_object(lines_of(list({"--format=json", "--pcboard", dir.path("USERS")}).out).at(0));
    EXPECT_EQ(pcboard["security_level"], "110");
    EXPECT_EQ(pcboard["times_on"], "65535");
    EXPECT_EQ(pcboard["uploads"], "-1");
    EXPECT_EQ(pcboard["upload_bytes"], "1024");
    EXPECT_EQ(pcboard["download_bytes"], "0");
    EXPECT_EQ(pcboard["deleted"], "true");
    EXPECT_EQ(pcboard["phone_1"], "555-0100");
    EXPECT_EQ(pcboard["phone_2"], "");

    // The converted record needs no option to name its kind. Its ACP name is expected to be the
    // digits of the security level, and its phone the first of the two numbers.
    auto zerova = parse_json_object(lines_of(list({"--format=json", dir.path("USERS.DAT")}).out).at(0));
    EXPECT_EQ(zerova["acp_name"], "110");
    EXPECT_EQ(zerova["times_on"], "65535");
    EXPECT_EQ(zerova["uploads"], "-1");
    EXPECT_EQ(zerova["upload_bytes"], "1024");
    EXPECT_EQ(zerova["deleted"], "true");
    EXPECT_EQ(zerova["phone"], "555-0100");
}

TEST(Lister, AShortTailIsReportedNotHidden) {
    TempDir dir;
    Bytes file = joined({pcb_user("ANNE"), pcb_user("BOB")});
    // Two whole records of 400 bytes and 150 bytes more. The rest cannot be a record, so the CSV
    // keeps its header and two rows, and the tail is told on the error stream alone with status 0.
    file.resize(file.size() + 150, 'x');
    testing::write_file(dir.path("USERS"), file);
    const Listing run = list({"--format=csv", dir.path("USERS")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(parse_csv(run.out).size(), 3u);
    EXPECT_EQ(run.err,
              "kestovan-list: " + dir.path("USERS") + ": 150 bytes after record 2 are less than a whole record\n");
}

// A board still writing its users file while it is listed: the users added
// meanwhile are listed too, on however many threads, up to the end the pass
// finds, and a line says the file changed (status 1).
TEST(Lister, UsersAddedWhileAFileIsListedAreListedToo) {
    TempDir dir;
    const std::string path = dir.path("USERS");
    testing::write_file(path, testing::pcb_file(std::vector<std::string>(10000, "ANNE")));
    // On the listing's first write, 100 users join the file.
    class GrowingFile final : public ListingSink {
    public:
        explicit GrowingFile(std::string path) : path_(std::move(path)) {}
        // `text` is still empty only during the first write, as the bytes are appended after the
        // test. The stream is a temporary that closes at the end of its statement, so the 100 new
        // records are in the file before this write returns and the listing reads on.
        Status<int> write(std::string_view bytes) override {
            if (text.empty()) {
                const Bytes more = testing::pcb_file(std::vector<std::string>(100, "BOB"));
                std::ofstream(path_, std::ios::binary | std::ios::app)
                    .write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
            }
            text += bytes;
            return {};
        }
        std::string text;

    private:
        std::string path_;
    };
    GrowingFile out(path);
    std::ostringstream err;
    // Every field: lines long enough that the first write comes long before the end.
    const std::vector<std::string> arguments{"--format=csv", path};
    // Status 1 goes with a complete listing here: the warning does not stop the output, and the
    // lines are still checked below.
    ASSERT_EQ(run_lister(arguments, out, err, std::nullopt), 1) << err.str();
    EXPECT_TRUE(err.str().starts_with("kestovan-list: " + path + " changed while it was read")) << err.str();
    const std::vector<std::string> lines = lines_of(out.text);
    ASSERT_EQ(lines.size(), 1u + 10100u);
    EXPECT_EQ(lines[10000].substr(0, 11), "10000,ANNE,");
    EXPECT_EQ(lines.back().substr(0, 10), "10100,BOB,");
}

struct FieldAt {
    std::string_view key;
    size_t offset;  // a byte of the field, in the record
};

// Changing one byte of a record changes the field of that name and no other.
void expect_fields_at(const std::string& path, const Bytes& record, const std::vector<FieldAt>& fields) {
    testing::write_file(path, record);
    // Bytes flipped one by one may make a record of neither kind: named for its kind.
    const std::string kind = record.size() == 400 ? "--pcboard" : "--zerova";
    const auto before = parse_json_object(lines_of(list({"--format=json", kind, path}).out).at(0));
    // A set, because a field may be listed at more than one byte and must still count once.
    // Comparing its size with the listing's makes a newly added field fail here until its offset
    // is listed too.
    std::set<std::string_view> keys{"record"};
    for (const FieldAt& field : fields) keys.insert(field.key);
    EXPECT_EQ(before.size(), keys.size()) << "every field and the record number";
    for (const FieldAt& field : fields) {
        // Starts from the untouched record for every field, so that changes do not add up and a
        // difference can only come from this one byte.
        Bytes changed = record;
        changed[field.offset] ^= 0x01;
        testing::write_file(path, changed);
        const auto after = parse_json_object(lines_of(list({"--format=json", kind, path}).out).at(0));
        for (const auto& [key, value] : before)
            EXPECT_EQ(after.at(key) != value, key == field.key) << "byte " << field.offset << " changes " << key;
    }
}

// One name for a field everywhere: a heading is its name in capitals.
TEST(ListerFields, EachHeadingIsTheFieldsName) {
    for (const UsersFormat format : {UsersFormat::PCBoard, UsersFormat::Zerova}) {
        for (const UserField& field : fields_of(format)) {
            std::string name(field.column.key);
            // real_name becomes REAL NAME. The cast to unsigned char is needed because
            // `std::toupper` is undefined for negative values other than EOF.
            for (char& c : name) c = c == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(field.column.heading, name);
        }
    }
}

TEST(ListerFields, EachNameIsTheFieldAtItsPlaceInTheLayout) {
    TempDir dir;
    PcbUserRecord user = pcb_user("ANNE");
    // The byte chosen must make the flip visible. X with its lowest bit flipped is Y, which turns
    // the flag from false to true.
    user[224] = 'X';
    expect_fields_at(dir.path("USERS"), joined({user}),
                     {{"name", 0},
                      {"location", 25},
                      {"password", 49},
                      {"phone_1", 61},
                      {"phone_2", 74},
                      {"last_date_on", 87},
                      {"last_time_on", 93},
                      {"security_level", 107},
                      {"times_on", 108},
                      {"page_length", 110},
                      {"uploads", 111},
                      {"downloads", 113},
                      {"elapsed_time_on", 183},
                      {"download_bytes", 215},
                      {"upload_bytes", 223},
                      {"deleted", 224},
                      {"last_conference", 398}});
    Bytes zerova = converted({pcb_user("ANNE")});
    // Flipping the lowest bit of 0 gives 1, so the flag's text changes here as well.
    zerova[402] = 0;
    expect_fields_at(dir.path("USERS.DAT"), zerova,
                     {{"handle", 1},           {"location", 32},      {"real_name", 63},
                      {"netmail_name", 94},    {"password", 125},     {"phone", 141},
                      {"cpu_type", 172},       {"acp_name", 203},     {"last_conference", 206},
                      {"screen_length", 210},  {"ratio", 212},        {"ratio_type", 213},
                      {"security_level", 214}, {"times_on", 215},     {"uploads", 227},
                      {"downloads", 231},      {"upload_bytes", 242}, {"download_bytes", 250},
                      {"bytes_avail", 255},    {"last_date_on", 324}, {"last_time_on", 333},
                      {"date_2", 342},         {"time_2", 351},       {"date_3", 360},
                      {"time_a_day", 368},     {"time_a_day_2", 372}, {"elapsed_time", 376},
                      {"menu_set", 400},       {"protocol", 401},     {"deleted", 402},
                      {"signature", 406},      {"permissions", 486},  {"permissions", 635}});
}

// The columns come in the order the option names them, not in that of the layout: permissions is
// last in a record and first here.
TEST(ListerFields, FieldsPicksTheColumnsOfTableAndCsv) {
    TempDir dir;
    testing::write_file(dir.path("USERS.DAT"), converted({pcb_user("ANNE"), pcb_user("BOB")}));
    const Listing csv = list({"--format=csv", "--fields=permissions,handle,time_a_day", dir.path("USERS.DAT")});
    EXPECT_EQ(csv.status, 0);
    const auto records = parse_csv(csv.out);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (std::vector<std::string>{"permissions", "handle", "time_a_day"}));
    EXPECT_EQ(records[2][0],
              "0111111111111111111000000000000000000001100111111010010111111111111111111111111111111111"
              "11111111111111111111111111111111111111111111111111111111111111");
    EXPECT_EQ(records[2][1], "BOB");
    EXPECT_EQ(records[2][2], "3600");

    const Listing table = list({"--fields=record,real_name,ratio_type", dir.path("USERS.DAT")});
    // Numbers stand at the right of their column and texts at the left, and a column is as wide as
    // its heading when the cells are shorter: RATIO TYPE takes 10, with the 3 at its end.
    EXPECT_EQ(table.out,
              "RECORD  REAL NAME  RATIO TYPE\n     1  ANNE                3\n     2  BOB                 3\n");

    // phone_1 is a field of the PCBoard layout and not of this file's, so a name is checked
    // against the kind of file at hand. The message lists the names that would work.
    const Listing wrong_kind = list({"--fields=phone_1", dir.path("USERS.DAT")});
    EXPECT_EQ(wrong_kind.status, 2);
    EXPECT_EQ(wrong_kind.err, "kestovan-list: " + dir.path("USERS.DAT") +
                                  ": no field 'phone_1' in a Zerova users file; its fields are " +
                                  field_names(UsersFormat::Zerova) + "\n");
    EXPECT_EQ(list({"--fields=name,shoe_size", dir.path("USERS.DAT")}).status, 2);
}

// A table measures a cell without writing it where it can: the width it is
// told must be the width of the cell written, for every field of both layouts.
TEST(ListerTable, AWidthToldWithoutWritingIsTheWidthOfTheCellWritten) {
    std::vector<PcbUserRecord> users = {pcb_user("A"), pcb_user("ÇÜÉ  LONGER NAME  \x1B"), pcb_user("")};
    // A fixed seed gives the same noise in every run, so a failure can be repeated. Random bytes
    // reach cells that well-formed users do not have.
    std::mt19937 random(5);
    for (int i = 0; i < 20; ++i) {
        PcbUserRecord noise;
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        users.push_back(noise);
    }
    const std::vector<std::pair<UsersFormat, Bytes>> files = {{UsersFormat::PCBoard, joined(users)},
                                                              {UsersFormat::Zerova, converted(users)}};
    for (const auto& [format, bytes] : files) {
        const size_t size = record_size(format);
        for (const UserField& field : fields_of(format)) {
            // Fields without a width function have nothing to compare: their cells are not
            // measured ahead of writing.
            if (!field.width) continue;
            for (size_t k = 0; k * size < bytes.size(); ++k) {
                const std::span<const uint8_t> record = std::span(bytes).subspan(k * size, size);
                std::array<char, kWidestCell> text;
                // `read` moves `at` past what it wrote, and the distance from the start is the
                // length of the cell. The buffer has to hold `kWidestCell` characters, the room a
                // cell may take.
                char* at = text.data();
                field.read(k + 1, record, TextEncoding::Utf8, at);
                const std::string_view cell(text.data(), static_cast<size_t>(at - text.data()));
                // The comparison is in screen columns: "Ç" is two bytes in UTF-8 but one column. A
                // wrong width would push the columns after it out of line.
                EXPECT_EQ(field.width(k + 1, record), columns_of(cell, TextEncoding::Utf8))
                    << field.column.key << " of record " << k + 1;
            }
        }
    }
}

}  // namespace
}  // namespace kestovan::testing
