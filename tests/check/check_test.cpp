// --check on whole runs: clean files, each fault with its record, field and
// offset, shared handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// Ten awkward users and fifty records of random bytes make the sixty that the summary counts. The
// noise is checked only after conversion: whatever the source held, the converter's output must
// pass. The PCBoard file at the end holds the ten awkward users alone.
TEST(ListerCheck, FilesTheConverterWritesAreClean) {
    std::vector<PcbUserRecord> sources = awkward_users();
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 50; ++i) {
        PcbUserRecord noise;
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        sources.push_back(noise);
    }
    TempDir dir;
    // Each option set overwrites the same file, so every run sees the output of one set only.
    for (const ConversionOptions& options : testing::varied_option_sets()) {
        testing::write_file(dir.path("USERS.DAT"), converted(sources, options));
        const Listing run = list({"--check", dir.path("USERS.DAT")});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, dir.path("USERS.DAT") + ": no problems in 60 Zerova records\n");
    }
    testing::write_file(dir.path("USERS"), joined(awkward_users()));
    EXPECT_EQ(list({"--check", dir.path("USERS")}).out, dir.path("USERS") + ": no problems in 10 PCBoard records\n");
}

// Every last date that is no day of the calendar is named with its record;
// blank and zeros are users who never called, and any year is a year.
TEST(ListerCheck, EachImpossibleLastDateIsNamedWithItsRecord) {
    // Each date stands beside the place of its fault within the record, or an empty string where
    // no fault is expected. The field starts at byte 87, so its month is at 89 and its day at 91.
    // 000229 passes because 2000 was a leap year, and 680229 would be a leap day in 1968 and 2068
    // alike.
    const std::vector<std::pair<std::string, std::string>> dates = {
        {"991332", "at byte 89"},  // month 13
        {"990132", "at byte 91"},  // day 32
        {"990230", "at byte 91"},  // February 30
        {"991200", "at byte 91"},  // day 00
        {"990015", "at byte 89"},  // month 00
        {"010229", "at byte 91"},  // 2001 is no leap year
        {"680229", ""},           {"690101", ""}, {"790630", ""}, {"800101", ""},
        {"991231", ""},           {"000229", ""}, {"000000", ""}, {"      ", ""},
    };
    std::vector<PcbUserRecord> users;
    for (const auto& [date, at] : dates) {
        users.push_back(pcb_user("USER " + std::to_string(users.size() + 1)));
        // Writes the six characters over the sample's own date and leaves the rest of the record
        // alone.
        std::memcpy(users.back().data() + 87, date.data(), 6);
    }
    TempDir dir;
    testing::write_file(dir.path("USERS"), joined(users));
    const Listing run = list({"--check", dir.path("USERS")});
    EXPECT_EQ(run.status, 1);
    std::string expected;
    // Builds the report in file order, as the check is expected to print it. "at byte " is eight
    // characters long, so substr(8) leaves the number: the third date, 990230, is at 2 * 400 + 91
    // = 891.
    for (size_t k = 0; k < dates.size(); ++k) {
        const auto& [date, at] = dates[k];
        if (at.empty()) continue;
        // Each record's own offset: the byte of the month or of the day.
        const size_t byte = k * 400 + std::stoul(at.substr(8));
        expected += dir.path("USERS") + ": record " + std::to_string(k + 1) + ", last_date_on at byte " +
                    std::to_string(byte) + ": '" + date +
                    "', expected a day of the calendar (YYMMDD), 000000 or blank\n";
    }
    // Six of the fourteen dates are faulty, one to a record, so problems and records agree.
    EXPECT_EQ(run.out, expected + dir.path("USERS") + ": 6 problems in 6 of 14 PCBoard records\n");
}

// One byte to overwrite in a file of three users, and the line the check must print for it.
// `zerova` picks the format, and with it whether records are 1000 or 400 bytes apart.
struct FileFault {
    const char* what;
    bool zerova;
    size_t offset;  // in the file
    uint8_t byte;
    std::string line;  // after "FILE: "
};

// The offset reported is not always that of the byte changed. The downloads fault sets byte 914,
// the high byte of a little-endian number that starts at 913: with the low byte a space, 0x20, it
// reads 0xFF20, which is -224. A letter in a date is reported at the letter itself.
TEST(ListerCheck, EachFaultIsShownWithItsRecordFieldAndByteOffset) {
    const std::vector<FileFault> faults = {
        {"NUL in record 2's name", false, 400 + 3, 0,
         "record 2, name at byte 403: a NUL byte, expected text padded with spaces, no NUL bytes"},
        {"NUL in record 1's city", false, 25 + 20, 0,
         "record 1, location at byte 45: a NUL byte, expected text padded with spaces, no NUL bytes"},
        {"NUL in record 2's first phone", false, 400 + 70, 0,
         "record 2, phone_1 at byte 470: a NUL byte, expected text padded with spaces, no NUL bytes"},
        {"record 2's delete flag", true, 1000 + 402, 2, "record 2, deleted at byte 1402: 2, expected 0 or 1"},
        {"record 1's ratio type", true, 213, 9, "record 1, ratio_type at byte 213: 9, expected 1..4"},
        {"a letter in record 3's date", false, 800 + 90, 'x',
         "record 3, last_date_on at byte 890: '961x25', expected six digits or blank"},
        {"record 1's delete flag", false, 224, '?', "record 1, deleted at byte 224: '?', expected Y, N or blank"},
        {"record 3's downloads", false, 800 + 114, 0xFF, "record 3, downloads at byte 913: -224, expected 0 or more"},
        {"a reserved byte of record 2", true, 1000 + 211, 1, "record 2, reserved at byte 1211: 0x01, expected zero"},
        {"record 3's handle length", true, 2000, 200, "record 3, handle at byte 2000: length 200, expected at most 30"},
        {"record 1's EALL permission", true, 535, 7,
         "record 1, permissions at byte 535: permission 50 is 7, expected 0 or 1"},
        {"a byte after record 2's signature", true, 1000 + 485, 'z',
         "record 2, signature at byte 1485: byte 0x7A after the text, expected zeros after the text"},
    };
    // Three records let the faults fall in the first, the middle and the last, so an offset that
    // left out the record's start would show.
    const std::vector<PcbUserRecord> users = {pcb_user("ANNE"), pcb_user("BOB"), pcb_user("CARL")};
    TempDir dir;
    const std::string path = dir.path("FILE");
    for (const FileFault& fault : faults) {
        // The file is built afresh for each fault, so exactly one byte is wrong at a time and the
        // summary must say 1 problem.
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

// Thirty broken dates and the tail are 31 problems, and the one handle that all the users share is
// a further finding, 32 in all. Twenty are shown, which leaves the 12 that the summary says are
// not.
TEST(ListerCheck, AtMostAScreenfulOfProblemsThenTheCount) {
    std::vector<PcbUserRecord> users(40, pcb_user("ANNE"));
    for (size_t k = 0; k < 30; ++k) users[k][87] = 'x';
    TempDir dir;
    Bytes file = joined(users);
    // Ten bytes past the last whole record make the short tail.
    file.resize(file.size() + 10, ' ');
    testing::write_file(dir.path("USERS"), file);
    const Listing run = list({"--check", "--pcboard", dir.path("USERS")});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = lines_of(run.out);
    // Twenty findings and the summary line.
    ASSERT_EQ(lines.size(), 21u);
    // The twentieth line is still a date: record 20 starts at 19 * 400 = 7600, and its field is 87
    // bytes on.
    EXPECT_EQ(lines[19],
              dir.path("USERS") + ": record 20, last_date_on at byte 7687: 'x61225', expected six digits or blank");
    EXPECT_EQ(lines[20],
              dir.path("USERS") +
                  ": 31 problems in 30 of 40 PCBoard records and a short tail of 10 bytes and 1 handle "
                  "held by more than one user once converted (12 not shown; --format=csv or json gives every "
                  "one)");
}

// A converted record is 1000 bytes, so a file of 1001 ends in a tail of one. The tail counts as a
// problem but belongs to no record, hence "1 problem in 0 of 1".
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

// The same faulty file gives 1 alone and 2 beside a path that does not exist, so the higher status
// must win whatever the check found.
TEST(ListerCheck, UsageErrorsOutweighProblems) {
    TempDir dir;
    Bytes file = joined({pcb_user("ANNE")});
    file[87] = 'x';
    testing::write_file(dir.path("BAD"), file);
    EXPECT_EQ(list({"--check", "--pcboard", dir.path("BAD")}).status, 1);
    EXPECT_EQ(list({"--check", "--pcboard", dir.path("BAD"), dir.path("MISSING")}).status, 2);
}

// Conversion makes one space of several and folds letters to capitals, so two pairs of names meet
// as one handle each. No record has a fault, yet the status is 1. The handles come in the order of
// their first records, and in a file already converted the text does not say "once converted".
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

// A board where thirty handles are each held by two users, one date is no
// date and a short tail ends the file: CSV and JSON give every finding whole,
// a row for each shared handle with its first record and the others beside
// it; the text stops at twenty lines and says how to get the rest.
TEST(ListerCheck, CsvAndJsonGiveEveryFindingOfABoardWithManySharedHandles) {
    std::vector<PcbUserRecord> users;
    // User k and user k + 30 get the same name, so each of the thirty handles is held exactly
    // twice.
    for (size_t k = 0; k < 60; ++k) users.push_back(pcb_user("USER " + std::to_string(k % 30)));
    // Month 13 in record 5: the field starts at 4 * 400 + 87 = 1687, and the month, two bytes on,
    // is at 1689.
    std::memcpy(users[4].data() + 87, "991332", 6);
    Bytes file = joined(users);
    file.resize(file.size() + 10, ' ');
    TempDir dir;
    const std::string path = dir.path("USERS");
    testing::write_file(path, file);

    // Findings about records come first, then the tail, then the shared handles. The tail starts
    // at 60 * 400 = 24000 and carries the number of the last whole record. The expected date text
    // is quoted because it holds a comma.
    std::string csv = "file,record,field,byte,found,expected,handle,other_records\r\n" + path +
                      ",5,last_date_on,1689,'991332',\"a day of the calendar (YYMMDD), 000000 or blank\",USER 4,\r\n" +
                      path + ",60,tail,24000,10 bytes,a whole record,,\r\n";
    // The same findings in the same order, one object on a line; a finding without other records
    // has an empty array, where CSV has an empty field.
    std::string json = R"({"file":")" + path +
                       R"(","record":5,"field":"last_date_on","byte":1689,"found":"'991332'","expected":"a day of )"
                       R"(the calendar (YYMMDD), 000000 or blank","handle":"USER 4","other_records":[]})"
                       "\n"
                       R"({"file":")" +
                       path +
                       R"(","record":60,"field":"tail","byte":24000,"found":"10 bytes","expected":"a whole record",)"
                       R"("handle":"","other_records":[]})"
                       "\n";
    // For k = 4 the row names record 5 at byte 1600, with record 35 as the other holder.
    for (size_t k = 0; k < 30; ++k) {
        const std::string handle = "USER " + std::to_string(k);
        for (const auto& [record, other] : {std::pair{k + 1, k + 31}}) {
            const std::string byte = std::to_string((record - 1) * 400);
            csv += path + "," + std::to_string(record) + ",name," + byte + ",'" + handle +
                   "',a handle no other user holds once converted," + handle + "," + std::to_string(other) + "\r\n";
            json += R"({"file":")" + path + R"(","record":)" + std::to_string(record) + R"(,"field":"name","byte":)" +
                    byte + R"(,"found":"')" + handle +
                    R"('","expected":"a handle no other user holds once converted","handle":")" + handle +
                    R"(","other_records":[)" + std::to_string(other) + "]}\n";
        }
    }
    const Listing as_csv = list({"--check", "--format=csv", path});
    EXPECT_EQ(as_csv.status, 1);
    EXPECT_EQ(as_csv.out, csv);
    EXPECT_EQ(as_csv.err, "");
    const Listing as_json = list({"--check", "--format=json", path});
    EXPECT_EQ(as_json.status, 1);
    EXPECT_EQ(as_json.out, json);

    // The broken date, the tail and thirty handles are 32 findings; twenty lines and the summary
    // leave 12 unshown. The tail is the second problem but adds no record, so the text says "in 1
    // of 60".
    const Listing as_text = list({"--check", path});
    EXPECT_EQ(lines_of(as_text.out).size(), 21u);
    EXPECT_TRUE(as_text.out.ends_with(path +
                                      ": 2 problems in 1 of 60 PCBoard records and a short tail of 10 bytes and 30 "
                                      "handles held by more than one user once converted (12 not shown; "
                                      "--format=csv or json gives every one)\n"))
        << as_text.out;
}

// A clean file gives CSV its header alone, and JSON nothing.
TEST(ListerCheck, ACleanFileGivesNoRows) {
    // The second file has no bytes at all and still counts as clean. Two files share a single CSV
    // header.
    TempDir dir;
    testing::write_file(dir.path("USERS"), joined({pcb_user("ANNE"), pcb_user("BOB")}));
    testing::write_file(dir.path("EMPTY"), {});
    const Listing csv = list({"--check", "--format=csv", dir.path("USERS"), dir.path("EMPTY")});
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out, "file,record,field,byte,found,expected,handle,other_records\r\n");
    const Listing json = list({"--check", "--format=json", dir.path("USERS"), dir.path("EMPTY")});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "");
}

// PCBoard told these users apart by the spaces in their names; the converter's
// word rule makes one handle of them, which the check says before converting.
TEST(ListerCheck, NamesThatBecomeOneHandleAreNamedBeforeConverting) {
    // These are the names of the test on converted files, written here as PCBoard records, so the
    // text must add "once converted" to the handles.
    TempDir dir;
    const std::string file = dir.path("USERS");
    std::vector<PcbUserRecord> users = {pcb_user("MAX    HACKER"), pcb_user("ANNE"), pcb_user("MAX   HACKER"),
                                        pcb_user("anne"), pcb_user("BOB")};
    // Breaks the first digit of record 5's date, at 4 * 400 + 87 = 1687, so the summary must join
    // a problem and shared handles in one sentence.
    users[4][87] = 'x';
    testing::write_file(file, joined(users));
    const Listing run = list({"--check", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, file + ": record 5, last_date_on at byte 1687: 'x61225', expected six digits or blank\n" + file +
                           ": handle 'MAX HACKER' is held by 2 users once converted: records 1 and 3\n" + file +
                           ": handle 'ANNE' is held by 2 users once converted: records 2 and 4\n" + file +
                           ": 1 problem in 1 of 5 PCBoard records and 2 handles held by more than one user once "
                           "converted\n");
    // Restores the digit, which leaves shared handles as the only findings; the summary then drops
    // the count of problems and takes its shorter form. Only the end of the output is compared,
    // since the handle lines were matched above.
    users[4][87] = '9';
    testing::write_file(file, joined(users));
    EXPECT_TRUE(
        list({"--check", file})
            .out.ends_with(file + ": 2 handles held by more than one user once converted, in 5 PCBoard records\n"));
}

}  // namespace
}  // namespace kestovan::testing
