#include "files/record_files.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#include "base/quiet_thread.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestovan {
namespace {

// A record copied into a block that another thread is to read, around the
// cache where the processor can: its lines are not fetched only to be written
// over. Such copies are seen by other threads only after publish_streamed().
void stream_record(std::span<const uint8_t, zerova::kRecordSize> record, uint8_t* to) {
#if defined(__x86_64__)
    static_assert(zerova::kRecordSize % 8 == 0);
    for (size_t at = 0; at < zerova::kRecordSize; at += 8) {
        long long word = 0;
        std::memcpy(&word, record.data() + at, sizeof word);
        _mm_stream_si64(reinterpret_cast<long long*>(to + at), word);
    }
#else
    std::memcpy(to, record.data(), record.size());
#endif
}

void publish_streamed() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

}  // namespace

SourceRecords::SourceRecords(FileSystem& files, int fd, size_t records_per_block,
                             std::optional<std::chrono::milliseconds> look_up_every)
    : files_(&files), fd_(fd), look_up_every_(look_up_every), buffer_(records_per_block * pcb::kRecordSize) {}

SourceRecords::Next SourceRecords::look_ahead(size_t bytes) {
    if (buffer_.size() < bytes) buffer_.resize(bytes);
    return fill(bytes);
}

std::span<const uint8_t> SourceRecords::at_hand() const {
    return std::span<const uint8_t>(buffer_).subspan(begin_, end_ - begin_);
}

SourceRecords::Next SourceRecords::fill(size_t wanted) {
    if (error_ != 0) return Next::Failed;  // met while looking ahead, once the records before it are converted
    const size_t left = end_ - begin_;
    std::memmove(buffer_.data(), buffer_.data() + begin_, left);
    begin_ = 0;
    end_ = left;
    // A file fills the block in one read; a pipe gives what it has, and the
    // records already there are converted without waiting for more.
    while (!at_end_ && end_ - begin_ < wanted) {
        if (look_up_every_ && !files_->wait_until_readable(fd_, *look_up_every_).value()) return Next::Interrupted;
        const IoResult<size_t> got = files_->read(fd_, std::span<uint8_t>(buffer_).subspan(end_));
        if (got.failed_with(EINTR)) return Next::Interrupted;
        if (!got.ok()) {
            error_ = got.error();
            return Next::Failed;
        }
        if (got.value() == 0) at_end_ = true;
        end_ += got.value();
    }
    return Next::Record;
}

SourceRecords::Next SourceRecords::next(std::span<const uint8_t, pcb::kRecordSize>& record) {
    if (end_ - begin_ < pcb::kRecordSize) {
        if (at_end_) return Next::End;
        if (const Next filled = fill(pcb::kRecordSize); filled != Next::Record) return filled;
        if (end_ - begin_ < pcb::kRecordSize) return Next::End;
    }
    record = std::span<const uint8_t, pcb::kRecordSize>(buffer_.data() + begin_, pcb::kRecordSize);
    begin_ += pcb::kRecordSize;
    return Next::Record;
}

DestinationRecords::DestinationRecords(FileSystem& files, int fd, uint64_t start_offset, size_t write_bytes,
                                       bool writer_thread)
    : files_(files),
      fd_(fd),
      start_offset_(start_offset),
      write_bytes_(write_bytes),
      filled_to_(start_offset),
      file_offset_(start_offset) {
    assert(write_bytes % zerova::kRecordSize == 0 && start_offset % zerova::kRecordSize == 0);
    for (Block& block : blocks_) block.bytes.resize(write_bytes);
    if (writer_thread) writer_ = start_quiet_thread([this] { write_handed_over(); });
}

DestinationRecords::~DestinationRecords() { stop_helper(writer_, mutex_, changed_, stopping_); }

std::span<uint8_t, zerova::kRecordSize> DestinationRecords::slot() {
    if (writer_) return building_;
    Block& filling = blocks_[handed_over_ % kBlocksUnderWay];
    return std::span<uint8_t, zerova::kRecordSize>(filling.bytes.data() + filling.used, zerova::kRecordSize);
}

IoStatus DestinationRecords::commit() {
    Block& filling = blocks_[handed_over_ % kBlocksUnderWay];
    if (writer_) stream_record(building_, filling.bytes.data() + filling.used);
    filling.used += zerova::kRecordSize;
    if (filling.used >= write_bytes_ - filled_to_ % write_bytes_) hand_over();
    if (failed_.load(std::memory_order_relaxed)) return wait_for_writes();
    return {};
}

IoStatus DestinationRecords::flush() {
    if (!failed_.load(std::memory_order_relaxed) && blocks_[handed_over_ % kBlocksUnderWay].used > 0) hand_over();
    return wait_for_writes();
}

// A failure's clean-up is made here, on the thread that handed the blocks over:
// cutting the file short is a step of the run that may take long and say so.
IoStatus DestinationRecords::wait_for_writes() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return written_ == handed_over_; });
    if (write_back_ != nullptr && error_ == 0) {
        // Every record is in the file; the disk may still refuse the last windows.
        if (const IoStatus waited = write_back_->all_waited(); !waited.ok()) done_with_failure(waited.error());
    }
    if (error_ != 0 && !cut_short_) {
        cut_short_ = true;
        file_offset_ = start_offset_ + records_in_file_ * zerova::kRecordSize;
        // Best effort: a failing disk may refuse, and a device or pipe has no size.
        [[maybe_unused]] const IoStatus ignored = files_.truncate(fd_, file_offset_);
    }
    return io_status(error_);
}

// The block being filled goes to the writer, and the next one to be filled is
// the oldest the writer is done with.
void DestinationRecords::hand_over() {
    const Block& filled = blocks_[handed_over_ % kBlocksUnderWay];
    filled_to_ += filled.used;
    publish_streamed();
    std::unique_lock lock(mutex_);
    ++handed_over_;
    if (writer_) {
        changed_.notify_all();
        changed_.wait(lock, [this] { return handed_over_ - written_ < kBlocksUnderWay; });
    } else {
        done_with_block(error_ == 0 ? write_block(filled) : error_);  // no other thread: the lock is free
    }
    blocks_[handed_over_ % kBlocksUnderWay].used = 0;
}

// The writer thread: each block handed over, in turn, until the records are destroyed.
void DestinationRecords::write_handed_over() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return written_ < handed_over_ || stopping_; });
        if (written_ == handed_over_) return;
        const Block& block = blocks_[written_ % kBlocksUnderWay];
        // After a failure the file ends at its last whole record: the blocks after it stay out.
        if (error_ != 0) {
            done_with_block(error_);
            continue;
        }
        lock.unlock();
        const int error = write_block(block);
        lock.lock();
        done_with_block(error);
    }
}

// Under the lock.
void DestinationRecords::done_with_block(int error) {
    ++written_;
    changed_.notify_all();
    if (error != 0) done_with_failure(error);
}

// Under the lock: the first failure stands.
void DestinationRecords::done_with_failure(int error) {
    if (error_ != 0) return;
    error_ = error;
    failed_.store(true, std::memory_order_relaxed);
}

int DestinationRecords::write_block(const Block& block) {
    const IoStatus written = write_out(std::span<const uint8_t>(block.bytes).first(block.used));
    return written.ok() ? 0 : written.error();
}

IoStatus DestinationRecords::write_out(std::span<const uint8_t> bytes) {
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const IoResult<size_t> put = files_.write(fd_, bytes.subspan(done));
        if (put.failed_with(EINTR)) continue;  // a signal came before anything was written: nothing lost
        if (!put.ok() || put.value() == 0) {
            error = put.ok() ? EIO : put.error();
            break;
        }
        done += put.value();
    }
    file_offset_ += done;
    records_in_file_ = (file_offset_ - start_offset_) / zerova::kRecordSize;
    if (error != 0) return io_status(error);
    if (write_back_ != nullptr) return write_back_->written_to(file_offset_);
    return {};
}

}  // namespace kestovan
