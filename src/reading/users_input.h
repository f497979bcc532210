// A users file opened for the lister, through the file layer: read in order
// through its descriptor in large chunks, whatever it is (a regular file, a
// pipe, a device), so memory stays the same for a file of any length, endless
// ones included; and a regular file's records read by their place as well, on
// any thread, so that several read at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "files/file_system.h"
#include "files/open_file.h"

namespace kestovan {

class UsersInput {
public:
    // Opens `path` for reading; the error is what to say after the file's name.
    [[nodiscard]] static Result<UsersInput, std::string> open(FileSystem& files, const std::string& path);
    // The same through the process's own file system.
    [[nodiscard]] static Result<UsersInput, std::string> open(const std::string& path);

    UsersInput(UsersInput&& other) noexcept;
    UsersInput& operator=(UsersInput&&) = delete;
    UsersInput(const UsersInput&) = delete;
    ~UsersInput() = default;

    // The size of a regular file; nothing for a pipe or a device.
    [[nodiscard]] std::optional<uint64_t> size() const { return size_; }
    // Whether it can be read again from the start (a regular file can).
    [[nodiscard]] bool rewindable() const { return size_.has_value(); }

    // Up to `count` bytes from where reading stands, without consuming them;
    // fewer only at the end.
    [[nodiscard]] std::span<const uint8_t> peek(size_t count);

    // The next whole record, or an empty span at the end. Valid until the next call.
    [[nodiscard]] std::span<const uint8_t> next(size_t record_size);

    // Passes over `bytes` bytes, or up to the end when there are fewer.
    void skip(uint64_t bytes);

    // Whole records read into `into`, as many as fit, or fewer: at least one
    // (what is buffered, or what one read brings, so that a pipe is listed as
    // it comes), none at the end. A record begun but not ended waits for the
    // rest, or is the tail once the input ends.
    [[nodiscard]] size_t read_records(std::span<uint8_t> into, size_t record_size);
    // Whether read_records() would wait for the input (a pipe with nothing in it).
    [[nodiscard]] bool would_wait(size_t record_size);

    // Whether its records can be read by their place, several at once: a
    // regular file that says it holds something.
    [[nodiscard]] bool readable_by_place() const { return size_.value_or(0) > 0; }
    // The whole records from where reading stands to the end, as its size says.
    [[nodiscard]] uint64_t records_left(size_t record_size) const;
    // Whole records read into `into` from the record `first` places after where
    // reading stands, as many as fit, fewer at the end; reading stays where it
    // is. Safe on several threads at once.
    [[nodiscard]] size_t read_records_at(uint64_t first, std::span<uint8_t> into, size_t record_size) const;
    // Bytes read into `into` from `offset` of the file, by place: fewer only
    // at its end. Safe on several threads at once.
    [[nodiscard]] size_t read_at(uint64_t offset, std::span<uint8_t> into) const;
    // Reading in order goes on after `records` read by their place.
    void pass_over(uint64_t records, size_t record_size);

    // Back to the first byte, for a second pass.
    [[nodiscard]] bool rewind();

    // Bytes after the last whole record, once next() has reached the end.
    [[nodiscard]] uint64_t leftover() const { return end_ - start_; }
    // The errno of a failed read, which ends the input early.
    [[nodiscard]] int read_error() const { return read_error_.load(std::memory_order_relaxed); }

    // Whether a regular file's size or time of change now differs from when it
    // was opened: something wrote it, or cut it, while it was read. Never for
    // a pipe or a device, which have neither.
    [[nodiscard]] bool changed_since_opened() const;

private:
    UsersInput(FileSystem& files, OpenFile file, std::optional<uint64_t> size);
    void fill(size_t wanted);
    // One read into `into`: its byte count, 0 at the end or on a failure (kept).
    size_t read_once(std::span<uint8_t> into);

    FileSystem* files_;
    OpenFile file_;
    std::optional<uint64_t> size_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    size_t end_ = 0;
    uint64_t position_ = 0;  // in the file, of buffer_[start_]
    bool at_end_ = false;
    mutable std::atomic<int> read_error_ = 0;
    int64_t modified_ns_ = 0;  // of a regular file, when it was opened
};

}  // namespace kestovan
