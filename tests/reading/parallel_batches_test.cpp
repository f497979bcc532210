/*
 * Runs for_each_batch over a temporary file whose records hold their own numbers, and checks what
 * the workers read and what the caller is handed. The work step copies each batch's stored numbers
 * and the numbers the pass assigns into a Seen; the take step appends these to lists, which must
 * come out in file order. The remaining tests cover the ways a pass can end: the caller wants no
 * more, there is nothing to share between threads, memory runs out, or a read fails.
 */
#include "reading/parallel_batches.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <tuple>
#include <vector>

#include "support/files.h"

namespace kestovan {
namespace {

using testing::Bytes;
using testing::TempDir;

// Equal to sizeof(uint64_t), so a number fills its record exactly; the copies below rely on that.
constexpr size_t kRecord = 8;

// A file of `records` records, each holding its own number.
class NumberedFile {
public:
    explicit NumberedFile(uint64_t records, size_t extra_bytes = 0) {
        // The filler byte only survives in the extra tail, since each record is overwritten
        // completely. A tail read as a record would therefore not look like a valid number.
        Bytes bytes(records * kRecord + extra_bytes, 0xEE);
        // Record n lies at byte (n - 1) * 8, so the first record holds 1 and starts at 0.
        for (uint64_t n = 1; n <= records; ++n) std::memcpy(bytes.data() + (n - 1) * kRecord, &n, sizeof n);
        testing::write_file(dir_.path("records"), bytes);
        fd_ = open(dir_.path("records").c_str(), O_RDONLY);
    }
    ~NumberedFile() { close(fd_); }
    // The descriptor has one owner; a copy would close it a second time.
    NumberedFile(const NumberedFile&) = delete;
    NumberedFile& operator=(const NumberedFile&) = delete;
    int fd() const { return fd_; }

private:
    TempDir dir_;
    int fd_ = -1;
};

struct Counter {
    // Needs no lock, because a worker only touches its own counter. The counters are added up
    // after the pass has returned.
    uint64_t batches = 0;  // this worker's
};

// Each batch's record numbers as read, and the numbers the pass gives them.
struct Seen {
    std::vector<uint64_t> stored;
    std::vector<uint64_t> given;
};

// The work step of most tests. It resets both lists first, so the result depends only on this
// batch and not on what the Seen held before. The bytes are copied out into seen, which leaves the
// take step nothing to fetch from the batch.
const auto kRecordWhatIsSeen = [](Counter& worker, const RecordBatch& batch, Seen& seen) {
    ++worker.batches;
    seen.stored.assign(batch.count, 0);
    seen.given.clear();
    for (size_t k = 0; k < batch.count; ++k) {
        std::memcpy(&seen.stored[k], batch.bytes.data() + k * kRecord, sizeof(uint64_t));
        seen.given.push_back(batch.first + k);
    }
};

struct Case {
    uint64_t records;  // in the file
    uint64_t asked;    // of the pass
    size_t batch_records;
    size_t workers;
};

TEST(ParallelBatches, EveryRecordIsTakenOnceInTheFilesOrder) {
    // 1000 records in batches of 7 make 142 full batches and one of 6. The second case asks for
    // 250 records where the file has 100, so it must end after six batches of 16 and one of 4.
    const std::vector<Case> cases = {
        {1000, 1000, 7, 4},  // many batches, the last one short
        {100, 250, 16, 4},   // a file shorter than asked: the pass ends at its end
        {64, 64, 1, 8},      // a batch a record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<uint64_t>{c.records, c.asked, c.batch_records, c.workers}));
        // Three stray bytes follow the last record; they are less than a record and must not be
        // counted or reported as an error.
        const NumberedFile file(c.records, 3);
        std::vector<Counter> workers(c.workers);
        std::vector<uint64_t> stored, given;
        const auto take = [&](const Seen& seen) {
            stored.insert(stored.end(), seen.stored.begin(), seen.stored.end());
            given.insert(given.end(), seen.given.begin(), seen.given.end());
            return true;
        };
        const std::optional<BatchesEnd> end = for_each_batch<Counter, Seen>(file.fd(), 0, c.asked, kRecord,
                                                                            c.batch_records, workers, kRecordWhatIsSeen,
                                                                            take);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->records, c.records);
        EXPECT_EQ(end->error, 0);
        std::vector<uint64_t> expected(c.records);
        for (uint64_t n = 0; n < c.records; ++n) expected[n] = n + 1;
        EXPECT_EQ(stored, expected);
        // Both lists count from 1 here because the pass starts at the beginning of the file; the
        // next test is where they part.
        EXPECT_EQ(given, expected);
    }
}

TEST(ParallelBatches, APassStartsAtItsOffsetAndCountsFromOne) {
    const NumberedFile file(100);
    std::vector<Counter> workers(3);
    std::vector<uint64_t> stored, given;
    const auto take = [&](const Seen& seen) {
        stored.insert(stored.end(), seen.stored.begin(), seen.stored.end());
        given.insert(given.end(), seen.given.begin(), seen.given.end());
        return true;
    };
    // Skipping 40 records of 8 bytes starts at byte 320, which holds number 41. The assigned
    // numbers still begin at 1, so record 41 is given 1 and record 100 is given 60.
    const std::optional<BatchesEnd> end = for_each_batch<Counter, Seen>(file.fd(), 40 * kRecord, 60, kRecord, 16,
                                                                        workers, kRecordWhatIsSeen, take);
    ASSERT_TRUE(end.has_value());
    ASSERT_EQ(stored.size(), 60u);
    EXPECT_EQ(stored.front(), 41u);
    EXPECT_EQ(stored.back(), 100u);
    EXPECT_EQ(given.front(), 1u);
    EXPECT_EQ(given.back(), 60u);
}

TEST(ParallelBatches, TakingNoMoreStopsThePass) {
    const NumberedFile file(100000);
    std::vector<Counter> workers(4);
    uint64_t batches_taken = 0;
    // Returns true for the first two batches and false for the third. The batch that gets the
    // refusal still counts as taken, so the pass ends with 3 * 10 = 30 records.
    const auto take = [&](const Seen&) { return ++batches_taken < 3; };
    const std::optional<BatchesEnd> end = for_each_batch<Counter, Seen>(file.fd(), 0, 100000, kRecord, 10, workers,
                                                                        kRecordWhatIsSeen, take);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(batches_taken, 3u);
    EXPECT_EQ(end->records, 30u);
    uint64_t worked = 0;
    for (const Counter& worker : workers) worked += worker.batches;
    // At most two batches per worker may be under way beyond those taken: 3 + 2 * 4 = 11 of the
    // 10000 the file would give.
    EXPECT_LE(worked, 3u + 2 * workers.size()) << "no worker runs far ahead of what is taken";
}

// One worker, or one batch (or none) for several, is no work for threads.
TEST(ParallelBatches, APassForOneThreadIsLeftToTheCaller) {
    const NumberedFile file(10);
    // In order: a single worker, a batch that holds all ten records, a batch larger than the file,
    // and no records at all.
    const std::vector<std::tuple<size_t, uint64_t, size_t>> cases = {{1, 10, 4}, {8, 10, 10}, {8, 10, 512}, {2, 0, 4}};
    for (const auto& [workers_count, records, batch_records] : cases) {
        std::vector<Counter> workers(workers_count);
        bool taken = false;
        const auto take = [&](const Seen&) { return taken = true; };
        // No result means that the pass was not run, so take must not have been called either. The
        // additional parentheses keep the comma between the template arguments from splitting the
        // macro's argument.
        EXPECT_FALSE((for_each_batch<Counter, Seen>(file.fd(), 0, records, kRecord, batch_records, workers,
                                                    kRecordWhatIsSeen, take))
                         .has_value());
        EXPECT_FALSE(taken);
    }
}

TEST(ParallelBatches, MemoryThatRunsOutInAWorkerLeavesTheRestToTheCaller) {
    const NumberedFile file(1000);
    std::vector<Counter> workers(3);
    const auto work = [](Counter&, const RecordBatch& batch, Seen&) {
        // Batches of 100 start at 1, 101, 201 and so on, so the sixth, starting at 501, is the
        // first to fail. Later ones fail as well if a worker gets to them.
        if (batch.first > 500) throw std::bad_alloc();
    };
    uint64_t batches_taken = 0;
    // Counts the batch and always asks for more, so only the failing work can end this pass.
    const auto take = [&](const Seen&) { return ++batches_taken > 0; };
    const std::optional<BatchesEnd> end = for_each_batch<Counter, Seen>(file.fd(), 0, 1000, kRecord, 100, workers, work,
                                                                        take);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->out_of_memory);
    EXPECT_EQ(end->error, 0) << "the file is not to blame";
    EXPECT_EQ(end->records, 500u) << "the batches before it are whole";
    EXPECT_EQ(batches_taken, 5u) << "the batch whose work failed is not handed on";
}

TEST(ParallelBatches, AReadThatFailsEndsThePassWithItsError) {
    std::vector<Counter> workers(2);
    const auto take = [](const Seen&) { return true; };
    // A descriptor of -1 makes the read fail at once. Ten batches for two workers are enough for
    // the pass to run on threads instead of being left to the caller.
    const std::optional<BatchesEnd> end = for_each_batch<Counter, Seen>(-1, 0, 100, kRecord, 10, workers,
                                                                        kRecordWhatIsSeen, take);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->error, EBADF);
    EXPECT_EQ(end->records, 0u);
}

}  // namespace
}  // namespace kestovan
