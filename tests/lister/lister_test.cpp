// Whole runs of the lister, in process: usage, files that cannot be listed,
// the kinds of file, and output that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "lister/lister.h"
#include "listing/user_row.h"
#include "output/row_format.h"
#include "reading/users_input.h"
#include "records/conversion.h"
#include "support/files.h"
#include "support/lister_run.h"
#include "support/listing_samples.h"
#include "support/option_sets.h"
#include "support/text.h"

namespace kestovan::testing {
namespace {

TEST(Lister, UsageAndFileErrorsGoToStandardErrorWithStatusTwo) {
    TempDir dir;
    testing::write_file(dir.path("EMPTY"), {});
    testing::write_file(dir.path("USERS"), joined({pcb_user("ANNE")}));
    std::string passwd = "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
    testing::write_file(dir.path("passwd"), Bytes(passwd.begin(), passwd.end()));
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no FILE given"},
        {{"--colour", dir.path("USERS")}, "unknown option '--colour'"},
        {{"--format=xml", dir.path("USERS")}, "--format=xml: unknown format 'xml'"},
        {{"--format"}, "--format needs table, csv or json"},
        {{"--pcboard", "--zerova", dir.path("USERS")}, "--pcboard and --zerova exclude each other"},
        {{"--bad\x1b[2J"}, "unknown option '--bad␛[2J'"},
        {{dir.path("MISSING")}, dir.path("MISSING") + ": No such file or directory"},
        {{dir.root().string()}, dir.root().string() + ": is a directory"},
        {{dir.path("passwd")},
         dir.path("passwd") + " does not look like a PCBoard or a Zerova users file (text lines, not records); "
                              "say which with --pcboard or --zerova"},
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
    // An empty file tells nothing of its kind, yet that is no error: the note goes to standard
    // output and the status stays 0.
    EXPECT_EQ(listed.out, dir.path("EMPTY") + ": empty, no users\n");
    const Listing checked = list({"--check", dir.path("EMPTY")});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, dir.path("EMPTY") + ": empty, no users to check\n");
}

TEST(Lister, OneBadFileDoesNotStopTheOthers) {
    TempDir dir;
    testing::write_file(dir.path("USERS"), joined({pcb_user("ANNE")}));
    // The missing file comes first on purpose: a run that stopped there would never print ANNE.
    // Its failure still decides the status of the whole run.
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
        // Twelve characters are enough to tell the layouts apart: "record,name," is exactly twelve
        // long. The std::string makes this a comparison of text, where two char pointers would
        // compare addresses.
        EXPECT_EQ(run.out.substr(0, 12), format == std::string("--pcboard") ? "record,name," : "record,handl");
    }
    // A PCBoard file read as Zerova records: listed as asked, not guessed at.
    testing::write_file(dir.path("USERS"), joined({pcb_user("ANNE"), pcb_user("BOB"), pcb_user("CARL")}));
    // Three PCBoard records of 400 bytes make 1200 bytes, which is one Zerova record of 1000 and
    // 200 bytes over. The remainder is reported but does not change the status.
    const Listing forced = list({"--zerova", "--format=json", dir.path("USERS")});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(lines_of(forced.out).size(), 1u);
    EXPECT_NE(forced.err.find("200 bytes after record 1"), std::string::npos);
}

TEST(Lister, HelpIsUsageOnStandardOutput) {
    const Listing run = list({"--check", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("usage: kestovan-list [--format=table|csv|json] [--fields=LIST]\n"));
    // The limit is 80 characters, not bytes, so a character of several bytes counts once.
    for (const std::string& line : lines_of(run.out)) EXPECT_LE(character_count(line), 80u) << line;
    EXPECT_EQ(run.err, "");
    const Listing version = list({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kestovan-list 1.0\n");
}

TEST(ListerKinds, AFileOfZerosHasNoUsers) {
    TempDir dir;
    // 400 bytes would be one PCBoard record, 4000 fit both record sizes, and 100000 reach past the
    // 64000 zero bytes that the message below speaks of.
    for (size_t size : {400u, 4000u, 100000u}) {
        testing::write_file(dir.path("ZEROS"), Bytes(size, 0));
        EXPECT_EQ(list({dir.path("ZEROS")}).out, dir.path("ZEROS") + ": zeros, no users\n") << size;
        const Listing checked = list({"--check", dir.path("ZEROS")});
        EXPECT_EQ(checked.status, 0);
        EXPECT_EQ(checked.out, dir.path("ZEROS") + ": zeros, no users to check\n");
        // Not even a heading comes out, because without a kind there are no columns to name; an
        // empty file whose kind is given does get one.
        EXPECT_EQ(list({"--format=csv", dir.path("ZEROS")}).out, "");
    }
    // Zeros first, then something: neither kind can be told.
    Bytes zeros_then_data(70000, 0);
    // The only other byte is number 70000, and the message still counts 64000 zeros, not 69999.
    zeros_then_data.back() = 'x';
    testing::write_file(dir.path("ZEROS"), zeros_then_data);
    const Listing mixed = list({dir.path("ZEROS")});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_EQ(mixed.err, "kestovan-list: " + dir.path("ZEROS") +
                             " starts with 64000 zero bytes; say which with --pcboard or --zerova\n");
    // Named, the zeros are records as asked.
    testing::write_file(dir.path("ZEROS"), Bytes(4000, 0));
    // 4000 bytes hold four records of 1000, and zeroed ones are listed like others once the kind
    // is named.
    EXPECT_EQ(lines_of(list({"--zerova", "--format=json", dir.path("ZEROS")}).out).size(), 4u);
}

// Users a board cleared early on, 324 records in all: still PCBoard users, for
// the listing, the check and the comparison alike.
TEST(ListerKinds, ZeroedRecordsAmongUsersLeaveThemPcboardUsers) {
    TempDir dir;
    std::vector<PcbUserRecord> users(324, pcb_user("THE RIDER"));
    // Records 2 to 150 are cleared, 149 of 324. Among the first 160 records, which fill 64000
    // bytes, only 11 still hold a user.
    for (size_t k = 1; k < 150; ++k) users[k].fill(0);
    testing::write_file(dir.path("USERS"), joined(users));
    testing::write_file(dir.path("USERS.DAT"), converted(users));
    // The kind is left to the lister, and the field called name exists in the PCBoard layout
    // alone, so taking the file for the other kind would fail here.
    const Listing listed = list({"--fields=record,name", dir.path("USERS")});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(lines_of(listed.out).at(1), "     1  THE RIDER");
    const Listing compared = list({"--compare", dir.path("USERS"), dir.path("USERS.DAT")});
    EXPECT_EQ(compared.status, 0) << compared.err;
}

// Each file as the lister judges it, and what --pcboard or --zerova makes of
// it: the converter's judgement, in its words, and status 2 for a file of
// neither kind; named, any file is read as asked.
TEST(ListerKinds, AFileOfNeitherKindIsRefusedUnlessNamed) {
    TempDir dir;
    std::mt19937 random(7);
    Bytes noise(1000000);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    std::string passwd;
    while (passwd.size() < 8000) passwd += "user:x:1000:100::/home/user:/bin/sh\n";
    std::vector<PcbUserRecord> users(10, pcb_user("ANNE"));
    std::memcpy(users[3].data() + 87, "9x1225", 6);  // a damaged record or two leave a board's file one
    std::memcpy(users[7].data() + 224, "?", 1);
    struct Case {
        std::string name;
        Bytes file;
        std::string judged;  // the listing's status line, or the refusal after the file's name
    };
    const std::vector<Case> cases = {
        {"NOISE", noise, "does not look like a PCBoard users file (record 1: "},
        {"TEXT", Bytes(passwd.begin(), passwd.end()),
         "does not look like a PCBoard or a Zerova users file (text lines, not records); say which with --pcboard "
         "or --zerova"},
        {"ZEROS", Bytes(4000, 0), "zeros, no users"},
        {"DAMAGED", joined(users), "PCBoard"},
        {"CONVERTED", converted(users), "Zerova"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.path(c.name);
        testing::write_file(path, c.file);
        const Listing judged = list({"--stats", path});
        if (c.judged == "PCBoard" || c.judged == "Zerova") {
            EXPECT_EQ(judged.status, 0) << c.name << judged.err;
            EXPECT_TRUE(judged.out.starts_with(path + ": " + c.judged + " users file\n")) << judged.out;
        } else if (c.judged.starts_with("zeros")) {
            EXPECT_EQ(judged.out, path + ": " + c.judged + "\n");
        } else {
            EXPECT_EQ(judged.status, 2) << c.name;
            EXPECT_EQ(judged.out, "") << c.name;
            EXPECT_TRUE(judged.err.starts_with("kestovan-list: " + path + " " + c.judged)) << judged.err;
            EXPECT_TRUE(judged.err.ends_with("; say which with --pcboard or --zerova\n")) << judged.err;
        }
        for (const auto& [option, kind] : {std::pair{"--pcboard", "PCBoard"}, std::pair{"--zerova", "Zerova"}}) {
            const Listing named = list({"--stats", option, path});
            EXPECT_NE(named.status, 2) << c.name << " " << option << named.err;
            EXPECT_TRUE(named.out.starts_with(path + ": " + kind + " users file\n")) << c.name << named.out;
        }
    }
    // The random megabyte: each kind's first finding and how many of the records looked at fail.
    const Listing refused = list({dir.path("NOISE")});
    EXPECT_NE(refused.err.find("; 64 of 64 records fail) or a Zerova users file (record 1: "), std::string::npos)
        << refused.err;
}

TEST(ListerKinds, OneByteIsOne) {
    TempDir dir;
    // The file is 401 bytes long. A single byte left over needs "byte" and "is", where more of
    // them take "bytes" and "are".
    Bytes file = joined({pcb_user("ANNE")});
    file.push_back(' ');
    testing::write_file(dir.path("USERS"), file);
    EXPECT_EQ(list({"--pcboard", dir.path("USERS")}).err,
              "kestovan-list: " + dir.path("USERS") + ": 1 byte after record 1 is less than a whole record\n");
}

// Cuts a file to `size` bytes at the first write of the output, while the
// records after the first batches are still to be read.
class CuttingSink final : public ListingSink {
public:
    CuttingSink(std::string path, uint64_t size) : path_(std::move(path)), size_(size) {}
    Status<int> write(std::string_view bytes) override {
        if (!cut_) std::filesystem::resize_file(path_, size_);
        cut_ = true;
        written += bytes.size();
        return {};
    }
    uint64_t written = 0;

private:
    std::string path_;
    uint64_t size_;
    bool cut_ = false;
};

// A file cut between batches is told of in a line, and the run ends 1: what
// was read may mix the file as it was and as it became.
TEST(ListerChanges, AFileCutWhileReadIsToldOfAndEndsOne) {
    TempDir dir;
    const std::string path = dir.path("USERS");
    std::vector<PcbUserRecord> users;
    for (size_t k = 0; k < 20000; ++k) users.push_back(pcb_user("USER " + std::to_string(k)));
    for (size_t k = 0; k < users.size(); k += 2) users[k][87] = 'x';  // a problem in every other record
    const std::string changed = "kestovan-list: " + path +
                                " changed while it was read (its size or time is not what it was when it was "
                                "opened): what was read may mix the file as it was and as it became\n";
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--format=csv"}, {"--format=json"}, {"--check", "--format=csv"}}) {
        testing::write_file(path, joined(users));
        CuttingSink out(path, 10000 * 400);
        std::ostringstream err;
        std::vector<std::string> arguments = mode;
        arguments.push_back(path);
        const int status = run_lister(arguments, out, err, std::nullopt);
        EXPECT_EQ(status, 1) << mode.front() << err.str();
        EXPECT_EQ(err.str(), changed) << mode.front();
    }
}

// The input itself: a regular file cut or written to since it was opened has
// changed; one read as it was has not.
TEST(ListerChanges, AnInputKnowsWhetherItsFileChanged) {
    TempDir dir;
    const std::string path = dir.path("USERS");
    testing::write_file(path, joined(std::vector<PcbUserRecord>(10, pcb_user("ANNE"))));
    Result<UsersInput, std::string> input = UsersInput::open(path);
    ASSERT_TRUE(input.ok());
    while (!input.value().next(400).empty()) {
    }
    EXPECT_FALSE(input.value().changed_since_opened());
    std::filesystem::resize_file(path, 9 * 400);
    EXPECT_TRUE(input.value().changed_since_opened()) << "cut";

    Result<UsersInput, std::string> again = UsersInput::open(path);
    ASSERT_TRUE(again.ok());
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
    EXPECT_TRUE(again.value().changed_since_opened()) << "the same size, written to";

    Result<UsersInput, std::string> device = UsersInput::open("/dev/null");
    ASSERT_TRUE(device.ok());
    EXPECT_FALSE(device.value().changed_since_opened()) << "a device has no size to change";
}

TEST(ListerOutput, AFailedWriteEndsTheRunWithItsReason) {
    TempDir dir;
    testing::write_file(dir.path("USERS"), joined({pcb_user("ANNE"), pcb_user("BOB")}));
    // Table, CSV, check and help each have to notice a failed write, so each is run against both
    // kinds of failure.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {dir.path("USERS")}, {"--format=csv", dir.path("USERS")}, {"--check", dir.path("USERS")}, {"--help"}}) {
        testing::StringSink full(10, ENOSPC);
        std::ostringstream err;
        EXPECT_EQ(run_lister(arguments, full, err, std::nullopt), 2) << arguments[0];
        EXPECT_EQ(err.str(), "kestovan-list: cannot write the output: No space left on device\n");

        // EPIPE means that the reader closed its end, as happens when a pager is left early. The
        // status is still 2, but no complaint is printed.
        testing::StringSink gone(10, EPIPE);
        std::ostringstream quiet;
        EXPECT_EQ(run_lister(arguments, gone, quiet, std::nullopt), 2) << arguments[0];
        EXPECT_EQ(quiet.str(), "") << "a reader that went away is told nothing";
    }
}

}  // namespace
}  // namespace kestovan::testing
