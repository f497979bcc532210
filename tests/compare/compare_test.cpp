// --compare on whole runs: a true conversion matches, and each way a converted
// file can differ from its source is found and named.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>

#include <unistd.h>

#include "listing/field_catalogue.h"
#include "support/lister_run.h"
#include "support/option_sets.h"

namespace kestovan {
namespace {

using testing::Bytes;
using testing::converted;
using testing::joined;
using testing::list;
using testing::Listing;
using testing::pcb_user;
using testing::TempDir;

// Users with every source field set, awkward names and records of noise: a
// file named for its kind (--pcboard), as no board's file looks.
std::vector<PcbUserRecord> varied_users() {
    // Five fixed users and the 40 noise records below make 45, the number the tests expect in "all
    // 45 users match" and in ranges such as 1 to 45 and 3 to 47. Adding a user here means changing
    // those texts.
    std::vector<PcbUserRecord> users = {pcb_user("ANNE"), pcb_user("  TWO LEADING"), pcb_user("MAX    HACKER"),
                                        pcb_user("ABCDEFGHIJKLMNOPQRSTUVWXY"), pcb_user(" ")};
    users[0][107] = 110;
    users[0][108] = 0xFF;
    users[0][111] = 0xFF;
    users[0][112] = 0xFF;
    users[1][224] = 'y';
    // Offset 74 holds the second phone number. Making it differ from the first lets the answer
    // about which phone to use show in the converted record.
    std::memcpy(users[2].data() + 74, "555-0199", 8);
    // The seed is fixed, and the standard defines the sequence of mt19937, so the noise is the
    // same on each run and a failure can be repeated.
    std::mt19937 random(11);
    for (int i = 0; i < 40; ++i) {
        PcbUserRecord noise;
        // The low byte of each number drawn is kept, so any value from 0 to 255 can stand in any
        // field, length and control bytes included.
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        users.push_back(noise);
    }
    return users;
}

// Gives each test its own temporary directory and two file names in it. The exit statuses checked
// throughout are 0 for a full match, 1 for findings or nothing to compare, and 2 for a request
// that was refused.
class Compare : public ::testing::Test {
protected:
    // Writes both files anew and runs the lister with --compare first, then the given options,
    // then the PCBoard path before the Zerova path. The files stay behind after the run, and some
    // tests call list directly on what the last call wrote.
    Listing compare(const Bytes& source, const Bytes& target, std::vector<std::string> options = {}) {
        testing::write_file(pcboard, source);
        testing::write_file(zerova, target);
        // The options came by value, so they can be extended here without touching the caller's
        // list.
        options.insert(options.begin(), "--compare");
        options.push_back(pcboard);
        options.push_back(zerova);
        return list(options);
    }

    // The directory must be declared before the two paths: members are initialised in the order of
    // declaration, and both paths are made from it.
    TempDir dir;
    const std::string pcboard = dir.path("USERS");
    const std::string zerova = dir.path("USERS.DAT");
};

// The comparison is not told which answers were used, so it has to work them out from the
// converted records. Each option set must therefore match without any option naming it.
TEST_F(Compare, ATrueConversionMatchesWhateverTheAnswers) {
    const std::vector<PcbUserRecord> users = varied_users();
    for (const ConversionOptions& options : testing::varied_option_sets()) {
        const Listing run = compare(joined(users), converted(users, options), {"--pcboard"});
        EXPECT_EQ(run.status, 0) << run.out;
        // The ending is compared in full, so a run that left out a user or started at another
        // record fails although its status is 0.
        EXPECT_TRUE(run.out.ends_with(zerova + ": all 45 users match " + pcboard + " (records 1 to 45)\n")) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // The default answers are written out word for word, which pins the order and wording of the
    // summary line. The permissions listed begin with the real name: by default the handle may not
    // be changed.
    const Listing defaults = compare(joined(users), converted(users), {"--pcboard"});
    EXPECT_NE(defaults.out.find(": every converted user: real name from handle, netmail name from handle, phone 1, "
                                "ACP from security level, ratio type BYTES, ratio 3, bytes avail 100000000, "
                                "time a day 3600, menu set 1, protocol 1, may change real name, netmail name, "
                                "location, phone number, password, screen length, CPU type, menu set, protocol, "
                                "EALL no\n"),
              std::string::npos)
        << defaults.out;
}

// The start is found by counting back from the end: 47 records less 45 source users leaves 2, so
// the comparison begins at record 3. Giving --start=3 must lead to the same result.
TEST_F(Compare, AnAppendOntoOldUsersIsComparedFromItsFirstNewRecord) {
    const std::vector<PcbUserRecord> old_users = {pcb_user("OLD ONE"), pcb_user("OLD TWO")};
    const std::vector<PcbUserRecord> users = varied_users();
    Bytes appended = converted(old_users, testing::varied_option_sets()[1]);
    const Bytes fresh = converted(users);
    // An append is modelled by joining two conversions, the old users in front and the new ones
    // behind.
    appended.insert(appended.end(), fresh.begin(), fresh.end());
    // The first element names its type so that the braced lists after it are taken as string
    // vectors as well. The last two show --start with its value joined and as the next argument.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--pcboard"}, {"--pcboard", "--start=3"}, {"--pcboard", "--start", "3"}}) {
        const Listing run = compare(joined(users), appended, options);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(run.out.ends_with("all 45 users match " + pcboard + " (records 3 to 47)\n")) << run.out;
        const bool told = run.out.starts_with(zerova +
                                              ": records 1 to 2 are taken as users there before the "
                                              "conversion; --start=1 compares from the first\n");
        // The list with one option is the one without --start. Only there must the output tell
        // that records were skipped, since in the others the user chose the record.
        EXPECT_EQ(told, options.size() == 1) << "said only when the records were skipped unasked:\n" << run.out;
    }
    // Starting at record 1 pairs ANNE with OLD ONE. The 45 users then reach record 45, so the two
    // remaining records are reported from 46 on.
    const Listing from_the_start = compare(joined(users), appended, {"--pcboard", "--start=1"});
    EXPECT_EQ(from_the_start.status, 1);
    EXPECT_NE(from_the_start.out.find(zerova +
                                      ": record 1, user 1 'OLD ONE': handle 'OLD ONE', the source gives 'ANNE'"),
              std::string::npos)
        << from_the_start.out;
    EXPECT_NE(from_the_start.out.find(zerova + ": 2 records after the last converted user, from record 46\n"),
              std::string::npos);
}

// One byte to overwrite and the finding it must cause. The text starts with the ": " that follows
// the file name, as the test puts the path in front of it.
struct ChangedByte {
    size_t offset;  // in record 2 of three
    uint8_t byte;
    std::string named;  // a line, or the start of one, that names it
};

// Goes through the converted record field by field, changing one byte at a time, to show that no
// such change passes unseen and that the finding names the right field, record and user.
TEST_F(Compare, EachChangedFieldIsFoundAndNamed) {
    const std::string user = ": record 2, user 2 'BOB': ";
    // A field copied from the source, or with a fixed value, gives a finding under the user's
    // name. A field set by an answer gives a ": but" line, as one user differs from the rest.
    // Numbers follow from the single byte: 8224 is 0x2020, so a low byte of 9 makes 0x2009, or
    // 8201, and 3600 is 0x0E10, so clearing its high byte leaves 16. The first row spells out its
    // heading because the change alters the handle shown there.
    const std::vector<ChangedByte> changes = {
        {1, 'X', ": record 2, user 2 'XOB': handle 'XOB', the source gives 'BOB'"},
        {32, 'X', user + "location 'XPRINGFIELD, IL', the source gives 'SPRINGFIELD, IL'"},
        {63, 'X', user + "real_name 'XOB', the source gives 'BOB' or ''"},
        {94, 'X', user + "netmail_name 'XOB', the source gives 'BOB' or ''"},
        {124, 0, user + "password '', the source gives ' '"},
        {141, 'X', user + "phone 'X55-0100', the source gives '555-0100' or ' '"},
        {172, 'X', user + "cpu_type 'XENTIUM 98455', expected 'PENTIUM 98455'"},
        {203, 'X', ": but ACP 'X2' for 1 user: record 2"},
        {206, 9, user + "last_conference 8201, the source gives 8224"},
        {210, 7, user + "screen_length 7, the source gives 32"},
        {212, 119, ": but ratio 119 for 1 user: record 2"},
        {213, 2, ": but ratio type FILES for 1 user: record 2"},
        {214, 9, user + "security_level 9, the source gives 32"},
        {215, 0, user + "times_on 8192, the source gives 8224"},
        {227, 0, user + "uploads 8192, the source gives 8224"},
        {231, 0, user + "downloads 8192, the source gives 8224"},
        {242, 0x40, user + "upload_bytes 2, the source gives 0"},
        {250, 0x40, user + "download_bytes 2, the source gives 0"},
        {255, 1, ": but bytes avail 100000001 for 1 user: record 2"},
        {324, '3', user + "last_date_on '32/25/96', the source gives '12/25/96'"},
        {333, '0', user + "last_time_on '03:59:00', the source gives '23:59:00'"},
        {342, '1', user + "date_2 '10/00/00', expected '00/00/00'"},
        {351, '1', user + "time_2 '10:00:00', expected '00:00:00'"},
        {360, '1', user + "date_3 '12/14/96', expected '02/14/96'"},
        {369, 0, ": but time a day 16 for 1 user: record 2"},
        {373, 0, user + "time_a_day_2 16, expected 3600"},
        {376, 5, user + "elapsed_time 8197, the source gives 8224"},
        {400, 9, ": but menu set 9 for 1 user: record 2"},
        {401, 9, ": but protocol 9 for 1 user: record 2"},
        {402, 1, user + "deleted 1, the source gives 0"},
        {415, 'X', user + "signature 'Sent by: XOB', the source gives 'Sent by: BOB'"},
        {486, 1,
         ": but may change handle, real name, netmail name, location, phone number, password, screen length, "
         "CPU type, menu set, protocol for 1 user: record 2"},
        {535, 1, ": but EALL yes for 1 user: record 2"},
        {500, 0, user + "permissions permission 15 0, expected permission 15 1"},
        // A length byte beyond its field: the text cut to the field would read as expected.
        {323, 9, user + "last_date_on length 9, the source gives length 8"},
        {332, 0x88, user + "last_time_on length 136, the source gives length 8"},
        {341, 9, user + "date_2 length 9, expected length 8"},
        {62, 31, user + "real_name length 31, the source gives length 3 or length 0"},
        {140, 200, user + "phone length 200, the source gives length 8 or length 1"},
        {202, 4, user + "acp_name length 4, expected length 0 to 3"},
        {405, 81, user + "signature length 81, the source gives length 12"},
        // Flags of the answers that are neither 0 nor 1, which a yes or no would pass.
        {487, 0x81, user + "permissions permission 2 129, expected permission 2 0 or 1"},
        {535, 2, user + "permissions permission 50 2, expected permission 50 0 or 1"},
    };
    // Three users are the fewest that work here: when BOB's answer is changed, ANNE and CARL still
    // outvote him, and his record is the exception.
    const std::vector<PcbUserRecord> users = {pcb_user("ANNE"), pcb_user("BOB"), pcb_user("CARL")};
    for (const ChangedByte& change : changes) {
        // Converted afresh for each row, so that changes do not add up.
        Bytes target = converted(users);
        // Writing the value already there would change nothing, and the row would then fail for a
        // misleading reason.
        ASSERT_NE(target[1000 + change.offset], change.byte) << change.named;
        // Records are 1000 bytes long, so index 1000 is where record 2 begins.
        target[1000 + change.offset] = change.byte;
        const Listing run = compare(joined(users), target);
        EXPECT_EQ(run.status, 1) << change.named;
        EXPECT_NE(run.out.find(zerova + change.named), std::string::npos) << change.named << "\n" << run.out;
        // The comma matters: it matches the heading of a finding, "record 1, user 1", but not the
        // range "records 1 to 3" in the closing line.
        EXPECT_EQ(run.out.find("record 1,"), std::string::npos) << "only the changed user";
        EXPECT_EQ(run.out.find("record 3,"), std::string::npos) << "only the changed user";
    }
}

TEST_F(Compare, MissingUsersExtraRecordsAndATornTailAreFindings) {
    const std::vector<PcbUserRecord> users = {pcb_user("ANNE"), pcb_user("BOB"), pcb_user("CARL")};
    Bytes short_of_one = converted(users);
    // 2000 bytes keep two whole records, so the third user, CARL, has none. The closing line then
    // counts one finding among the 2 users that could be compared.
    short_of_one.resize(2000);
    const Listing missing = compare(joined(users), short_of_one);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find(zerova + ": 1 user of " + pcboard + " has no converted record, from user 3 'CARL'\n"),
              std::string::npos)
        << missing.out;
    EXPECT_TRUE(
        missing.out.ends_with(zerova + ": 1 finding in 2 users compared with " + pcboard + " (records 1 to 2)\n"))
        << missing.out;

    Bytes torn = converted(users);
    // 2500 bytes are two whole records and half of the third. The 500 bytes left are reported by
    // their size and not read as a user.
    torn.resize(2500);
    const Listing tail = compare(joined(users), torn);
    EXPECT_EQ(tail.status, 1);
    EXPECT_NE(tail.out.find(zerova + ": 500 bytes after record 2, less than a whole record\n"), std::string::npos)
        << tail.out;
}

// The text with every `from` made `to`.
std::string renamed(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again without end. The searched text must not be empty, as an empty one
    // is found everywhere.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A pipe's bytes, written on a thread of their own while the pipe is read.
class Pipe {
public:
    // A pipe holds only a limited amount, so writing a long file from the thread that is to read
    // it would block for good. The writer thread takes its own copy of the bytes and closes the
    // write end when done, which is what gives the reader its end of file.
    explicit Pipe(Bytes bytes) {
        // ADD_FAILURE is used because the fatal assertions of GoogleTest return from the function,
        // which a constructor does not allow.
        if (::pipe(ends_) != 0) ADD_FAILURE() << "no pipe";
        writer_ = std::thread([this, bytes = std::move(bytes)] {
            for (size_t done = 0; done < bytes.size();) {
                // One write may take only part of what it is given, so the loop carries on from
                // the bytes already written.
                const ssize_t written = ::write(ends_[1], bytes.data() + done, bytes.size() - done);
                if (written <= 0) break;
                done += static_cast<size_t>(written);
            }
            ::close(ends_[1]);
        });
    }
    // The read end is closed before the join. If the reader stopped early, the writer may still be
    // blocked on a full pipe; closing this end releases it, while joining first could wait
    // forever.
    ~Pipe() {
        ::close(ends_[0]);
        writer_.join();
    }
    // Names the read end as a path the lister can open. It is valid only while this object lives,
    // and the bytes can be read once.
    [[nodiscard]] std::string path() const { return "/dev/fd/" + std::to_string(ends_[0]); }

private:
    int ends_[2] = {-1, -1};
    std::thread writer_;
};

// A pipe has no size to ask for beforehand, yet the start of the converted users depends on the
// number of records. Both an appended file, which starts at record 3, and a plain one must give
// the same result as on disk.
TEST_F(Compare, AZerovaFileOnAPipeIsPairedAsTheFileItself) {
    const std::vector<PcbUserRecord> users = varied_users();
    Bytes appended = converted({pcb_user("OLD ONE"), pcb_user("OLD TWO")});
    const Bytes fresh = converted(users);
    appended.insert(appended.end(), fresh.begin(), fresh.end());
    for (const Bytes& target : {appended, fresh}) {
        const Listing file = compare(joined(users), target, {"--pcboard"});
        // A new pipe for each target, since the run below uses up its bytes.
        const Pipe pipe(target);
        const Listing piped = list({"--compare", "--pcboard", pcboard, pipe.path()});
        EXPECT_EQ(piped.status, file.status) << piped.out << piped.err;
        // The outputs may differ only in the name of the file, so the pipe's path is exchanged for
        // the real one before comparing.
        EXPECT_EQ(renamed(piped.out, pipe.path(), zerova), file.out);
    }
    // Now the source is on the pipe. The Zerova file is the one the last turn of the loop wrote,
    // the plain conversion of the same users. The lambda keeps the pipe alive until the run is
    // over and then ends it.
    const Listing source_piped = [&] {
        const Pipe pipe(joined(users));
        return list({"--compare", "--pcboard", pipe.path(), zerova});
    }();
    EXPECT_EQ(source_piped.status, 0) << source_piped.out << source_piped.err;
    EXPECT_NE(source_piped.out.find("all 45 users match"), std::string::npos) << source_piped.out;
}

// A pipe too long to hold is not guessed at: its end would tell where the converted users start.
TEST_F(Compare, APipeTooLongToHoldIsRefusedUnlessTheStartIsGiven) {
    const std::vector<PcbUserRecord> users = {pcb_user("ANNE")};
    // 32769 old records of 1000 bytes are already 32769000 bytes, just over the 32768000 named in
    // the message.
    Bytes many = converted(std::vector<PcbUserRecord>(32769, pcb_user("OLD")));
    const Bytes fresh = converted(users);
    many.insert(many.end(), fresh.begin(), fresh.end());
    testing::write_file(pcboard, joined(users));
    const Pipe pipe(many);
    const Listing refused = list({"--compare", pcboard, pipe.path()});
    EXPECT_EQ(refused.status, 2);
    // Nothing may be printed as a result before the refusal, or a reader of the output could take
    // it for a comparison.
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "kestovan-list: " + pipe.path() +
                               " is a pipe of more than 32768000 bytes: where the converted users start is told by "
                               "its end; give it as a file, or --start\n");
    // The first pipe has been read from and cannot be rewound, so the second run needs its own.
    const Pipe again(many);
    // The one new user follows 32769 old ones, hence record 32770. With the start given, the end
    // of the pipe need not be known in advance, and the length is no obstacle.
    const Listing started = list({"--compare", "--start=32770", pcboard, again.path()});
    EXPECT_EQ(started.status, 0) << started.out << started.err;
}

TEST_F(Compare, FilesGivenTheWrongWayRoundAreRefused) {
    const std::vector<PcbUserRecord> users = {pcb_user("ANNE"), pcb_user("BOB")};
    testing::write_file(pcboard, joined(users));
    testing::write_file(zerova, converted(users));
    // Called directly, because the compare helper puts the PCBoard path first in each call.
    const Listing run = list({"--compare", zerova, pcboard});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kestovan-list: " + zerova +
                           " is a Zerova users file: --compare takes the PCBoard file first (--pcboard reads it as "
                           "PCBoard all the same)\n");
}

// A Zerova file damaged enough to pass for PCBoard records is compared when named.
TEST_F(Compare, EachFileCanBeTakenForItsKindWhateverItLooksLike) {
    const std::vector<PcbUserRecord> users = {pcb_user("ANNE"), pcb_user("BOB")};
    Bytes damaged = converted(users);
    // The first byte of a record is the length of the handle, so this makes both records claim 200
    // characters.
    damaged[0] = damaged[1000] = 200;  // handles longer than their field
    // The same 2000 bytes are judged as both kinds, which explains the two counts in the message:
    // 5 records of 400 bytes for PCBoard and 2 of 1000 for Zerova.
    const Listing refused = compare(joined(users), damaged);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "kestovan-list: " + zerova +
                               " does not look like a PCBoard users file (record 1: NUL byte in name; 5 of 5 records "
                               "fail) or a Zerova users file (record 1: handle length 200; 2 of 2 records fail); "
                               "--zerova reads it as Zerova all the same\n");
    // Each file is sound here but stands in the other's place, and the message about the order is
    // expected rather than the one about an unknown kind.
    const Listing swapped = compare(converted(users), joined(users));
    EXPECT_EQ(swapped.status, 2);
    EXPECT_EQ(swapped.err, "kestovan-list: " + pcboard +
                               " is a Zerova users file: --compare takes the PCBoard file first (--pcboard reads it "
                               "as PCBoard all the same)\n");
    // With --zerova the look of the file no longer stops the run. The damage now comes out as a
    // finding, length 200 against the 4 letters of ANNE, with status 1 instead of 2.
    const Listing named = compare(joined(users), damaged, {"--zerova"});
    EXPECT_EQ(named.status, 1) << named.err;
    EXPECT_NE(named.out.find("': handle length 200, the source gives length 4\n"), std::string::npos) << named.out;
    // Naming both kinds at once is allowed and does no harm to files that are what they are said
    // to be.
    const Listing both = compare(joined(users), converted(users), {"--pcboard", "--zerova"});
    EXPECT_EQ(both.status, 0) << both.err;
}

// Zeros are no users to a listing, and an empty file none either; neither
// passes for a source whose users all match.
TEST_F(Compare, ASourceWithoutUsersIsSaidToHoldNone) {
    const Bytes target = converted({pcb_user("ANNE"), pcb_user("BOB")});
    // 40 records of 400 zero bytes make the 16000 in the message. Such a source is refused with
    // status 2, whereas the empty one below is compared and ends with status 1.
    const Listing zeros = compare(Bytes(40 * 400, 0), target);
    EXPECT_EQ(zeros.status, 2);
    EXPECT_EQ(zeros.err, "kestovan-list: " + pcboard +
                             " starts with 16000 zero bytes, not the PCBoard users --compare takes first\n");
    // With no source users, both target records count as earlier ones, so the skipping is reported
    // before the line about the missing users.
    const Listing empty = compare({}, target);
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, zerova +
                             ": records 1 to 2 are taken as users there before the conversion; --start=1 "
                             "compares from the first\n" +
                             zerova + ": " + pcboard + " holds no users to compare\n");
    // Nothing on either side: nothing proved.
    const Listing neither = compare({}, {});
    EXPECT_EQ(neither.status, 1);
    EXPECT_EQ(neither.out, zerova + ": " + pcboard + " holds no users to compare\n");
    // JSON has no closing sentence, so the same result is given as a finding of its own. It
    // belongs to no user, and record and user are therefore 0 and the handle empty.
    const Listing json = compare({}, {}, {"--format=json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, R"({"record":0,"user":0,"handle":"","field":"users","found":"0","expected":"1 or more",)"
                        R"("against":"count"})"
                        "\n");
}

// Users are paired by position and not looked up by name, so a swap of two is reported at both
// places.
TEST_F(Compare, UsersInAnotherOrderAreEachNamed) {
    const std::vector<PcbUserRecord> users = {pcb_user("ANNE"), pcb_user("BOB"), pcb_user("CARL")};
    const Listing run = compare(joined(users), converted({users[1], users[0], users[2]}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(zerova + ": record 1, user 1 'BOB': handle 'BOB', the source gives 'ANNE'\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(zerova + ": record 2, user 2 'ANNE': handle 'ANNE', the source gives 'BOB'\n"),
              std::string::npos);
}

TEST_F(Compare, UsersConvertedWithOtherAnswersAreSetApart) {
    const std::vector<PcbUserRecord> users = {pcb_user("A"), pcb_user("B"), pcb_user("C"), pcb_user("D"),
                                              pcb_user("E")};
    ConversionOptions others;
    others.ratio = 7;
    others.use_first_phone = false;
    // Two users get the other answers and three the default ones. The three are the majority, so
    // their answers are given as every converted user's.
    Bytes target = converted({users[0], users[1]}, others);
    const Bytes rest = converted({users[2], users[3], users[4]});
    target.insert(target.end(), rest.begin(), rest.end());
    const Listing run = compare(joined(users), target);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(": every converted user: real name from handle, netmail name from handle, phone 1, "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(zerova + ": but phone 2 for 2 users: records 1 and 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(zerova + ": but ratio 7 for 2 users: records 1 and 2\n"), std::string::npos);
    // Findings are counted for each user and answer, not for each line: phone and ratio for two
    // users each make 4, although only two ": but" lines are printed.
    EXPECT_TRUE(run.out.ends_with(": 4 findings in 5 users compared with " + pcboard + " (records 1 to 5)\n"))
        << run.out;
}

// Whether every byte is printable or a line feed, and the text well-formed UTF-8.
bool safe_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // Of the control characters below 0x20 only the line feed is let through; DEL, 0x7F,
            // is refused as well.
            if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return false;
            ++i;
            continue;
        }
        // The length of a character follows from its first byte. Continuation bytes, and 0xC0 and
        // 0xC1, which could only start an overlong form, give 0 and are refused on the next line.
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        // A character cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        // 0xC2 followed by 0x80 to 0x9F encodes the control characters U+0080 to U+009F. They are
        // valid UTF-8, but some terminals obey them; U+009B, for one, starts a control sequence.
        const bool c1 = byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (c1) return false;
        i += length;
    }
    return true;
}

TEST_F(Compare, TextsFromTheFilesReachATerminalAsGlyphs) {
    // The literals are split because a hex escape takes in all hex digits that follow: in one
    // piece, "\x1Bc" and "\x9B2" would each be read as a single longer escape.
    const std::vector<PcbUserRecord> users = {pcb_user("\x1B"
                                                       "c\x80\x9B"
                                                       "2J"),
                                              pcb_user("BOB"), pcb_user("CARL")};
    ConversionOptions hostile;
    // The name below reaches the converted record only when the ACP name is not taken from the
    // security level.
    hostile.acp_from_security_level = false;
    hostile.default_acp_name.assign(
        "\x1B"
        "c\x82");
    ConversionOptions other = hostile;
    other.default_acp_name.assign(
        "\x9B"
        "2J");
    // Two users share the first name and one has the other, so both places where an answer is
    // printed hold control bytes: the line for every converted user and the exception at record 3.
    Bytes target = converted({users[0], users[1]}, hostile);
    const Bytes last = converted({users[2]}, other);
    target.insert(target.end(), last.begin(), last.end());
    target[1000 + 32] = 0x1B;  // in BOB's location
    for (const std::string format : {"--format=text", "--format=json"}) {
        const Listing run = compare(joined(users), target, {format});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(safe_utf8(run.out)) << run.out;
        // The formats show different names. The text prints the majority's answer, in which byte
        // 0x1B appears as the arrow of code page 437, while JSON gives only the exception, where
        // 0x9B appears as ¢.
        EXPECT_NE(run.out.find(format == "--format=text" ? "ACP '←cé'" : "\"found\":\"'¢2J'\""), std::string::npos)
            << run.out;
    }
    const Listing text = compare(joined(users), target);
    EXPECT_NE(text.out.find(": but ACP '¢2J' for 1 user: record 3\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(": record 2, user 2 'BOB': location '←PRINGFIELD, IL'"), std::string::npos) << text.out;
    // Runs again on the files just written, now with output in code page 437. There the bytes go
    // out without a UTF-8 encoding around them, so escape, bell and 0x9B themselves must not
    // occur.
    const Listing cp437 = list({"--compare", pcboard, zerova}, std::nullopt, TextEncoding::Cp437);
    EXPECT_EQ(cp437.out.find_first_of("\x1B\x07\x9B"), std::string::npos) << cp437.out;
}

// Each finding names its field as the listing does.
TEST_F(Compare, FindingsNameTheFieldsOfTheListing) {
    const std::vector<PcbUserRecord> users = varied_users();
    // One noise record of 1000 bytes for each source user, so that users and records pair up from
    // record 1 and nearly any field can be wrong.
    Bytes noise(users.size() * 1000);
    std::mt19937 random(5);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    // Noise looks like neither kind of file, so both have to be named for the comparison to start.
    const Listing run = compare(joined(users), noise, {"--format=json", "--pcboard", "--zerova"});
    EXPECT_EQ(run.status, 1);
    std::set<std::string> named;
    for (const std::string& line : testing::split(run.out, '\n')) {
        // The 9 is the length of the text searched for, which puts the position on the first
        // letter of the field's name; the name then runs to the next quote.
        const size_t at = line.find("\"field\":\"") + 9;
        named.insert(line.substr(at, line.find('"', at) - at));
    }
    // Guards the loop below, which would pass without checking anything if hardly any finding had
    // been read.
    EXPECT_GT(named.size(), 20u);
    for (const std::string& field : named) {
        const auto fields = fields_of(UsersFormat::Zerova);
        EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [&](const UserField& f) {
            // The key is compared, the stable name of the listing's column, so a finding can be
            // matched with the listing by program.
            return f.column.key == field;
        })) << field;
    }
}

TEST_F(Compare, JsonGivesOneFindingALine) {
    const std::vector<PcbUserRecord> users = {pcb_user("ANNE"), pcb_user("BOB"), pcb_user("CARL")};
    Bytes target = converted(users);
    // Clears the low byte of 8224, or 0x2020, which leaves 0x2000, the 8192 expected below.
    target[1000 + 215] = 0;  // times on
    target[2000 + 212] = 9;  // ratio
    target.resize(2000 + 1000);
    const Listing run = compare(joined(users), target, {"--format=json"});
    EXPECT_EQ(run.status, 1);
    // "against" tells where the expected value comes from: "source" for a field copied from the
    // PCBoard record, "answer" for one judged by what the other users have, here ratio 3. The
    // whole output is compared, so no summary line may appear in this format.
    EXPECT_EQ(run.out,
              "{\"record\":2,\"user\":2,\"handle\":\"BOB\",\"field\":\"times_on\",\"found\":\"8192\","
              "\"expected\":\"8224\",\"against\":\"source\"}\n"
              "{\"record\":3,\"user\":3,\"handle\":\"CARL\",\"field\":\"ratio\",\"found\":\"9\","
              "\"expected\":\"3\",\"against\":\"answer\"}\n");
}

// A phone that is neither of the source's: the finding names both it could be.
TEST_F(Compare, AJsonFindingWithTwoExpectedValuesNamesBoth) {
    PcbUserRecord anne = pcb_user("ANNE");
    // Gives ANNE a second phone number that differs from the first, so there are two values the
    // converted field could rightly hold.
    std::memcpy(anne.data() + 74, "555-0199", 8);
    Bytes target = converted({anne});
    // The length byte is changed along with the text. The rest of the old number stays behind the
    // three digits, but only the length given counts, and "999" is what is found.
    target[zerova::kPhoneNumber.offset] = 3;
    std::memcpy(target.data() + zerova::kPhoneNumber.offset + 1, "999", 3);
    const Listing run = compare(joined({anne}), target, {"--format=json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "{\"record\":1,\"user\":1,\"handle\":\"ANNE\",\"field\":\"phone\",\"found\":\"999\","
              "\"expected\":\"555-0100\",\"or\":\"555-0199\",\"against\":\"source\"}\n");
}

// As many users with one answer as with another: the answer the first of them
// had is every converted user's, the other the exception.
TEST_F(Compare, ATieBetweenTwoAnswersGoesToTheOneTheFirstUsersHad) {
    const std::vector<PcbUserRecord> users = {pcb_user("A"), pcb_user("B"), pcb_user("C"), pcb_user("D")};
    ConversionOptions seven;
    seven.ratio = 7;
    struct Case {
        Bytes target;
        std::string every, but;
    };
    // The first part is taken by value, extended and returned, so the conversions handed in are
    // left as they were.
    const auto concatenated = [](Bytes first, const Bytes& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    // Both orders are tried with the same two ratios, which shows that position decides the tie
    // and not the larger number or the default.
    const std::vector<Case> cases = {
        {concatenated(converted({users[0], users[1]}, seven), converted({users[2], users[3]})), "ratio 7",
         ": but ratio 3 for 2 users: records 3 and 4\n"},
        {concatenated(converted({users[0], users[1]}), converted({users[2], users[3]}, seven)), "ratio 3",
         ": but ratio 7 for 2 users: records 3 and 4\n"},
    };
    for (const Case& test : cases) {
        const Listing run = compare(joined(users), test.target);
        // The commas around the answer tie it to the line for every converted user; the
        // exception's line has no comma before the ratio.
        EXPECT_NE(run.out.find(", " + test.every + ", "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(zerova + test.but), std::string::npos) << run.out;
    }
}

// The rows are too few and too many paths, --start without --compare, a start below record 1, and
// --compare together with --check or with CSV output. A and B are never created, but each row
// should be refused for its arguments.
TEST_F(Compare, UsageMistakes) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--compare", "A"},
                                               {"--compare", "A", "B", "C"},
                                               {"--start=2", "A"},
                                               {"--compare", "--start=0", "A", "B"},
                                               {"--compare", "--check", "A", "B"},
                                               {"--compare", "--format=csv", "A", "B"}}) {
        // The second argument labels a failure, so each row needs at least two.
        EXPECT_EQ(list(arguments).status, 2) << arguments[1];
    }
}

}  // namespace
}  // namespace kestovan
