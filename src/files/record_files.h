// The two users files as streams of whole records, read and written in large
// blocks: a run makes a system call per block, not per record, and holds one
// block of the source and kBlocksUnderWay of the destination in memory whatever
// the file's size.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "files/block_size.h"
#include "files/file_system.h"
#include "files/write_back.h"
#include "records/user_records.h"

namespace kestovan {

inline const size_t kRecordsPerBlock = records_per_block_here();
inline const size_t kWriteBytes = write_bytes_here();

class SourceRecords {
public:
    // Interrupted: a signal arrived while the source kept us waiting, or a pipe
    // kept us waiting longer than `look_up_every`; asking again goes on.
    enum class Next { Record, End, Failed, Interrupted };

    // `look_up_every`: for a source that can keep the run waiting (a pipe, a FIFO),
    // how long a wait may last before the run looks up. A signal that comes just
    // before a read would otherwise wait with it for the next record.
    SourceRecords(FileSystem& files, int fd, size_t records_per_block = kRecordsPerBlock,
                  std::optional<std::chrono::milliseconds> look_up_every = std::nullopt);

    // The next whole record; End once fewer than 400 bytes are left (that tail is ignored).
    [[nodiscard]] Next next(std::span<const uint8_t, pcb::kRecordSize>& record);
    int error() const { return error_; }
    // Whether the next record is already read; if not, next() may have to wait.
    bool record_waiting() const { return end_ - begin_ >= pcb::kRecordSize; }
    // Reads until `bytes` are at hand or the source ends, so that the head of a
    // source that cannot be read twice (a pipe) can be looked at before the run
    // and still be converted. Record: done; a failure comes back from next()
    // once the records before it are taken.
    [[nodiscard]] Next look_ahead(size_t bytes);
    // What is read and not yet taken.
    std::span<const uint8_t> at_hand() const;
    bool at_end() const { return at_end_; }

private:
    Next fill(size_t wanted);

    FileSystem* files_;
    int fd_;
    std::optional<std::chrono::milliseconds> look_up_every_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool at_end_ = false;
    int error_ = 0;
};

// Blocks on their way to the file at once: the one being filled, and those a
// writer thread writes meanwhile. Two would do while the disk keeps pace; a third
// lets a slow write or write-back wait pass without the records waiting on it.
inline constexpr size_t kBlocksUnderWay = 3;

class DestinationRecords {
public:
    // Records go to the file from `start_offset` on, `write_bytes` (whole records)
    // at a time: the file grows by whole records, and by whole pages of the page
    // cache. The first write is shortened so that the later ones start at a
    // multiple of `write_bytes`. The writes are made on a thread of their own,
    // so that the next block is filled while the one before goes to the file;
    // without `writer_thread` (a device such as /dev/null, where a write costs
    // less than handing its block to another core) they are made as they come.
    DestinationRecords(FileSystem& files, int fd, uint64_t start_offset, size_t write_bytes = kWriteBytes,
                       bool writer_thread = true);
    ~DestinationRecords();  // waits for the blocks handed over
    DestinationRecords(const DestinationRecords&) = delete;
    DestinationRecords& operator=(const DestinationRecords&) = delete;

    // Where the next record is to be built; commit() takes it. With a writer
    // thread it is a slot of its own, which commit() streams into the block past
    // the cache: built in the block itself, a record would first fetch each of its
    // lines back from the writer's core, where the write of the block before left
    // them, and the record loop would wait on the memory rather than the disk.
    std::span<uint8_t, zerova::kRecordSize> slot();
    // Counts the record in the slot; hands the block to the writer when
    // `write_bytes` are due. A write that failed meanwhile fails here, once every
    // block handed over is done with.
    [[nodiscard]] IoStatus commit();
    // Writes every record taken so far and waits for it. On failure the file keeps
    // only whole records: whatever stands past the last whole record written (part
    // of a record cut short, the tail of a file appended to) is cut off.
    [[nodiscard]] IoStatus flush();
    // Waits for the blocks handed over; their failure, if one failed.
    [[nodiscard]] IoStatus wait_for_writes();
    // Exact once commit(), flush() or wait_for_writes() has returned.
    uint64_t records_in_file() const { return records_in_file_; }
    // From now on each write is followed by the write-back it makes due; its
    // failure is the write's, and that of the last windows is flush()'s and
    // wait_for_writes()'. Before the first record.
    void write_back_with(WriteBack& write_back) { write_back_ = &write_back; }

private:
    struct Block {
        std::vector<uint8_t> bytes;
        size_t used = 0;
    };

    void hand_over();
    void write_handed_over();
    void done_with_block(int error);
    void done_with_failure(int error);
    int write_block(const Block& block);
    IoStatus write_out(std::span<const uint8_t> bytes);

    FileSystem& files_;
    int fd_;
    uint64_t start_offset_;
    size_t write_bytes_;
    std::array<Block, kBlocksUnderWay> blocks_;
    alignas(64) ZerovaUserRecord building_{};  // the record being built, with a writer thread
    uint64_t filled_to_;                       // where the block being filled goes in the file
    // Between the two threads, under mutex_: blocks_[handed_over_ % kBlocksUnderWay]
    // is the one being filled, those from written_ on are the writer's.
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t handed_over_ = 0;
    uint64_t written_ = 0;
    bool stopping_ = false;
    int error_ = 0;                     // the first write that failed; the blocks after it are not written
    bool cut_short_ = false;            // the file, once a write failed, to its last whole record
    std::atomic<bool> failed_ = false;  // error_ set: looked at once a record without the lock
    // The writer's own while it writes.
    uint64_t file_offset_;
    uint64_t records_in_file_ = 0;
    WriteBack* write_back_ = nullptr;
    std::optional<std::thread> writer_;  // none to be had: blocks are written as they are handed over
};

}  // namespace kestovan
