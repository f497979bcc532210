/*
 * Checks how a users file is opened and read in records of a given size, using small files in a
 * temporary folder and a pipe. A regular file with content can be read by place and in order,
 * while an empty file and a pipe must report that they cannot be read by place. Bytes at the end
 * that fall short of a record are not handed out but counted by leftover.
 */
#include "reading/users_input.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace kestovan {
namespace {

using testing::Bytes;
using testing::TempDir;

constexpr size_t kRecord = 4;

// Records "0000", "1111", ... and then a tail that is less than a record.
Bytes records_and_tail(size_t records, size_t tail) {
    Bytes bytes;
    // Each record is one digit repeated, so the text of a read shows which records it got; past
    // ten records the bytes are no longer digits.
    for (size_t r = 0; r < records; ++r) bytes.insert(bytes.end(), kRecord, static_cast<uint8_t>('0' + r));
    bytes.insert(bytes.end(), tail, 'x');
    return bytes;
}

std::string text(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Records read by place, out of order, leave reading in order where it was;
// passed over, reading in order goes on after them to the tail.
TEST(UsersInput, ARegularFileIsReadByPlaceThenOnInOrder) {
    TempDir dir;
    testing::write_file(dir.path("USERS"), records_and_tail(5, 3));
    Result<UsersInput, std::string> opened = UsersInput::open(dir.path("USERS"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    UsersInput& input = opened.value();
    ASSERT_TRUE(input.readable_by_place());
    EXPECT_EQ(input.records_left(kRecord), 5u);

    std::vector<uint8_t> into(3 * kRecord);
    ASSERT_EQ(input.read_records_at(3, into, kRecord), 2u) << "fewer at the end";
    EXPECT_EQ(text(std::span(into).first(2 * kRecord)), "33334444");
    ASSERT_EQ(input.read_records_at(0, into, kRecord), 3u);
    EXPECT_EQ(text(into), "000011112222");
    EXPECT_EQ(input.read_records_at(5, into, kRecord), 0u);

    input.pass_over(4, kRecord);
    EXPECT_EQ(text(input.next(kRecord)), "4444");
    EXPECT_TRUE(input.next(kRecord).empty());
    EXPECT_EQ(input.leftover(), 3u);
}

TEST(UsersInput, AnEmptyFileAndAPipeAreReadInOrderOnly) {
    TempDir dir;
    testing::write_file(dir.path("EMPTY"), {});
    Result<UsersInput, std::string> empty = UsersInput::open(dir.path("EMPTY"));
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty.value().readable_by_place()) << "a file that says it is empty may still hold something";

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Opening the path in /dev/fd gives the input a descriptor of its own, so the test can close
    // its read end at once.
    Result<UsersInput, std::string> piped = UsersInput::open("/dev/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    ASSERT_TRUE(piped.ok()) << piped.error();
    UsersInput& input = piped.value();
    EXPECT_FALSE(input.readable_by_place());
    EXPECT_TRUE(input.would_wait(kRecord)) << "nothing in the pipe yet";
    // One record and one byte over. The read below has room for two records but must return with
    // one, as the write end is still open and no more is coming.
    ASSERT_EQ(write(ends[1], "00001", 5), 5);
    EXPECT_FALSE(input.would_wait(kRecord));
    std::vector<uint8_t> into(2 * kRecord);
    EXPECT_EQ(input.read_records(into, kRecord), 1u);
    ::close(ends[1]);
    // The write end is closed by now, which lets this read find the end; with it open, the read
    // could wait for ever to complete the single byte left.
    EXPECT_EQ(input.read_records(into, kRecord), 0u);
    EXPECT_EQ(input.leftover(), 1u);
}

TEST(UsersInput, AFolderOrAMissingFileIsRefusedWithItsReason) {
    TempDir dir;
    Result<UsersInput, std::string> folder = UsersInput::open(dir.root().string());
    // Opening a folder for reading succeeds on POSIX systems, so a failed open is not enough to
    // refuse it.
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "is a directory");
    Result<UsersInput, std::string> missing = UsersInput::open(dir.path("NONE"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace kestovan
