/*
 * Sound records are damaged in known places, and the checks must name the field, the byte offset
 * and what was found. PCBoard records of 400 bytes are built here, and Zerova records of 1000
 * bytes come from converting them, which holds the converter and the Zerova check to the same
 * rules. Whole files are then strung together from such records and passed to the doubt functions,
 * which take the head of a file and its full size. They return nullopt when nothing speaks against
 * the file, or a text saying why it is not of the kind asked about.
 */
#include "records/record_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/conversion.h"
#include "support/files.h"
#include "support/option_sets.h"
#include "support/records.h"

namespace kestovan {
namespace {

using testing::Bytes;
using testing::convert_user;

// Offsets are written out as numbers: the faults are placed from the layouts
// as this file spells them out, not from the code under test.
PcbUserRecord sound_pcb_record() {
    PcbUserRecord record;
    record.fill(' ');
    // Adds no padding: the rest of a field keeps the spaces filled in above.
    auto put = [&record](size_t offset, std::string_view text) {
        std::memcpy(record.data() + offset, text.data(), text.size());
    };
    put(0, "JOHN Q PUBLIC");
    put(25, "SPRINGFIELD");
    put(49, "SECRET");
    put(61, "217-555-0100");
    put(87, "961225");
    put(93, "23:59");
    record[107] = 110;
    put(108, std::string("\x34\x12", 2));
    // The explicit length keeps the zero high byte, which a plain literal would lose.
    put(111, std::string("\x05\x00", 2));
    put(113, std::string("\xFF\x7F", 2));            // 32767 downloads
    put(208, std::string("\0\0\0\0\0\0\0\x8B", 8));  // 1024.0
    put(216, std::string("\0\0\0\0\0\0\0\x00", 8));  // 0
    record[224] = 'N';
    return record;
}

std::vector<RecordProblem> pcb_problems(const PcbUserRecord& record) { return check_pcboard_record(record); }

// offset and bytes say what is overwritten, fault_offset where the check must place the fault. In
// these cases that is the changed byte, not the start of the field: a missing last digit of the
// date is reported at 92, though the date starts at 87.
struct PcbFault {
    const char* what;
    size_t offset;
    std::string bytes;
    std::string field;
    size_t fault_offset;
    std::string finding;
};

TEST(PcboardRecordCheck, EachFaultIsNamedByFieldAndByteOffset) {
    // Findings quote the text without its trailing spaces, or give hex when the field holds NULs.
    // For the counters one byte is enough: 0x80 at 214 sets the sign of the 1024.0 in the sound
    // record, and exponent 0xFF at 223 makes the upload bytes 2^(255 - 129) = 2^126.
    const std::vector<PcbFault> faults = {
        {"NUL in the name", 5, std::string(1, '\0'), "name", 5, "NUL byte in name"},
        {"NUL padding in the city", 30, std::string(19, '\0'), "city", 30, "NUL byte in city"},
        {"NUL in the password", 60, std::string(1, '\0'), "password", 60, "NUL byte in password"},
        {"NUL in the first phone", 73, std::string(1, '\0'), "first phone", 73, "NUL byte in first phone"},
        {"NUL in the second phone", 74, std::string(1, '\0'), "second phone", 74, "NUL byte in second phone"},
        {"letters in the date", 87, "ab    ", "last date", 87, "last date 'ab'"},
        {"a last digit missing", 92, " ", "last date", 92, "last date '96122'"},
        {"a NUL date", 87, std::string(6, '\0'), "last date", 87, "last date 00 00 00 00 00 00"},
        {"hour 24", 93, "24:00", "last time", 93, "last time '24:00'"},
        {"no colon", 95, "-", "last time", 95, "last time '23-59'"},
        {"negative uploads", 111, "\xFF\xFF", "uploads", 111, "uploads -1"},
        {"negative downloads", 113, std::string("\x00\x80", 2), "downloads", 113, "downloads -32768"},
        {"negative download bytes", 214, "\x80", "download bytes", 214, "download bytes -1024"},
        {"upload bytes beyond 2^53", 223, "\xFF", "upload bytes", 223, "upload bytes 8.507059173023462e+37"},
        {"an unknown delete flag", 224, "X", "delete flag", 224, "delete flag 'X'"},
        {"a NUL delete flag", 224, std::string(1, '\0'), "delete flag", 224, "delete flag 00"},
    };
    for (const PcbFault& fault : faults) {
        PcbUserRecord record = sound_pcb_record();
        std::memcpy(record.data() + fault.offset, fault.bytes.data(), fault.bytes.size());
        const std::vector<RecordProblem> problems = pcb_problems(record);
        // One finding even when a whole field is bad, as with the six NULs in the date. The
        // assertion also guards the indexing below.
        ASSERT_EQ(problems.size(), 1u) << fault.what;
        EXPECT_EQ(problems[0].field, fault.field) << fault.what;
        EXPECT_EQ(problems[0].offset, fault.fault_offset) << fault.what;
        EXPECT_EQ(problems[0].finding, fault.finding) << fault.what;
        // The text on what was expected need only be there; its wording is left open.
        EXPECT_FALSE(problems[0].expected.empty()) << fault.what;
    }
}

TEST(PcboardRecordCheck, WhatPcboardWritesPasses) {
    // In the last row exponent 0xB5 stands for 2^52 and 0x7F for a fraction of 127/128, so the
    // value is 2^53 - 2^45.
    const std::vector<std::pair<size_t, std::string>> variations = {
        {87, "      "},  // never on
        {93, "     "},
        {93, "00:00"},
        {224, "Y"},
        {224, "y"},
        {224, "n"},
        {224, " "},
        {0, "\x80\x9A\xE1\x01\x1B\x7F\xFF"},            // odd bytes in a name are the board's business
        {0, "ABCDEFGHIJKLMNOPQRSTUVWXY"},               // full width, no padding
        {111, "\xFF\x7F"},                              // 32767 uploads
        {107, "\xFF"},                                  // any security level
        {216, std::string("\0\0\0\0\0\0\x7F\xB5", 8)},  // just below 2^53
    };
    // The unchanged record must pass first, or a failure below would say nothing about the
    // variation.
    EXPECT_TRUE(pcb_problems(sound_pcb_record()).empty());
    for (const auto& [offset, bytes] : variations) {
        PcbUserRecord record = sound_pcb_record();
        std::memcpy(record.data() + offset, bytes.data(), bytes.size());
        EXPECT_TRUE(pcb_problems(record).empty()) << "offset " << offset;
    }
    const Bytes helper_record = testing::pcb_record("MARY");
    // The check takes a span of exactly 400 bytes, so the length of the helper's vector is fixed
    // here.
    EXPECT_TRUE(check_pcboard_record(std::span<const uint8_t, 400>(helper_record.data(), 400)).empty());
}

// A first fault does not end the check: name, date and delete flag each give their own.
TEST(PcboardRecordCheck, SeveralFaultsComeInOffsetOrder) {
    PcbUserRecord record = sound_pcb_record();
    record[224] = 'Q';
    // The second byte of the date, so the fault is expected at 88 and not at 87.
    record[88] = 'x';
    record[3] = 0;
    const std::vector<RecordProblem> problems = pcb_problems(record);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].offset, 3u);
    EXPECT_EQ(problems[1].offset, 88u);
    EXPECT_EQ(problems[2].offset, 224u);
}

// --- Zerova ---

ZerovaUserRecord converted(const PcbUserRecord& source, const ConversionOptions& options = {}) {
    return convert_user(source, options);
}

TEST(ZerovaRecordCheck, EveryRecordTheConverterWritesPasses) {
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(13);
    // Besides the sound record come one of zeros and one of letters only, with no space to end a
    // word; with the 200 of noise that makes 203 sources for each option set.
    std::vector<PcbUserRecord> sources = {sound_pcb_record(), PcbUserRecord{}};
    PcbUserRecord full;
    full.fill('W');
    sources.push_back(full);
    for (int i = 0; i < 200; ++i) {
        PcbUserRecord noise;
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        sources.push_back(noise);
    }
    for (const ConversionOptions& options : testing::varied_option_sets()) {
        for (const PcbUserRecord& source : sources) {
            const std::vector<RecordProblem> problems = check_zerova_record(converted(source, options));
            // The message is built only when the assertion fails, so front() is not called on an
            // empty list.
            ASSERT_TRUE(problems.empty()) << problems.front().finding;
        }
    }
}

// Each fault changes one byte and must be reported at that byte, so a single offset serves for
// both.
struct ZerovaFault {
    const char* what;
    size_t offset;
    uint8_t byte;
    std::string field;
    std::string finding;
};

TEST(ZerovaRecordCheck, EachFaultIsNamedByFieldAndByteOffset) {
    // The sound record's handle is "JOHN Q PUBLIC" (13 characters, 0..13).
    const std::vector<ZerovaFault> faults = {
        {"a handle longer than its field", 0, 31, "handle", "handle length 31"},
        {"a byte after the handle", 20, 'X', "handle", "handle: byte 0x58 after the text"},
        {"a byte after the location", 50, '1', "location", "location: byte 0x31 after the text"},
        {"an ACP name of four", 202, 4, "ACP name", "ACP name length 4"},
        {"a signature longer than 80", 405, 81, "signature", "signature length 81"},
        {"the first reserved byte", 211, 1, "reserved", "reserved byte 211 is 0x01"},
        {"a reserved counter", 300, 0x80, "reserved", "reserved byte 300 is 0x80"},
        {"the last byte", 999, 0xFF, "reserved", "reserved byte 999 is 0xFF"},
        {"a deleted flag of 2", 402, 2, "deleted flag", "deleted flag is 2"},
        {"permission 17 of 2", 502, 2, "permission 17", "permission 17 is 2"},
        {"permission 150 of 255", 635, 255, "permission 150", "permission 150 is 255"},
        {"ratio type 0", 213, 0, "ratio type", "ratio type 0"},
        {"ratio type 5", 213, 5, "ratio type", "ratio type 5"},
    };
    for (const ZerovaFault& fault : faults) {
        ZerovaUserRecord record = converted(sound_pcb_record());
        record[fault.offset] = fault.byte;
        const std::vector<RecordProblem> problems = check_zerova_record(record);
        ASSERT_EQ(problems.size(), 1u) << fault.what;
        EXPECT_EQ(problems[0].field, fault.field) << fault.what;
        EXPECT_EQ(problems[0].offset, fault.offset) << fault.what;
        EXPECT_EQ(problems[0].finding, fault.finding) << fault.what;
    }
}

// --- Whether a file is a PCBoard users file ---

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes repeated(const PcbUserRecord& record, size_t count) {
    Bytes file;
    for (size_t i = 0; i < count; ++i) file.insert(file.end(), record.begin(), record.end());
    return file;
}

// As the converter asks: the first 64 records' worth of the file, or all of a
// smaller one.
std::optional<std::string> doubt_about(const Bytes& file) {
    // first() must not ask for more than the span holds, hence the minimum. The full size goes
    // along separately, as the head may be only part of the file.
    return pcboard_file_doubt(std::span(file).first(std::min<size_t>(file.size(), 64 * 400)), file.size());
}

TEST(PcboardFileDoubt, SoundFilesRaiseNone) {
    PcbUserRecord deleted = sound_pcb_record();
    deleted[224] = 'Y';
    PcbUserRecord never_on = sound_pcb_record();
    // Eleven bytes blank the date (6) and the time (5) together, as for a user who was never on.
    std::memset(never_on.data() + 87, ' ', 11);

    Bytes mixed = repeated(sound_pcb_record(), 3);
    for (const auto& record : {deleted, never_on, deleted}) mixed.insert(mixed.end(), record.begin(), record.end());
    Bytes with_tail = mixed;
    // 150 bytes are less than a record, so this tail must not count as a seventh, failing one.
    with_tail.insert(with_tail.end(), 150, 'T');

    EXPECT_EQ(doubt_about(mixed), std::nullopt);
    EXPECT_EQ(doubt_about(with_tail), std::nullopt);
    EXPECT_EQ(doubt_about(testing::pcb_file({"JOHN DOE", "MARY", "ZO\x89 M\x9aLLER"})), std::nullopt);
    EXPECT_EQ(doubt_about({}), std::nullopt);
    EXPECT_EQ(doubt_about(Bytes(399, 0)), std::nullopt) << "no whole record is no evidence";
    // 2400 bytes are the six whole records; the file's size of 2550 is no multiple of 400.
    EXPECT_EQ(pcboard_file_doubt(std::span(with_tail).first(2400), with_tail.size()), std::nullopt)
        << "whole records only";
    // The head is a sample: the rest of a big file is not looked at.
    EXPECT_EQ(pcboard_file_doubt(repeated(sound_pcb_record(), 64), 400ull * 1000000), std::nullopt);
}

TEST(PcboardFileDoubt, AFewDamagedRecordsAreNotEnough) {
    PcbUserRecord damaged = sound_pcb_record();
    std::memcpy(damaged.data() + 87, "ab", 2);
    Bytes file;
    for (int i = 0; i < 10; ++i) {
        // The conditional makes a temporary, which the reference keeps alive to the end of the
        // loop body. Even turns are damaged, so five of ten records fail, the first among them.
        const PcbUserRecord& record = i % 2 == 0 ? damaged : sound_pcb_record();
        file.insert(file.end(), record.begin(), record.end());
    }
    EXPECT_EQ(doubt_about(file), std::nullopt) << "half is not most";
}

// Records are numbered from 1 and the first failing one is quoted. The share of failures is added
// for the file of four, but not for a single record.
TEST(PcboardFileDoubt, MostRecordsFailingGiveTheFirstFinding) {
    PcbUserRecord damaged = sound_pcb_record();
    std::memcpy(damaged.data() + 87, "ab    ", 6);
    EXPECT_EQ(doubt_about(repeated(damaged, 1)), "record 1: last date 'ab'");
    Bytes file = repeated(sound_pcb_record(), 1);
    const Bytes rest = repeated(damaged, 3);
    file.insert(file.end(), rest.begin(), rest.end());
    EXPECT_EQ(doubt_about(file), "record 2: last date 'ab'; 3 of 4 records fail");
}

TEST(PcboardFileDoubt, AZerovaUsersFileIsNamed) {
    Bytes zerova;
    for (std::string_view name : {"JOHN DOE", "MARY", "SYSOP"}) {
        PcbUserRecord source = sound_pcb_record();
        // The whole name is blanked first; a shorter one would otherwise keep the end of JOHN Q
        // PUBLIC.
        std::memset(source.data(), ' ', 25);
        std::memcpy(source.data(), name.data(), name.size());
        const ZerovaUserRecord record = converted(source);
        zerova.insert(zerova.end(), record.begin(), record.end());
    }
    EXPECT_EQ(doubt_about(zerova), "a Zerova users file of 3 users");
    // 1000 bytes are two and a half PCBoard records, so the size alone already fits no whole
    // number of them.
    const Bytes one(zerova.begin(), zerova.begin() + 1000);
    EXPECT_EQ(doubt_about(one), "a Zerova users file of 1 user");
    EXPECT_EQ(pcboard_file_doubt(std::span(one).first(800), one.size()), "a Zerova users file of 1 user")
        << "told from its two whole PCBoard records' worth";
}

TEST(PcboardFileDoubt, TextAndRandomBytesAreNotRecords) {
    std::string passwd;
    // Grows past the 25600 bytes of the head, so the text is judged from a part of the file whose
    // cut need not fall at a line's end.
    for (int i = 0; passwd.size() < 30000; ++i)
        passwd += "user" + std::to_string(i) + ":x:" + std::to_string(1000 + i) + ":100::/home/user:/bin/sh\n";
    EXPECT_EQ(doubt_about(bytes_of(passwd)), "text lines, not records");
    // Shorter than one record, yet still named as text, unlike the 399 zeros above that raise no
    // doubt.
    EXPECT_EQ(doubt_about(bytes_of("root:x:0:0:root:/root:/bin/bash\n")), "text lines, not records");
    EXPECT_EQ(doubt_about(bytes_of("# notes\r\nline two\r\n\tindented\r\n")), "text lines, not records");

    std::mt19937 random(400);
    // 25600 bytes are 64 records of 400, the number the message must end with.
    Bytes noise(25600);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    const std::optional<std::string> reason = doubt_about(noise);
    ASSERT_TRUE(reason.has_value());
    // The finding itself depends on the noise, so only the start and the end of the message are
    // fixed.
    EXPECT_TRUE(reason->starts_with("record 1: ")) << *reason;
    EXPECT_TRUE(reason->ends_with("; 64 of 64 records fail")) << *reason;
}

TEST(PcboardFileDoubt, OnlyTheBytesOfTheFileAreJudged) {
    // A head longer than the file (a buffer the caller did not trim) counts only
    // the file's bytes.
    Bytes head = repeated(sound_pcb_record(), 1);
    // If these zeros were judged as well, two of three records would fail and the file would be
    // doubted.
    head.insert(head.end(), 800, 0);
    EXPECT_EQ(pcboard_file_doubt(head, 400), std::nullopt);
}

TEST(PcboardFileDoubt, ZerosAreNoUsersOfEitherKind) {
    // 4000 zeros would divide evenly into ten PCBoard or four Zerova records, so the size cannot
    // rule out either kind.
    EXPECT_EQ(doubt_about(Bytes(4000, 0)), "zeros, no users") << "not a Zerova file of 4 users";
    // Only the head was seen, so the message speaks of its 25600 bytes and not of the whole
    // 400000.
    EXPECT_EQ(pcboard_file_doubt(Bytes(25600, 0), 400000), "zeros in its first 25600 bytes");
    EXPECT_EQ(doubt_about(Bytes(100, 0)), std::nullopt) << "shorter than a record";
}

// The counterpart of doubt_about for 1000-byte records, with a head of 64 of them again.
std::optional<std::string> zerova_doubt_about(const Bytes& file) {
    return zerova_file_doubt(std::span(file).first(std::min<size_t>(file.size(), 64 * 1000)), file.size());
}

Bytes zerova_file(size_t users) {
    Bytes file;
    for (size_t i = 0; i < users; ++i) {
        const ZerovaUserRecord record = converted(sound_pcb_record());
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

TEST(ZerovaFileDoubt, WhatIsNoZerovaUsersFileIsNamedAndWhatIsOneIsNot) {
    Bytes misshapen = zerova_file(3);
    // A handle length of 200 is beyond the field's 30. Records 2 and 3 get it here, which is most
    // of three; in the next file only record 1 does, which is not enough for a doubt.
    misshapen[1000 + zerova::kHandle.offset] = 200;
    misshapen[2000 + zerova::kHandle.offset] = 200;
    Bytes damaged = zerova_file(3);
    damaged[zerova::kHandle.offset] = 200;
    Bytes with_fragment = zerova_file(2);
    // Adds 500 zero bytes after two whole records, a fragment that must not be judged.
    with_fragment.resize(2500, 0);
    std::mt19937 random(1000);
    Bytes noise(64000);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    struct Case {
        std::string name;
        Bytes file;
        std::optional<std::string> doubt;
    };
    // Five PCBoard records take 2000 bytes, the size of two Zerova records, so the contents have
    // to tell them apart. A single one is shorter than a Zerova record and must still be
    // recognised.
    const std::vector<Case> cases{
        {"a Zerova users file", zerova_file(3), std::nullopt},
        {"one with a fragment", with_fragment, std::nullopt},
        {"one damaged record of three", damaged, std::nullopt},
        {"an empty file", {}, std::nullopt},
        {"less than a record, not text", Bytes(300, 0), std::nullopt},
        {"the PCBoard file", repeated(sound_pcb_record(), 5), "a PCBoard users file of 5 users"},
        {"one PCBoard user", repeated(sound_pcb_record(), 1), "a PCBoard users file of 1 user"},
        {"text", bytes_of("root:x:0:0:root:/root:/bin/bash\n"), "text lines, not records"},
        {"two of three misshapen", misshapen, "record 2: handle length 200; 2 of 3 records fail"},
    };
    for (const Case& c : cases) EXPECT_EQ(zerova_doubt_about(c.file), c.doubt) << c.name;
    const std::optional<std::string> reason = zerova_doubt_about(noise);
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(reason->ends_with("; 64 of 64 records fail")) << *reason;
}

}  // namespace
}  // namespace kestovan
