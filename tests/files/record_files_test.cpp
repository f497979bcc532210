#include "files/record_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/faulty_file_system.h"
#include "support/files.h"

namespace kestovan::testing {
namespace {

// Record k of a test file: every byte says which record it belongs to.
Bytes numbered_records(size_t count) {
    Bytes bytes(count * zerova::kRecordSize);
    for (size_t k = 0; k < count; ++k)
        std::memset(bytes.data() + k * zerova::kRecordSize, static_cast<int>(k % 251 + 1), zerova::kRecordSize);
    return bytes;
}

// Writes of four records; the first write of an appended file is cut short so
// the others start at multiples of four records.
TEST(DestinationRecords, EveryRecordArrivesWholeWhereverTheWritesEnd) {
    const struct {
        size_t existing_bytes;
        uint64_t start;
        size_t records;
    } cases[] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 4}, {0, 0, 5}, {0, 0, 41}, {2500, 2000, 1}, {2500, 2000, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records from " + std::to_string(c.start));
        TempDir dir;
        const Bytes existing(c.existing_bytes, 0xEE);
        write_file(dir.path("out"), existing);
        FaultyFileSystem files(Fault{});
        const IoResult<int> fd = files.open_for_writing(dir.path("out"));
        ASSERT_TRUE(fd.ok());
        ASSERT_TRUE(files.seek(fd.value(), c.start).ok());
        const Bytes records = numbered_records(c.records);
        DestinationRecords destination(files, fd.value(), c.start, 4000);
        for (size_t k = 0; k < c.records; ++k) {
            std::memcpy(destination.slot().data(), records.data() + k * zerova::kRecordSize, zerova::kRecordSize);
            ASSERT_TRUE(destination.commit().ok());
        }
        ASSERT_TRUE(destination.flush().ok());
        EXPECT_EQ(destination.records_in_file(), c.records);
        ASSERT_TRUE(files.close(fd.value()).ok());

        Bytes expected(existing.begin(), existing.begin() + static_cast<long>(c.start));
        expected.insert(expected.end(), records.begin(), records.end());
        if (expected.size() < existing.size())
            expected.insert(expected.end(), existing.begin() + static_cast<long>(expected.size()), existing.end());
        EXPECT_EQ(read_file(dir.path("out")), expected);
    }
}

// The blocks are written on a thread of their own while the next ones fill: a
// write that fails is reported by a later commit or by the flush, never lost,
// and the file then holds the whole records written before it and no others.
TEST(DestinationRecords, AFailedWriteIsReportedAndTheFileKeepsTheRecordsBeforeIt) {
    const struct {
        Fault fault;
        size_t records_kept;
    } cases[] = {{{Operation::Write, 1, ENOSPC}, 0},
                 {{Operation::Write, 3, ENOSPC}, 8},
                 {{Operation::Write, 2, EIO, 1500}, 5},
                 {{Operation::Write, 5, EDQUOT}, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE("write " + std::to_string(c.fault.nth) + " fails");
        TempDir dir;
        FaultyFileSystem files(c.fault);
        const IoResult<int> fd = files.create_new(dir.path("out"));
        ASSERT_TRUE(fd.ok());
        const Bytes records = numbered_records(41);
        IoStatus status;
        {
            DestinationRecords destination(files, fd.value(), 0, 4000);
            for (size_t k = 0; k < 41 && status.ok(); ++k) {
                std::memcpy(destination.slot().data(), records.data() + k * zerova::kRecordSize, zerova::kRecordSize);
                status = destination.commit();
            }
            if (status.ok()) status = destination.flush();
            EXPECT_TRUE(status.failed_with(c.fault.error));
            EXPECT_EQ(destination.records_in_file(), c.records_kept);
        }
        ASSERT_TRUE(files.close(fd.value()).ok());
        EXPECT_EQ(read_file(dir.path("out")),
                  Bytes(records.begin(), records.begin() + static_cast<long>(c.records_kept * 1000)));
    }
}

}  // namespace
}  // namespace kestovan::testing
