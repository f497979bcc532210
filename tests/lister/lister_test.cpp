// Whole runs of the lister, in process: files in a scratch folder, the output
// streams read back.
#include "lister/lister.h"

#include "listing/user_row.h"
#include "output/row_format.h"
#include "support/lister_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "records/conversion.h"
#include "support/files.h"
#include "support/option_sets.h"
#include "support/text.h"

namespace kestovan {
namespace {

using testing::Bytes;
using testing::character_count;
using testing::converted;
using testing::joined;
using testing::lines_of;
using testing::list;
using testing::Listing;
using testing::pcb_user;
using testing::TempDir;

// --- Test data: awkward names, converted by the real converter ---

struct AwkwardName {
    std::string pcboard;       // the 25 bytes of the name, before padding
    std::string shown;         // as the PCBoard listing shows it (UTF-8)
    std::string shown_handle;  // as the Zerova listing shows the converted handle
};

const std::vector<AwkwardName> kAwkwardNames = {
    {"JOHN, DOE", "JOHN, DOE", "JOHN, DOE"},
    {"SAY \"HI\" NOW", "SAY \"HI\" NOW", "SAY \"HI\" NOW"},
    {"BACK\\SLASH \\\"", "BACK\\SLASH \\\"", "BACK\\SLASH \\\""},
    {"\x80\x81\x82\xE1 STRA\xE1"
     "E",
     "Çüéß STRAßE", "Çüéß STRAßE"},
    {"ESC\x1B[2J\x07"
     "BELL",
     "ESC←[2J•BELL", "ESC←[2J•BELL"},
    {"\r\nCR LF\tTAB\x7F", "♪◙CR LF○TAB⌂", "♪◙CR LF○TAB⌂"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
    {" LEADING  TWO", " LEADING  TWO", " LEADING TWO"},
    {"\xFF\xFE,\"", "\u00A0■,\"", "\u00A0■,\""},
    {"\x9B\x9C\x9D \xC9\xCD\xBB", "¢£¥ ╔═╗", "¢£¥ ╔═╗"},
};

std::vector<PcbUserRecord> awkward_users() {
    std::vector<PcbUserRecord> users;
    for (const AwkwardName& name : kAwkwardNames) users.push_back(pcb_user(name.pcboard));
    return users;
}

// --- Reading the output back ---

// An RFC 4180 parser, strict about CR LF.
std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    std::string field;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            for (++i; i < text.size(); ++i) {
                if (text[i] != '"') {
                    field += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        }
        for (; i < text.size() && text[i] != ',' && text[i] != '\r'; ++i) {
            EXPECT_NE(text[i], '\n') << "a line feed without CR, or outside quotes";
            EXPECT_NE(text[i], '"') << "a quote in an unquoted field";
            field += text[i];
        }
        fields.push_back(std::move(field));
        field.clear();
        if (i < text.size() && text[i] == '\r') {
            EXPECT_EQ(text.substr(i, 2), "\r\n");
            records.push_back(std::move(fields));
            fields.clear();
            i += 2;
        } else {
            ++i;
        }
    }
    EXPECT_TRUE(fields.empty()) << "the last record has no CR LF";
    return records;
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A flat JSON object: strings decoded, other values as written.
std::map<std::string, std::string> parse_json_object(std::string_view line) {
    std::map<std::string, std::string> object;
    size_t i = 0;
    auto expect = [&](char c) {
        EXPECT_LT(i, line.size());
        EXPECT_EQ(line[i], c) << "at " << i << " of " << line;
        ++i;
    };
    auto string = [&]() {
        std::string value;
        expect('"');
        while (i < line.size() && line[i] != '"') {
            EXPECT_GE(static_cast<unsigned char>(line[i]), 0x20) << "a raw control byte in a JSON string";
            if (line[i] != '\\') {
                value += line[i++];
                continue;
            }
            const char escape = line[++i];
            ++i;
            switch (escape) {
                case 'u':  // four hex digits: always fits
                    append_utf8(value, static_cast<uint32_t>(std::stoul(std::string(line.substr(i, 4)), nullptr, 16)));
                    i += 4;
                    break;
                case 'n': value += '\n'; break;
                case 't': value += '\t'; break;
                case 'r': value += '\r'; break;
                case 'b': value += '\b'; break;
                case 'f': value += '\f'; break;
                default: value += escape;
            }
        }
        expect('"');
        return value;
    };
    expect('{');
    while (i < line.size() && line[i] != '}') {
        if (line[i] == ',') ++i;
        const std::string key = string();
        expect(':');
        if (line[i] == '"') {
            object[key] = string();
        } else {
            const size_t end = line.find_first_of(",}", i);
            object[key] = std::string(line.substr(i, end - i));
            i = end;
        }
    }
    expect('}');
    EXPECT_EQ(i, line.size());
    return object;
}

// The characters of a line from character `from` on, `count` of them.
std::string characters(const std::string& line, size_t from, size_t count) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(line.size());
    if (from + count >= starts.size()) return line.substr(starts[std::min(from, starts.size() - 1)]);
    return line.substr(starts[from], starts[from + count] - starts[from]);
}

bool has_terminal_commands(const std::string& text) {
    return text.find_first_of(std::string("\x1B\x07\x08\t\r\x7F\0", 7)) != std::string::npos;
}

class AwkwardNames : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_file(pcboard, joined(awkward_users()));
        testing::write_file(zerova, converted(awkward_users()));
    }
    std::string expected(const std::string& path, size_t k) const {
        return path == pcboard ? kAwkwardNames[k].shown : kAwkwardNames[k].shown_handle;
    }

    TempDir dir;
    const std::string pcboard = dir.path("USERS");
    const std::string zerova = dir.path("USERS.DAT");
};

TEST_F(AwkwardNames, CsvShowsEveryNameExactly) {
    for (const std::string& path : {pcboard, zerova}) {
        const Listing run = list({"--format=csv", path});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto records = parse_csv(run.out);
        ASSERT_EQ(records.size(), kAwkwardNames.size() + 1);
        EXPECT_EQ(records[0][1], "name");
        EXPECT_EQ(records[0][2], "location");
        for (size_t k = 0; k < kAwkwardNames.size(); ++k) {
            EXPECT_EQ(records[k + 1][0], std::to_string(k + 1));
            EXPECT_EQ(records[k + 1][1], expected(path, k)) << path;
            EXPECT_EQ(records[k + 1][2], "SPRINGFIELD, IL");
            EXPECT_EQ(records[k + 1].size(), records[0].size());
        }
        std::string without_line_ends = run.out;
        std::erase(without_line_ends, '\n');
        std::erase(without_line_ends, '\r');
        EXPECT_FALSE(has_terminal_commands(without_line_ends));
    }
}

TEST_F(AwkwardNames, JsonShowsEveryNameExactly) {
    for (const std::string& path : {pcboard, zerova}) {
        const Listing run = list({"--format=json", path});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), kAwkwardNames.size());
        for (size_t k = 0; k < lines.size(); ++k) {
            auto object = parse_json_object(lines[k]);
            EXPECT_EQ(object["record"], std::to_string(k + 1));
            EXPECT_EQ(object["name"], expected(path, k)) << path;
            EXPECT_EQ(object["location"], "SPRINGFIELD, IL");
            EXPECT_EQ(object["deleted"], "false");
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
        const size_t name_column = lines[0].find(path == pcboard ? "NAME" : "HANDLE");
        const size_t next_column = lines[0].find(path == pcboard ? "CITY" : "LOCATION");
        for (size_t k = 0; k < kAwkwardNames.size(); ++k) {
            const std::string cell = characters(lines[k + 1], name_column, next_column - name_column);
            const std::string& name = expected(path, k);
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
        for (const std::string& line : lines_of(run.out)) EXPECT_LE(character_count(line), width) << line;
        EXPECT_NE(run.out.find("…"), std::string::npos) << width;
    }
    EXPECT_EQ(list({zerova}, 500).out, list({zerova}).out) << "a wide terminal gets the plain table";
}

// --- Formats and files ---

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
    EXPECT_NE(table.out.find(dir.path("A") + ": PCBoard users file\n#"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("\n\n" + dir.path("B") + ": PCBoard users file\n#"), std::string::npos);
}

TEST(Lister, NumbersAndFlagsOfBothFiles) {
    PcbUserRecord user = pcb_user("SYSOP");
    user[107] = 110;
    user[108] = 0xFF;  // times on 65535
    user[109] = 0xFF;
    user[111] = 0xFF;  // uploads -1: PCBoard never writes it, the listing still shows it
    user[112] = 0xFF;
    const uint8_t kilobyte[8] = {0, 0, 0, 0, 0, 0, 0, 0x8B};
    std::memcpy(user.data() + 216, kilobyte, 8);  // uploaded 1024 bytes
    user[224] = 'y';
    TempDir dir;
    testing::write_file(dir.path("USERS"), joined({user}));
    testing::write_file(dir.path("USERS.DAT"), converted({user}));

    auto pcboard = parse_json_object(lines_of(list({"--format=json", dir.path("USERS")}).out).at(0));
    EXPECT_EQ(pcboard["security_level"], "110");
    EXPECT_EQ(pcboard["times_on"], "65535");
    EXPECT_EQ(pcboard["uploads"], "-1");
    EXPECT_EQ(pcboard["upload_bytes"], "1024");
    EXPECT_EQ(pcboard["download_bytes"], "0");
    EXPECT_EQ(pcboard["deleted"], "true");
    EXPECT_EQ(pcboard["phone_1"], "555-0100");
    EXPECT_EQ(pcboard["phone_2"], "");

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
// finds.
TEST(Lister, UsersAddedWhileAFileIsListedAreListedToo) {
    TempDir dir;
    const std::string path = dir.path("USERS");
    testing::write_file(path, testing::pcb_file(std::vector<std::string>(10000, "ANNE")));
    // On the listing's first write, 100 users join the file.
    class GrowingFile final : public ListingSink {
    public:
        explicit GrowingFile(std::string path) : path_(std::move(path)) {}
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
    ASSERT_EQ(run_lister(arguments, out, err, std::nullopt), 0) << err.str();
    const std::vector<std::string> lines = lines_of(out.text);
    ASSERT_EQ(lines.size(), 1u + 10100u);
    EXPECT_EQ(lines[10000].substr(0, 11), "10000,ANNE,");
    EXPECT_EQ(lines.back().substr(0, 10), "10100,BOB,");
}

TEST(Lister, UsageAndFileErrorsGoToStandardErrorWithStatusTwo) {
    TempDir dir;
    testing::write_file(dir.path("EMPTY"), {});
    testing::write_file(dir.path("USERS"), joined({pcb_user("ANNE")}));
    std::string passwd = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
    testing::write_file(dir.path("passwd"), Bytes(passwd.begin(), passwd.end()));
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no FILE given"},
        {{"--colour", dir.path("USERS")}, "unknown option '--colour'"},
        {{"--format=xml", dir.path("USERS")}, "unknown format 'xml'"},
        {{"--format"}, "--format needs table, csv or json"},
        {{"--pcboard", "--zerova", dir.path("USERS")}, "--pcboard and --zerova exclude each other"},
        {{"--bad\x1b[2J"}, "unknown option '--bad␛[2J'"},
        {{dir.path("MISSING")}, dir.path("MISSING") + ": No such file or directory"},
        {{dir.root().string()}, dir.root().string() + ": is a directory"},
        {{dir.path("passwd")}, dir.path("passwd") + " looks like neither a PCBoard nor a Zerova users file; say which"},
    };
    for (const auto& [arguments, complaint] : cases) {
        const Listing run = list(arguments);
        EXPECT_EQ(run.status, 2) << complaint;
        EXPECT_NE(run.err.find("kestovan-list: " + complaint), std::string::npos) << run.err;
        EXPECT_FALSE(has_terminal_commands(run.err)) << run.err;
    }
}

// What a run called off before its first record leaves behind is clean.
TEST(Lister, AnEmptyFileHasNoUsersAndNoProblems) {
    TempDir dir;
    testing::write_file(dir.path("EMPTY"), {});
    const Listing listed = list({dir.path("EMPTY")});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, dir.path("EMPTY") + ": empty, no users\n");
    const Listing checked = list({"--check", dir.path("EMPTY")});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, dir.path("EMPTY") + ": empty, no users to check\n");
}

TEST(Lister, OneBadFileDoesNotStopTheOthers) {
    TempDir dir;
    testing::write_file(dir.path("USERS"), joined({pcb_user("ANNE")}));
    const Listing run = list({"--format=json", dir.path("MISSING"), dir.path("USERS")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("\"name\":\"ANNE\""), std::string::npos);
}

TEST(Lister, TheFormatCanBeNamed) {
    TempDir dir;
    testing::write_file(dir.path("EMPTY"), {});
    for (const char* format : {"--pcboard", "--zerova"}) {
        const Listing run = list({"--format=csv", format, dir.path("EMPTY")});
        EXPECT_EQ(run.status, 0) << format;
        EXPECT_EQ(run.out.substr(0, 12), "record,name,");
    }
    // A PCBoard file read as Zerova records: listed as asked, not guessed at.
    testing::write_file(dir.path("USERS"), joined({pcb_user("ANNE"), pcb_user("BOB"), pcb_user("CARL")}));
    const Listing forced = list({"--zerova", "--format=json", dir.path("USERS")});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(lines_of(forced.out).size(), 1u);
    EXPECT_NE(forced.err.find("200 bytes after record 1"), std::string::npos);
}

TEST(Lister, HelpIsUsageOnStandardOutput) {
    const Listing run = list({"--check", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("usage: kestovan-list [--format=table|csv|json] [--fields=LIST]\n"));
    for (const std::string& line : lines_of(run.out)) EXPECT_LE(character_count(line), 80u) << line;
    EXPECT_EQ(run.err, "");
}

// --- Checking ---

TEST(ListerCheck, FilesTheConverterWritesAreClean) {
    std::vector<PcbUserRecord> sources = awkward_users();
    std::mt19937 random(7);
    for (int i = 0; i < 50; ++i) {
        PcbUserRecord noise;
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        sources.push_back(noise);
    }
    TempDir dir;
    for (const ConversionOptions& options : testing::varied_option_sets()) {
        testing::write_file(dir.path("USERS.DAT"), converted(sources, options));
        const Listing run = list({"--check", dir.path("USERS.DAT")});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, dir.path("USERS.DAT") + ": no problems in 60 Zerova records\n");
    }
    testing::write_file(dir.path("USERS"), joined(awkward_users()));
    EXPECT_EQ(list({"--check", dir.path("USERS")}).out, dir.path("USERS") + ": no problems in 10 PCBoard records\n");
}

struct FileFault {
    const char* what;
    bool zerova;
    size_t offset;  // in the file
    uint8_t byte;
    std::string line;  // after "FILE: "
};

TEST(ListerCheck, EachFaultIsShownWithItsRecordFieldAndByteOffset) {
    const std::vector<FileFault> faults = {
        {"NUL in record 2's name", false, 400 + 3, 0,
         "record 2, name at byte 403: NUL byte in name, expected text padded with spaces, no NUL bytes"},
        {"a letter in record 3's date", false, 800 + 90, 'x',
         "record 3, last date at byte 890: last date '961x25', expected six digits or blank"},
        {"record 1's delete flag", false, 224, '?',
         "record 1, delete flag at byte 224: delete flag '?', expected Y, N or blank"},
        {"record 3's downloads", false, 800 + 114, 0xFF,
         "record 3, downloads at byte 913: downloads -224, expected 0 or more"},
        {"a reserved byte of record 2", true, 1000 + 211, 1,
         "record 2, reserved at byte 1211: reserved byte 211 is 0x01, expected zero"},
        {"record 3's handle length", true, 2000, 200,
         "record 3, handle at byte 2000: handle length 200, expected at most 30"},
        {"record 1's EALL permission", true, 535, 7,
         "record 1, permission 50 at byte 535: permission 50 is 7, expected 0 or 1"},
        {"a byte after record 2's signature", true, 1000 + 485, 'z',
         "record 2, signature at byte 1485: signature: byte 0x7A after the text, expected zeros after the text"},
    };
    const std::vector<PcbUserRecord> users = {pcb_user("ANNE"), pcb_user("BOB"), pcb_user("CARL")};
    TempDir dir;
    const std::string path = dir.path("FILE");
    for (const FileFault& fault : faults) {
        Bytes file = fault.zerova ? converted(users) : joined(users);
        file[fault.offset] = fault.byte;
        testing::write_file(path, file);
        const Listing run = list({"--check", path});
        EXPECT_EQ(run.status, 1) << fault.what;
        const std::string format = fault.zerova ? "Zerova" : "PCBoard";
        EXPECT_EQ(run.out, path + ": " + fault.line + "\n" + path + ": 1 problem in 1 of 3 " + format + " records\n")
            << fault.what;
    }
}

TEST(ListerCheck, AtMostAScreenfulOfProblemsThenTheCount) {
    std::vector<PcbUserRecord> users(40, pcb_user("ANNE"));
    for (size_t k = 0; k < 30; ++k) users[k][87] = 'x';
    TempDir dir;
    Bytes file = joined(users);
    file.resize(file.size() + 10, ' ');
    testing::write_file(dir.path("USERS"), file);
    const Listing run = list({"--check", "--pcboard", dir.path("USERS")});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[19], dir.path("USERS") +
                             ": record 20, last date at byte 7687: last date 'x61225', expected six digits or blank");
    EXPECT_EQ(lines[20], dir.path("USERS") +
                             ": 31 problems in 30 of 40 PCBoard records and a short tail of 10 bytes (11 not shown)");
}

TEST(ListerCheck, AShortTailIsAProblem) {
    TempDir dir;
    Bytes file = converted({pcb_user("ANNE")});
    file.resize(1001, 0);
    testing::write_file(dir.path("USERS.DAT"), file);
    const Listing run = list({"--check", dir.path("USERS.DAT")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, dir.path("USERS.DAT") + ": 1 byte after record 1 at byte 1000, less than a whole record\n" +
                           dir.path("USERS.DAT") + ": 1 problem in 0 of 1 Zerova record and a short tail of 1 byte\n");
}

TEST(ListerCheck, UsageErrorsOutweighProblems) {
    TempDir dir;
    Bytes file = joined({pcb_user("ANNE")});
    file[87] = 'x';
    testing::write_file(dir.path("BAD"), file);
    EXPECT_EQ(list({"--check", "--pcboard", dir.path("BAD")}).status, 1);
    EXPECT_EQ(list({"--check", "--pcboard", dir.path("BAD"), dir.path("MISSING")}).status, 2);
}

}  // namespace
}  // namespace kestovan

namespace kestovan {
namespace {

// --- Every field, under names tied to the layouts ---

struct FieldAt {
    std::string_view key;
    size_t offset;  // a byte of the field, in the record
};

// Changing one byte of a record changes the field of that name and no other.
void expect_fields_at(const std::string& path, const Bytes& record, const std::vector<FieldAt>& fields) {
    testing::write_file(path, record);
    const auto before = parse_json_object(lines_of(list({"--format=json", path}).out).at(0));
    std::set<std::string_view> keys{"record"};
    for (const FieldAt& field : fields) keys.insert(field.key);
    EXPECT_EQ(before.size(), keys.size()) << "every field and the record number";
    for (const FieldAt& field : fields) {
        Bytes changed = record;
        changed[field.offset] ^= 0x01;
        testing::write_file(path, changed);
        const auto after = parse_json_object(lines_of(list({"--format=json", path}).out).at(0));
        for (const auto& [key, value] : before)
            EXPECT_EQ(after.at(key) != value, key == field.key) << "byte " << field.offset << " changes " << key;
    }
}

TEST(ListerFields, EachNameIsTheFieldAtItsPlaceInTheLayout) {
    TempDir dir;
    PcbUserRecord user = pcb_user("ANNE");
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
    zerova[402] = 0;
    expect_fields_at(dir.path("USERS.DAT"), zerova, {{"name", 1},
                                                     {"location", 32},
                                                     {"real_name", 63},
                                                     {"netmail_name", 94},
                                                     {"password", 125},
                                                     {"phone", 141},
                                                     {"cpu_type", 172},
                                                     {"acp_name", 203},
                                                     {"last_conference", 206},
                                                     {"screen_length", 210},
                                                     {"ratio", 212},
                                                     {"ratio_type", 213},
                                                     {"security_level", 214},
                                                     {"times_on", 215},
                                                     {"uploads", 227},
                                                     {"downloads", 231},
                                                     {"upload_bytes", 242},
                                                     {"download_bytes", 250},
                                                     {"bytes_avail", 255},
                                                     {"last_date_on", 324},
                                                     {"last_time_on", 333},
                                                     {"date_2", 342},
                                                     {"time_2", 351},
                                                     {"date_3", 360},
                                                     {"time_a_day", 368},
                                                     {"time_a_day_2", 372},
                                                     {"elapsed_time", 376},
                                                     {"menu_set", 400},
                                                     {"protocol", 401},
                                                     {"deleted", 402},
                                                     {"signature", 406},
                                                     {"permissions", 486},
                                                     {"permissions", 635}});
}

TEST(ListerFields, FieldsPicksTheColumnsOfTableAndCsv) {
    TempDir dir;
    testing::write_file(dir.path("USERS.DAT"), converted({pcb_user("ANNE"), pcb_user("BOB")}));
    const Listing csv = list({"--format=csv", "--fields=permissions,name,time_a_day", dir.path("USERS.DAT")});
    EXPECT_EQ(csv.status, 0);
    const auto records = parse_csv(csv.out);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (std::vector<std::string>{"permissions", "name", "time_a_day"}));
    EXPECT_EQ(records[2][0],
              "0111111111111111111000000000000000000001100111111010010111111111111111111111111111111111"
              "11111111111111111111111111111111111111111111111111111111111111");
    EXPECT_EQ(records[2][1], "BOB");
    EXPECT_EQ(records[2][2], "3600");

    const Listing table = list({"--fields=record,real_name,ratio_type", dir.path("USERS.DAT")});
    EXPECT_EQ(table.out, "#  REAL NAME  RATIO TYPE\n1  ANNE                3\n2  BOB                 3\n");

    const Listing wrong_kind = list({"--fields=phone_1", dir.path("USERS.DAT")});
    EXPECT_EQ(wrong_kind.status, 2);
    EXPECT_EQ(wrong_kind.err,
              "kestovan-list: " + dir.path("USERS.DAT") + ": no field 'phone_1' in a Zerova users file\n");
    EXPECT_EQ(list({"--fields=name,shoe_size", dir.path("USERS.DAT")}).status, 2);
}

// --- Text that could act on its reader ---

TEST(ListerText, CsvCellsThatLookLikeFormulasAreGuardedAndJsonKeepsThem) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"=cmd|\"/c calc\"!A1", "'=cmd|\"/c calc\"!A1"},
        {"+1+2", "'+1+2"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"A=B", "A=B"},
        {" =LEADING", " =LEADING"},
    };
    std::vector<PcbUserRecord> users;
    for (const auto& [name, guarded] : names) users.push_back(pcb_user(name));
    users[0][111] = 0xFF;  // uploads -1: a number, never guarded
    users[0][112] = 0xFF;
    TempDir dir;
    testing::write_file(dir.path("USERS"), joined(users));
    const auto records = parse_csv(list({"--format=csv", dir.path("USERS")}).out);
    const auto lines = lines_of(list({"--format=json", dir.path("USERS")}).out);
    ASSERT_EQ(records.size(), names.size() + 1);
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(records[k + 1][1], names[k].second);
        EXPECT_EQ(parse_json_object(lines[k])["name"], names[k].first);
    }
    EXPECT_EQ(records[1][11], "-1");
}

TEST(ListerText, InACodePage437LocaleTablesAndCsvAreCodePage437) {
    TempDir dir;
    testing::write_file(dir.path("USERS"), joined({pcb_user("\x80\x81\x9B \xE1 ESC\x1B[2J\x07!")}));
    for (const char* format : {"--format=table", "--format=csv"}) {
        const Listing run = list({format, dir.path("USERS")}, std::nullopt, TextEncoding::Cp437);
        EXPECT_NE(run.out.find("\x80\x81? \xE1 ESC?[2J?!"), std::string::npos) << format << run.out;
        std::string without_line_ends = run.out;
        std::erase(without_line_ends, '\n');
        std::erase(without_line_ends, '\r');
        EXPECT_FALSE(has_terminal_commands(without_line_ends)) << format;
    }
    const Listing json = list({"--format=json", dir.path("USERS")}, std::nullopt, TextEncoding::Cp437);
    EXPECT_EQ(parse_json_object(lines_of(json.out).at(0))["name"], "Çü¢ ß ESC←[2J•!") << "JSON is UTF-8";
    const Listing cut = list({dir.path("USERS")}, 20, TextEncoding::Cp437);
    for (const std::string& line : lines_of(cut.out)) EXPECT_LE(line.size(), 20u) << line;
}

// --- Kinds by content, and what is said about them ---

TEST(ListerKinds, AFileOfZerosHasNoUsers) {
    TempDir dir;
    for (size_t size : {400u, 4000u, 100000u}) {
        testing::write_file(dir.path("ZEROS"), Bytes(size, 0));
        EXPECT_EQ(list({dir.path("ZEROS")}).out, dir.path("ZEROS") + ": zeros, no users\n") << size;
        const Listing checked = list({"--check", dir.path("ZEROS")});
        EXPECT_EQ(checked.status, 0);
        EXPECT_EQ(checked.out, dir.path("ZEROS") + ": zeros, no users to check\n");
        EXPECT_EQ(list({"--format=csv", dir.path("ZEROS")}).out, "");
    }
    // Zeros first, then something: neither kind can be told.
    Bytes zeros_then_data(70000, 0);
    zeros_then_data.back() = 'x';
    testing::write_file(dir.path("ZEROS"), zeros_then_data);
    const Listing mixed = list({dir.path("ZEROS")});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_EQ(mixed.err, "kestovan-list: " + dir.path("ZEROS") +
                             " starts with 64000 zero bytes; say which with --pcboard or --zerova\n");
    // Named, the zeros are records as asked.
    testing::write_file(dir.path("ZEROS"), Bytes(4000, 0));
    EXPECT_EQ(lines_of(list({"--zerova", "--format=json", dir.path("ZEROS")}).out).size(), 4u);
}

TEST(ListerKinds, OneByteIsOne) {
    TempDir dir;
    Bytes file = joined({pcb_user("ANNE")});
    file.push_back(' ');
    testing::write_file(dir.path("USERS"), file);
    EXPECT_EQ(list({"--pcboard", dir.path("USERS")}).err,
              "kestovan-list: " + dir.path("USERS") + ": 1 byte after record 1 is less than a whole record\n");
}

// --- Handles a login cannot tell apart ---

TEST(ListerCheck, HandlesHeldTwiceAreNamedWithTheirRecords) {
    TempDir dir;
    testing::write_file(dir.path("USERS.DAT"),
                        converted({pcb_user("MAX    HACKER"), pcb_user("ANNE"), pcb_user("MAX   HACKER"),
                                   pcb_user("anne"), pcb_user("BOB")}));
    const Listing run = list({"--check", dir.path("USERS.DAT")});
    EXPECT_EQ(run.status, 1);
    const std::string file = dir.path("USERS.DAT");
    EXPECT_EQ(run.out, file + ": handle 'MAX HACKER' is held by 2 users: records 1 and 3\n" + file +
                           ": handle 'ANNE' is held by 2 users: records 2 and 4\n" + file +
                           ": 2 handles held by more than one user in 5 Zerova records\n");
}

// --- Output that cannot be written ---

TEST(ListerOutput, AFailedWriteEndsTheRunWithItsReason) {
    TempDir dir;
    testing::write_file(dir.path("USERS"), joined({pcb_user("ANNE"), pcb_user("BOB")}));
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {dir.path("USERS")}, {"--format=csv", dir.path("USERS")}, {"--check", dir.path("USERS")}, {"--help"}}) {
        testing::StringSink full(10, ENOSPC);
        std::ostringstream err;
        EXPECT_EQ(run_lister(arguments, full, err, std::nullopt), 2) << arguments[0];
        EXPECT_EQ(err.str(), "kestovan-list: cannot write the output: No space left on device\n");

        testing::StringSink gone(10, EPIPE);
        std::ostringstream quiet;
        EXPECT_EQ(run_lister(arguments, gone, quiet, std::nullopt), 2) << arguments[0];
        EXPECT_EQ(quiet.str(), "") << "a reader that went away is told nothing";
    }
}

}  // namespace
}  // namespace kestovan

namespace kestovan {
namespace {

// Whether UTF-8 text holds ESC, BEL or CSI in 8 bits (U+009B), or a byte that
// is no UTF-8 at all, such as a raw 0x9B.
bool has_control_sequences(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > utf8.size()) return true;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return true;
            c = c << 6 | (next & 0x3F);
        }
        if (c == 0x1B || c == 0x07 || c == 0x9B) return true;
        i += length;
    }
    return false;
}

// A code page 437 terminal takes ESC and BEL as commands, and 0x9B (the cent
// sign) as CSI: none of them may stand in its output.
bool has_cp437_control_sequences(const std::string& cp437) {
    return cp437.find_first_of("\x1B\x07\x9B") != std::string::npos;
}

TEST(ListerText, HostilePathsAndNamesNeverReachAnOutputRaw) {
    TempDir dir;
    const std::vector<std::string> hostile = {"\x1B]0;PWNED\x07\x1B[2J",
                                              "CSI\x9B"
                                              "2J",
                                              "C1\xC2\x9B"
                                              "2J"};
    const PcbUserRecord user = pcb_user(
        "\x1B]0;PWNED\x07\x9B"
        "2J");
    for (const std::string& name : hostile) {
        const std::string path = dir.path(name);
        testing::write_file(path, joined({user, pcb_user("BOB")}));
        testing::write_file(path + ".DAT", converted({user, pcb_user("BOB")}));
        const std::vector<std::vector<std::string>> runs = {
            {path, path + ".DAT"},
            {"--format=csv", path, path + ".DAT"},
            {"--check", path, path + ".DAT"},
            {"--compare", path, path + ".DAT"},
            {path + ".MISSING"},
            {"--fields=name", path + "\x1B[2J"},
        };
        for (const std::vector<std::string>& arguments : runs) {
            const Listing run = list(arguments);
            EXPECT_FALSE(has_control_sequences(run.out)) << arguments[0] << run.out;
            EXPECT_FALSE(has_control_sequences(run.err)) << arguments[0] << run.err;
            const Listing cp437 = list(arguments, std::nullopt, TextEncoding::Cp437);
            const std::string all = cp437.out + cp437.err;
            EXPECT_FALSE(has_cp437_control_sequences(all)) << arguments[0] << all;
        }
    }
}

}  // namespace
}  // namespace kestovan

namespace kestovan {
namespace {

// A table measures a cell without writing it where it can: the width it is
// told must be the width of the cell written, for every field of both layouts.
TEST(ListerTable, AWidthToldWithoutWritingIsTheWidthOfTheCellWritten) {
    std::vector<PcbUserRecord> users = {pcb_user("A"), pcb_user("ÇÜÉ  LONGER NAME  \x1B"), pcb_user("")};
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
            if (!field.width) continue;
            for (size_t k = 0; k * size < bytes.size(); ++k) {
                const std::span<const uint8_t> record = std::span(bytes).subspan(k * size, size);
                std::array<char, kWidestCell> text;
                char* at = text.data();
                field.read(k + 1, record, TextEncoding::Utf8, at);
                const std::string_view cell(text.data(), static_cast<size_t>(at - text.data()));
                EXPECT_EQ(field.width(k + 1, record), columns_of(cell, TextEncoding::Utf8))
                    << field.column.key << " of record " << k + 1;
            }
        }
    }
}

}  // namespace
}  // namespace kestovan

namespace kestovan {
namespace {

// Every text at its capacity and made of what CSV and JSON must escape.
TEST(ListerText, TextsFullOfQuotesComeBackWhole) {
    ZerovaUserRecord record{};
    const std::vector<ShortStringField> texts = {zerova::kHandle,      zerova::kLocation, zerova::kRealName,
                                                 zerova::kNetmailName, zerova::kPassword, zerova::kPhoneNumber,
                                                 zerova::kCpuType,     zerova::kAcpName,  zerova::kSignature};
    for (const ShortStringField& text : texts) {
        record[text.offset] = static_cast<uint8_t>(text.capacity);
        for (size_t i = 0; i < text.capacity; ++i) record[text.offset + 1 + i] = i % 2 == 0 ? '"' : '\\';
    }
    TempDir dir;
    testing::write_file(dir.path("USERS.DAT"), Bytes(record.begin(), record.end()));
    const std::string signature = [] {
        std::string text;
        for (size_t i = 0; i < 80; ++i) text += i % 2 == 0 ? '"' : '\\';
        return text;
    }();
    const auto csv = parse_csv(list({"--zerova", "--format=csv", dir.path("USERS.DAT")}).out);
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[1][31], signature);
    const auto json = parse_json_object(lines_of(list({"--zerova", "--format=json", dir.path("USERS.DAT")}).out).at(0));
    EXPECT_EQ(json.at("signature"), signature);
    EXPECT_EQ(json.at("name"), signature.substr(0, 30));
}

}  // namespace
}  // namespace kestovan
