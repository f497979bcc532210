// The file operations a run needs, behind an interface so tests can make any one
// of them fail. Every operation answers with an IoResult: its value, or the
// errno that stopped it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace kestovan {

// The error is the errno.
template <class T>
using IoResult = Result<T, int>;
using IoStatus = Status<int>;

// Done for 0, else the failure with that errno.
inline IoStatus io_status(int error) {
    if (error == 0) return {};
    return failure(error);
}

struct FileInfo {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    uint64_t allocated = 0;  // bytes of disk the file holds
    bool is_directory = false;
    bool is_regular = false;
    bool is_character_device = false;
    bool is_fifo = false;
    bool is_block_device = false;
    uint64_t links = 1;  // names the file has (hard links)
    uint32_t mode = 0;   // permission bits
    uint32_t owner = 0;
    uint32_t group = 0;
    int64_t modified_ns = 0;      // when its contents last changed, in nanoseconds since 1970
    bool is_mount_point = false;  // a file mounted over a name (a container's bind mount): no rename takes its place

    bool same_file_as(const FileInfo& other) const { return device == other.device && inode == other.inode; }
};

// What statvfs says of a file system's blocks.
struct BlockCounts {
    uint64_t blocks = 0;     // in all
    uint64_t free = 0;       // free, those kept for the superuser among them
    uint64_t available = 0;  // free for an ordinary user
    uint64_t block_size = 0;
};

// Bytes an ordinary user may still fill: the blocks kept for the superuser are
// no room for a board's users, whoever runs the conversion. Nothing where the
// file system reports no blocks at all (ramfs: no limit but memory).
[[nodiscard]] std::optional<uint64_t> usable_free_bytes(const BlockCounts& counts);

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Whether the path names any directory entry at all (a file of any kind, a
    // directory, a link even when it leads nowhere).
    virtual IoResult<bool> entry_exists(const std::string& path) = 0;
    // What the path leads to, following links.
    virtual IoResult<FileInfo> info(const std::string& path) = 0;
    virtual IoResult<FileInfo> info(int fd) = 0;
    // What the path itself is, a link not followed.
    virtual IoResult<FileInfo> entry_info(const std::string& path) = 0;
    // The path with every link followed, from the root.
    virtual IoResult<std::string> resolved_path(const std::string& path) = 0;
    virtual bool is_terminal(int fd) = 0;
    // Bytes of the file system holding the file that an ordinary user may still
    // fill; fails where it does not say (one that reports no blocks at all, as
    // ramfs does, has no limit but memory).
    virtual IoResult<uint64_t> free_space(int fd) = 0;

    // The opens wait for the other end of a FIFO; a signal ends the wait with EINTR.
    virtual IoResult<int> open_for_reading(const std::string& path) = 0;
    virtual IoResult<int> create_new(const std::string& path) = 0;  // created empty where there was nothing
    // An existing file kept as it is, open for reading and writing, or writing
    // only when it may not be read (a FIFO: writing only); created where a link
    // leads nowhere.
    virtual IoResult<int> open_for_writing(const std::string& path) = 0;
    // Opens what the path itself names for reading: a link is not followed
    // (ELOOP) and a FIFO never keeps the open waiting for its writer.
    virtual IoResult<int> open_entry_for_reading(const std::string& path) = 0;
    // The names a folder holds, "." and ".." left out.
    virtual IoResult<std::vector<std::string>> folder_entries(const std::string& folder) = 0;
    // Takes the run's exclusive advisory lock; EWOULDBLOCK while another run holds it.
    virtual IoStatus lock(int fd) = 0;
    virtual IoStatus seek(int fd, uint64_t offset) = 0;
    virtual IoStatus truncate(int fd, uint64_t size) = 0;
    // Gives the file the owner, group and permission bits of `like`.
    virtual IoStatus copy_owner_and_mode(int fd, const FileInfo& like) = 0;
    // Gives `to_fd` the access list (setfacl's) of `from_fd`, or none where it has
    // none; a file system that keeps no such lists has nothing to copy.
    virtual IoStatus copy_access_list(int from_fd, int to_fd) = 0;
    // Copies the first `length` bytes of `from_fd` to the same offsets of
    // `to_fd`, sharing the disk blocks where the file system can (a reflink),
    // copied inside the kernel otherwise; the files' positions do not move.
    virtual IoStatus copy_start(int from_fd, int to_fd, uint64_t length) = 0;
    // A mark the file carries of its own (an extended attribute of the user
    // namespace); EOPNOTSUPP where the file system keeps none, ENODATA where
    // the file has no such mark.
    virtual IoStatus set_mark(int fd, const std::string& name, const std::string& value) = 0;
    virtual IoResult<std::string> mark(int fd, const std::string& name) = 0;
    virtual IoStatus remove_mark(int fd, const std::string& name) = 0;
    // Puts `from` in the place of `to` in one step: `to` names either file, never none.
    virtual IoStatus rename(const std::string& from, const std::string& to) = 0;
    virtual IoStatus remove(const std::string& path) = 0;
    // Secures the disk blocks for `length` bytes from `offset` without changing
    // the file's size; EOPNOTSUPP where the file system cannot, EFBIG where the
    // file could not grow that far (the process's file size limit).
    virtual IoStatus reserve(int fd, uint64_t offset, uint64_t length) = 0;
    // Waits until what was written is on the disk; EINVAL for what cannot be
    // synced (a pipe, a terminal, /dev/null).
    virtual IoStatus sync(int fd) = 0;
    // Starts writing the range's written bytes to the disk and returns without
    // waiting; ESPIPE or EINVAL for what cannot be synced, ENOSYS where the
    // system cannot write a range back. Only sync() secures the file's size.
    virtual IoStatus start_write_back(int fd, uint64_t offset, uint64_t length) = 0;
    // Writes the range's written bytes to the disk and waits until they are
    // there, failing as start_write_back does.
    virtual IoStatus wait_write_back(int fd, uint64_t offset, uint64_t length) = 0;
    // Waits until the folder entry that names `path` is on the disk: a new
    // file's name is not part of the file's own data.
    virtual IoStatus sync_folder_of(const std::string& path) = 0;
    // May fail with EINTR when a signal arrives while it waits.
    virtual IoResult<size_t> read(int fd, std::span<uint8_t> buffer) = 0;
    // Whether a read would not wait, waiting at most `limit`; false too when a
    // signal ends the wait.
    virtual IoResult<bool> wait_until_readable(int fd, std::chrono::milliseconds limit) = 0;
    // Reads at `offset` without moving the file's position.
    virtual IoResult<size_t> read_at(int fd, uint64_t offset, std::span<uint8_t> buffer) = 0;
    virtual IoResult<size_t> write(int fd, std::span<const uint8_t> bytes) = 0;
    virtual IoStatus close(int fd) = 0;

    // Tells the system the file is to be read from start to end, so that it
    // reads ahead; where it cannot be told, nothing is lost.
    virtual IoStatus advise_reading_through(int fd) {
        (void)fd;
        return {};
    }
    // Opens for reading what is not a folder (EISDIR for one), with what it is.
    [[nodiscard]] IoResult<std::pair<int, FileInfo>> open_to_read(const std::string& path);
};

class PosixFileSystem final : public FileSystem {
public:
    IoResult<bool> entry_exists(const std::string& path) override;
    IoResult<FileInfo> info(const std::string& path) override;
    IoResult<FileInfo> info(int fd) override;
    IoResult<FileInfo> entry_info(const std::string& path) override;
    IoResult<std::string> resolved_path(const std::string& path) override;
    bool is_terminal(int fd) override;
    IoResult<uint64_t> free_space(int fd) override;
    IoResult<int> open_for_reading(const std::string& path) override;
    IoResult<int> create_new(const std::string& path) override;
    IoResult<int> open_for_writing(const std::string& path) override;
    IoResult<int> open_entry_for_reading(const std::string& path) override;
    IoResult<std::vector<std::string>> folder_entries(const std::string& folder) override;
    IoStatus lock(int fd) override;
    IoStatus seek(int fd, uint64_t offset) override;
    IoStatus truncate(int fd, uint64_t size) override;
    IoStatus copy_owner_and_mode(int fd, const FileInfo& like) override;
    IoStatus copy_access_list(int from_fd, int to_fd) override;
    IoStatus copy_start(int from_fd, int to_fd, uint64_t length) override;
    IoStatus set_mark(int fd, const std::string& name, const std::string& value) override;
    IoResult<std::string> mark(int fd, const std::string& name) override;
    IoStatus remove_mark(int fd, const std::string& name) override;
    IoStatus rename(const std::string& from, const std::string& to) override;
    IoStatus remove(const std::string& path) override;
    IoStatus reserve(int fd, uint64_t offset, uint64_t length) override;
    IoStatus sync(int fd) override;
    IoStatus start_write_back(int fd, uint64_t offset, uint64_t length) override;
    IoStatus wait_write_back(int fd, uint64_t offset, uint64_t length) override;
    IoStatus sync_folder_of(const std::string& path) override;
    IoResult<size_t> read(int fd, std::span<uint8_t> buffer) override;
    IoResult<bool> wait_until_readable(int fd, std::chrono::milliseconds limit) override;
    IoResult<size_t> read_at(int fd, uint64_t offset, std::span<uint8_t> buffer) override;
    IoResult<size_t> write(int fd, std::span<const uint8_t> bytes) override;
    IoStatus close(int fd) override;
    IoStatus advise_reading_through(int fd) override;
};

}  // namespace kestovan
