/*
 * Builds users files in memory, some whole and others damaged, zeroed or pure noise, and checks
 * which format detect_format names, or what doubt it gives when it names none. Zerova files are
 * made by converting PCBoard records, so both kinds can hold the same users. The tests go through
 * detected, which passes on the head of the file and its full size.
 */
#include "reading/users_format.h"

#include <gtest/gtest.h>

#include <random>

#include "records/conversion.h"
#include "support/files.h"
#include "support/records.h"

namespace kestovan {
namespace {

using testing::Bytes;
using testing::convert_user;

Bytes zerova_file(const std::vector<std::string>& names) {
    const Bytes pcboard = testing::pcb_file(names);
    Bytes zerova;
    for (size_t k = 0; k < names.size(); ++k) {
        PcbUserRecord source;
        // Record k starts at byte k times 400, so the third name's record is at byte 800. pcb_file
        // has to give 400 bytes for each name, or the copy would run past its end.
        std::copy_n(pcboard.begin() + static_cast<std::ptrdiff_t>(k * 400), 400, source.begin());
        const ZerovaUserRecord record = convert_user(source, ConversionOptions{});
        zerova.insert(zerova.end(), record.begin(), record.end());
    }
    return zerova;
}

Bytes noise(size_t size) {
    std::mt19937 random(1000);
    Bytes bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

FormatDetection detected(const Bytes& file) {
    return detect_format(std::span(file).first(std::min(file.size(), kDetectionHeadSize)), file.size());
}

// Five records of 400 bytes and two of 1000 both make 2000, so the size alone cannot tell the
// first two files apart.
TEST(DetectFormat, ContentDecidesEvenWhereTheSizeFitsBoth) {
    const std::vector<std::string> five = {"A", "B", "C", "D", "E"};
    EXPECT_EQ(detected(testing::pcb_file(five)).format, UsersFormat::PCBoard);  // 2000 bytes
    EXPECT_EQ(detected(zerova_file({"A", "B"})).format, UsersFormat::Zerova);   // 2000 bytes
    EXPECT_EQ(detected(testing::pcb_file({"JOHN DOE"})).format, UsersFormat::PCBoard);
    EXPECT_EQ(detected(zerova_file({"JOHN DOE"})).format, UsersFormat::Zerova);
}

TEST(DetectFormat, ShortTailsAndBigFilesAreStillTold) {
    Bytes pcboard = testing::pcb_file({"JOHN DOE", "MARY", "SYSOP"});
    pcboard.resize(pcboard.size() + 150, 'x');
    EXPECT_EQ(detected(pcboard).format, UsersFormat::PCBoard);
    Bytes zerova = zerova_file({"JOHN DOE", "MARY"});
    zerova.resize(zerova.size() + 400, 0);  // a multiple of 400 now, but not of 1000
    EXPECT_EQ(detected(zerova).format, UsersFormat::Zerova);

    std::vector<std::string> many(300, "USER");
    EXPECT_EQ(detected(testing::pcb_file(many)).format, UsersFormat::PCBoard);
    EXPECT_EQ(detected(zerova_file(many)).format, UsersFormat::Zerova);
}

// A few damaged records leave a board's file one; most of them make it none.
TEST(DetectFormat, ADamagedPcboardFileIsStillOne) {
    Bytes pcboard = testing::pcb_file({"A", "B", "C", "D", "E", "F", "G"});
    const Bytes damage = noise(3 * 400);
    std::copy(damage.begin(), damage.end(), pcboard.begin() + 400);
    EXPECT_EQ(detected(pcboard).format, UsersFormat::PCBoard);
    // Byte 1600 starts the fifth record, so four of the seven are now noise, where three of seven
    // still passed.
    std::copy(damage.begin(), damage.begin() + 400, pcboard.begin() + 4 * 400);
    EXPECT_EQ(detected(pcboard).format, std::nullopt);
    EXPECT_TRUE(detected(pcboard).neither);
}

// Zeroed records have the shape of Zerova records; they are of neither kind.
TEST(DetectFormat, ARunOfZeroedRecordsChangesNoKind) {
    std::vector<std::string> names(324, "USER");
    Bytes pcboard = testing::pcb_file(names);  // 129600 bytes
    std::fill_n(pcboard.begin() + 400, 140 * 400, 0);
    EXPECT_EQ(detected(pcboard).format, UsersFormat::PCBoard);
    Bytes zerova = zerova_file(std::vector<std::string>(70, "USER"));
    // Blanks 50 of the 70 records, a larger share than the four in seven of noise that spoil the
    // PCBoard file above; the 20 left must still decide the kind.
    std::fill_n(zerova.begin() + 1000, 50 * 1000, 0);
    EXPECT_EQ(detected(zerova).format, UsersFormat::Zerova);
}

TEST(DetectFormat, AZerovaFileWithADamagedRecordIsStillOne) {
    Bytes zerova = zerova_file({"A", "B", "C"});
    // Byte 1000 is the first of the second record and holds its handle's length; the records on
    // either side stay whole.
    zerova[1000] = 200;  // a handle longer than its field
    EXPECT_EQ(detected(zerova).format, UsersFormat::Zerova);
}

TEST(DetectFormat, WhatCannotBeToldSaysWhy) {
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{}, "is empty"},
        {Bytes(300, ' '), "does not look like a PCBoard or a Zerova users file (300 bytes, less than a record)"},
        {Bytes{'r', 'o', 'o', 't', ':', 'x', '\n'},
         "does not look like a PCBoard or a Zerova users file (text lines, not records)"},
    };
    // The text case has only 7 bytes, less than a record of either kind, yet it must be refused as
    // text and not as too short.
    for (const auto& [file, doubt] : cases) {
        const FormatDetection detection = detected(file);
        EXPECT_EQ(detection.format, std::nullopt) << doubt;
        EXPECT_EQ(detection.doubt, doubt);
    }
    // 4001 bytes hold ten records of 400 and one byte over, hence the 10 of 10 below. The reasons
    // given for record 1 are not compared.
    const FormatDetection random = detected(noise(4001));
    EXPECT_TRUE(random.neither);
    EXPECT_TRUE(random.doubt.starts_with("does not look like a PCBoard users file (record 1: ")) << random.doubt;
    EXPECT_NE(random.doubt.find("; 10 of 10 records fail) or a Zerova users file (record 1: "), std::string::npos)
        << random.doubt;
}

}  // namespace
}  // namespace kestovan
