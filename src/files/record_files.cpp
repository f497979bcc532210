#include "files/record_files.h"

#include <cassert>
#include <cerrno>
#include <cstring>

namespace kestovan {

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

DestinationRecords::DestinationRecords(FileSystem& files, int fd, uint64_t start_offset, size_t write_bytes)
    : files_(files),
      fd_(fd),
      start_offset_(start_offset),
      file_offset_(start_offset),
      write_bytes_(write_bytes),
      buffer_(write_bytes) {
    assert(write_bytes % zerova::kRecordSize == 0 && start_offset % zerova::kRecordSize == 0);
}

std::span<uint8_t, zerova::kRecordSize> DestinationRecords::slot() {
    return std::span<uint8_t, zerova::kRecordSize>(buffer_.data() + used_, zerova::kRecordSize);
}

IoStatus DestinationRecords::commit() {
    used_ += zerova::kRecordSize;
    const size_t due = write_bytes_ - file_offset_ % write_bytes_;
    return used_ >= due ? write_out(due) : IoStatus{};
}

IoStatus DestinationRecords::flush() { return write_out(used_); }

// Writes the first `bytes` taken and keeps the rest for the next write.
IoStatus DestinationRecords::write_out(size_t bytes) {
    size_t done = 0;
    int error = 0;
    while (done < bytes) {
        const IoResult<size_t> put = files_.write(fd_, std::span<const uint8_t>(buffer_).subspan(done, bytes - done));
        if (put.failed_with(EINTR)) continue;  // a signal came before anything was written: nothing lost
        if (!put.ok() || put.value() == 0) {
            error = put.ok() ? EIO : put.error();
            break;
        }
        done += put.value();
    }
    file_offset_ += done;
    records_in_file_ = (file_offset_ - start_offset_) / zerova::kRecordSize;
    if (error == 0 && write_back_ != nullptr) {
        const IoStatus written_back = write_back_->written_to(file_offset_);
        if (!written_back.ok()) error = written_back.error();
    }
    if (error != 0) {
        file_offset_ = start_offset_ + records_in_file_ * zerova::kRecordSize;
        // Best effort: a failing disk may refuse, and a device or pipe has no size.
        [[maybe_unused]] const IoStatus ignored = files_.truncate(fd_, file_offset_);
        used_ = 0;
        return io_status(error);
    }
    std::memmove(buffer_.data(), buffer_.data() + bytes, used_ - bytes);
    used_ -= bytes;
    return {};
}

}  // namespace kestovan
