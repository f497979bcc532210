/*
 * Reads a users file or a stream as whole records, either in order through a buffer or by offset.
 * The calls that read in order share that buffer: its unread bytes run from start_ to end_, and
 * position_ is the input offset of start_. read_records_at leaves both alone, so workers can call
 * it side by side while nothing moves position_; pass_over then moves the in-order side past what
 * they read. A failed read ends the input like a real end, and read_error_ tells the two apart.
 */
#include "reading/users_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace kestovan {

namespace {

// Large enough that a system call reads hundreds of records.
constexpr size_t kChunk = size_t{1} << 20;

std::string open_error(int error) {
    return error == EISDIR ? std::string("is a directory") : std::string(std::strerror(error));
}

}  // namespace

Result<UsersInput, std::string> UsersInput::open(FileSystem& files, const std::string& path) {
    IoResult<std::pair<int, FileInfo>> opened = files.open_to_read(path);
    if (!opened.ok()) return failure(open_error(opened.error()));
    OpenFile file(files, opened.value().first);
    const FileInfo& what = opened.value().second;
    // Without a size, records_left is 0 and changed_since_opened is false.
    if (!what.is_regular) return UsersInput(files, std::move(file), std::nullopt);
    // `kestovan-list F >> F` would read its own lines back as users until the disk is full.
    const IoResult<FileInfo> output = files.info(STDOUT_FILENO);
    if (output.ok() && output.value().same_file_as(what)) return failure(std::string("input file is output"));
    [[maybe_unused]] const IoStatus advised = files.advise_reading_through(file.fd());
    UsersInput input(files, std::move(file), what.size);
    input.modified_ns_ = what.modified_ns;
    return input;
}

// When the file's details cannot be had, it counts as unchanged.
bool UsersInput::changed_since_opened() const {
    if (!size_) return false;
    const IoResult<FileInfo> now = files_->info(file_.fd());
    return now.ok() && (now.value().size != *size_ || now.value().modified_ns != modified_ns_);
}

// Static because each input keeps a pointer to its file system and may outlive this call.
Result<UsersInput, std::string> UsersInput::open(const std::string& path) {
    static PosixFileSystem files;
    return open(files, path);
}

UsersInput::UsersInput(FileSystem& files, OpenFile file, std::optional<uint64_t> size)
    : files_(&files), file_(std::move(file)), size_(size), buffer_(kChunk) {}

// Written out because read_error_ is atomic, which cannot be moved: its value is read and stored
// anew.
UsersInput::UsersInput(UsersInput&& other) noexcept
    : files_(other.files_),
      file_(std::move(other.file_)),
      size_(other.size_),
      buffer_(std::move(other.buffer_)),
      start_(other.start_),
      end_(other.end_),
      position_(other.position_),
      at_end_(other.at_end_),
      read_error_(other.read_error()),
      modified_ns_(other.modified_ns_) {}

size_t UsersInput::read_once(std::span<uint8_t> into) {
    for (;;) {
        const IoResult<size_t> got = files_->read(file_.fd(), into);
        if (got.ok()) return got.value();
        if (got.error() == EINTR) continue;
        read_error_ = got.error();
        return 0;
    }
}

// Makes at least `wanted` bytes available, fewer only at the end of input. With start_ 900, end_
// 1000 and 400 wanted, the 100 unread bytes move to the front and reading goes on behind them. The
// move, or a resize, spoils spans that peek and next gave out earlier.
void UsersInput::fill(size_t wanted) {
    if (end_ - start_ >= wanted || at_end_) return;
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    if (buffer_.size() < wanted) buffer_.resize(wanted);
    while (end_ < wanted && !at_end_) {
        const size_t got = read_once(std::span(buffer_).subspan(end_));
        at_end_ = got == 0;
        end_ += got;
    }
}

std::span<const uint8_t> UsersInput::peek(size_t count) {
    fill(count);
    return std::span<const uint8_t>(buffer_).subspan(start_, std::min(count, end_ - start_));
}

// Empty when less than a record is left; those bytes stay buffered and uncounted in position_.
std::span<const uint8_t> UsersInput::next(size_t record_size) {
    fill(record_size);
    if (end_ - start_ < record_size) return {};
    const std::span<const uint8_t> record = std::span<const uint8_t>(buffer_).subspan(start_, record_size);
    start_ += record_size;
    position_ += record_size;
    return record;
}

// `into` must have room for at least one record. With records of 400 bytes and 1000 buffered, the
// first call hands out 800 and keeps 200; if the next then reads 700 more, it returns two records
// and puts the last 100 bytes back in the buffer.
size_t UsersInput::read_records(std::span<uint8_t> into, size_t record_size) {
    const size_t room = into.size() / record_size * record_size;
    if (end_ - start_ >= record_size) {
        const size_t whole = std::min((end_ - start_) / record_size * record_size, room);
        std::memcpy(into.data(), buffer_.data() + start_, whole);
        start_ += whole;
        position_ += whole;
        return whole / record_size;
    }
    // Less than a record is buffered: it, and then straight from the descriptor.
    size_t got = end_ - start_;
    std::memcpy(into.data(), buffer_.data() + start_, got);
    start_ = end_ = 0;
    // Stops at the first whole record instead of filling `into`, so that a slow pipe's records are
    // not held back.
    while (got < record_size && !at_end_) {
        const size_t more = read_once(into.subspan(got, room - got));
        at_end_ = more == 0;
        got += more;
    }
    const size_t whole = got / record_size * record_size;
    std::memcpy(buffer_.data(), into.data() + whole, got - whole);
    end_ = got - whole;
    position_ += whole;
    return whole / record_size;
}

// Asks with a timeout of zero, so it never blocks itself. A failed check counts as no wait.
bool UsersInput::would_wait(size_t record_size) {
    if (end_ - start_ >= record_size || at_end_ || rewindable()) return false;
    const IoResult<bool> readable = files_->wait_until_readable(file_.fd(), std::chrono::milliseconds(0));
    return readable.ok() && !readable.value();
}

// The comparison keeps the subtraction from wrapping once position_ is past the size; a partial
// record at the end is not counted.
uint64_t UsersInput::records_left(size_t record_size) const {
    const uint64_t size = size_.value_or(0);
    return size > position_ ? (size - position_) / record_size : 0;
}

// `first` counts from position_, not from the file's start: at position_ 800, record 3 of 400
// bytes is read at offset 2000.
size_t UsersInput::read_records_at(uint64_t first, std::span<uint8_t> into, size_t record_size) const {
    const uint64_t left = records_left(record_size);
    if (first >= left) return 0;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(into.size() / record_size, left - first));
    return read_at(position_ + first * record_size, into.first(wanted * record_size)) / record_size;
}

size_t UsersInput::read_at(uint64_t offset, std::span<uint8_t> into) const {
    size_t got = 0;
    while (got < into.size()) {
        const IoResult<size_t> read = files_->read_at(file_.fd(), offset + got, into.subspan(got));
        if (!read.ok() && read.error() == EINTR) continue;
        if (!read.ok()) read_error_.store(read.error(), std::memory_order_relaxed);
        if (!read.ok() || read.value() == 0) break;
        got += read.value();
    }
    return got;
}

// Buffered bytes lie past the old position_, so they are dropped and the descriptor is set to the
// new one. If that seek fails, the input counts as ended rather than going on from a wrong offset.
void UsersInput::pass_over(uint64_t records, size_t record_size) {
    position_ += records * record_size;
    start_ = end_ = 0;
    at_end_ = !files_->seek(file_.fd(), position_).ok();
}

void UsersInput::skip(uint64_t bytes) {
    const uint64_t buffered = end_ - start_;
    if (bytes <= buffered) {
        start_ += static_cast<size_t>(bytes);
        position_ += bytes;
        return;
    }
    if (rewindable()) {
        const uint64_t target = std::min(position_ + bytes, *size_);
        if (files_->seek(file_.fd(), target).ok()) {
            start_ = end_ = 0;
            position_ = target;
            return;
        }
    }
    // Where seeking is not possible, the bytes are read and dropped, a buffer at a time.
    for (uint64_t left = bytes; left > 0;) {
        fill(1);
        if (end_ == start_) return;
        const size_t step = static_cast<size_t>(std::min<uint64_t>(left, end_ - start_));
        start_ += step;
        position_ += step;
        left -= step;
    }
}

// The seek comes first, so a failure leaves the reading state as it was.
bool UsersInput::rewind() {
    if (!rewindable() || !files_->seek(file_.fd(), 0).ok()) return false;
    start_ = end_ = 0;
    position_ = 0;
    at_end_ = false;
    read_error_ = 0;
    return true;
}

}  // namespace kestovan
