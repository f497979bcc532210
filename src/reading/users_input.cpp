#include "reading/users_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestovan {

namespace {

// Large enough that a system call reads hundreds of records.
constexpr size_t kChunk = size_t{1} << 20;

int64_t modified_ns(const struct stat& status) {
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

}  // namespace

Result<UsersInput, std::string> UsersInput::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure(std::string(std::strerror(errno)));
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(std::string(std::strerror(error)));
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(fd);
        return failure(std::string("is a directory"));
    }
    if (!S_ISREG(status.st_mode)) return UsersInput(fd, std::nullopt);
    // `kestovan-list F >> F` would read its own lines back as users until the disk is full.
    struct stat output {};
    if (fstat(STDOUT_FILENO, &output) == 0 && output.st_dev == status.st_dev && output.st_ino == status.st_ino) {
        ::close(fd);
        return failure(std::string("input file is output"));
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    UsersInput input(fd, static_cast<uint64_t>(status.st_size));
    input.modified_ns_ = modified_ns(status);
    return input;
}

bool UsersInput::changed_since_opened() const {
    struct stat status {};
    if (!size_ || fstat(fd_, &status) != 0) return false;
    return static_cast<uint64_t>(status.st_size) != *size_ || modified_ns(status) != modified_ns_;
}

UsersInput::UsersInput(int fd, std::optional<uint64_t> size) : fd_(fd), size_(size), buffer_(kChunk) {}

UsersInput::UsersInput(UsersInput&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      buffer_(std::move(other.buffer_)),
      start_(other.start_),
      end_(other.end_),
      position_(other.position_),
      at_end_(other.at_end_),
      read_error_(other.read_error_),
      modified_ns_(other.modified_ns_) {}

UsersInput::~UsersInput() {
    if (fd_ >= 0) ::close(fd_);
}

void UsersInput::fill(size_t wanted) {
    if (end_ - start_ >= wanted || at_end_) return;
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    if (buffer_.size() < wanted) buffer_.resize(wanted);
    while (end_ < wanted && !at_end_) {
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            at_end_ = true;
            if (got < 0) read_error_ = errno;
            break;
        }
        end_ += static_cast<size_t>(got);
    }
}

std::span<const uint8_t> UsersInput::peek(size_t count) {
    fill(count);
    return std::span<const uint8_t>(buffer_).subspan(start_, std::min(count, end_ - start_));
}

std::span<const uint8_t> UsersInput::next(size_t record_size) {
    fill(record_size);
    if (end_ - start_ < record_size) return {};
    const std::span<const uint8_t> record = std::span<const uint8_t>(buffer_).subspan(start_, record_size);
    start_ += record_size;
    position_ += record_size;
    return record;
}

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
    while (got < record_size && !at_end_) {
        const ssize_t n = ::read(fd_, into.data() + got, room - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            at_end_ = true;
            if (n < 0) read_error_ = errno;
            break;
        }
        got += static_cast<size_t>(n);
    }
    const size_t whole = got / record_size * record_size;
    std::memcpy(buffer_.data(), into.data() + whole, got - whole);
    end_ = got - whole;
    position_ += whole;
    return whole / record_size;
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
        if (lseek(fd_, static_cast<off_t>(target), SEEK_SET) >= 0) {
            start_ = end_ = 0;
            position_ = target;
            return;
        }
    }
    for (uint64_t left = bytes; left > 0;) {
        fill(1);
        if (end_ == start_) return;
        const size_t step = static_cast<size_t>(std::min<uint64_t>(left, end_ - start_));
        start_ += step;
        position_ += step;
        left -= step;
    }
}

bool UsersInput::rewind() {
    if (!rewindable() || lseek(fd_, 0, SEEK_SET) != 0) return false;
    start_ = end_ = 0;
    position_ = 0;
    at_end_ = false;
    read_error_ = 0;
    return true;
}

}  // namespace kestovan
