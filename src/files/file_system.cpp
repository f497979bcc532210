#include "files/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

namespace kestovan {
namespace {

FileInfo to_info(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev),
            static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size),
            static_cast<uint64_t>(st.st_blocks) * 512,
            S_ISDIR(st.st_mode),
            S_ISREG(st.st_mode),
            S_ISCHR(st.st_mode),
            S_ISFIFO(st.st_mode),
            S_ISBLK(st.st_mode),
            static_cast<uint64_t>(st.st_nlink),
            static_cast<uint32_t>(st.st_mode & 07777),
            static_cast<uint32_t>(st.st_uid),
            static_cast<uint32_t>(st.st_gid),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A kernel that cannot tell (before Linux 5.8) says no.
bool is_mount_point(int fd) {
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, 0, &sx) != 0) return false;
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
    (void)fd;
    return false;
#endif
}

// EINTR is passed on: a FIFO whose other end never comes must not keep Ctrl-C
// from ending the run. O_NOCTTY: a terminal named as a file never becomes ours.
// A users file holds every user's password: a new one is for its owner alone.
IoResult<int> open_file(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) return fd;
    return failure(errno);
}

IoStatus status_of(int result) { return io_status(result != 0 ? errno : 0); }

#ifdef __linux__
IoStatus sync_range(int fd, uint64_t offset, uint64_t length, unsigned flags) {
    for (;;) {
        if (::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), flags) == 0) return {};
        if (errno != EINTR) return failure(errno);
    }
}
#endif

}  // namespace

IoResult<bool> PosixFileSystem::entry_exists(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return failure(errno);
}

IoResult<FileInfo> PosixFileSystem::info(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return failure(errno);
    return to_info(st);
}

IoResult<FileInfo> PosixFileSystem::info(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failure(errno);
    FileInfo info = to_info(st);
    info.is_mount_point = is_mount_point(fd);
    return info;
}

IoResult<FileInfo> PosixFileSystem::entry_info(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return failure(errno);
    return to_info(st);
}

IoResult<std::string> PosixFileSystem::resolved_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return failure(errno);
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool PosixFileSystem::is_terminal(int fd) { return ::isatty(fd) == 1; }

std::optional<uint64_t> usable_free_bytes(const BlockCounts& counts) {
    if (counts.blocks == 0) return std::nullopt;
    return counts.available * counts.block_size;
}

IoResult<uint64_t> PosixFileSystem::free_space(int fd) {
    struct statvfs vfs {};
    if (::fstatvfs(fd, &vfs) != 0) return failure(errno);
    const std::optional<uint64_t> usable = usable_free_bytes({vfs.f_blocks, vfs.f_bfree, vfs.f_bavail, vfs.f_frsize});
    if (!usable) return failure(EOPNOTSUPP);
    return *usable;
}

IoResult<int> PosixFileSystem::open_for_reading(const std::string& path) { return open_file(path, O_RDONLY); }

IoResult<int> PosixFileSystem::create_new(const std::string& path) {
    return open_file(path, O_WRONLY | O_CREAT | O_EXCL);
}

// Read-write, so that what is checked and locked is what is written. A FIFO opened
// so would never wait for its reader and would hold the records nobody reads.
IoResult<int> PosixFileSystem::open_for_writing(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return open_file(path, O_WRONLY | O_CREAT);
    IoResult<int> opened = open_file(path, O_RDWR | O_CREAT);
    if (opened.failed_with(EACCES)) opened = open_file(path, O_WRONLY | O_CREAT);
    return opened;
}

IoResult<int> PosixFileSystem::open_entry_for_reading(const std::string& path) {
    return open_file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
}

IoResult<std::vector<std::string>> PosixFileSystem::folder_entries(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return failure(errno);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) return failure(error);
    return names;
}

IoStatus PosixFileSystem::lock(int fd) { return status_of(::flock(fd, LOCK_EX | LOCK_NB)); }

IoStatus PosixFileSystem::seek(int fd, uint64_t offset) {
    return io_status(::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0);
}

IoStatus PosixFileSystem::truncate(int fd, uint64_t size) {
    return status_of(::ftruncate(fd, static_cast<off_t>(size)));
}

// The owner first: a change of owner clears the set-user-ID bits the mode then sets.
IoStatus PosixFileSystem::copy_owner_and_mode(int fd, const FileInfo& like) {
    if (::fchown(fd, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) return failure(errno);
    return status_of(::fchmod(fd, static_cast<mode_t>(like.mode)));
}

// A board's programs often reach the users file through such a list (the BBS's
// own user given read and write), which a new file would not have.
IoStatus PosixFileSystem::copy_access_list(int from_fd, int to_fd) {
    constexpr const char* kAccessList = "system.posix_acl_access";
    const ssize_t size = ::fgetxattr(from_fd, kAccessList, nullptr, 0);
    if (size < 0) {
        if (errno != ENODATA && errno != EOPNOTSUPP) return failure(errno);
        // None, so none for the new file either: not one its folder's default gave it.
        if (::fremovexattr(to_fd, kAccessList) == 0 || errno == ENODATA || errno == EOPNOTSUPP) return {};
        return failure(errno);
    }
    std::vector<char> list(static_cast<size_t>(size));
    const ssize_t read = ::fgetxattr(from_fd, kAccessList, list.data(), list.size());
    if (read < 0) return failure(errno);
    return status_of(::fsetxattr(to_fd, kAccessList, list.data(), static_cast<size_t>(read), 0));
}

namespace {

// Whether the kernel or the file system offers no such copy: the next way is tried.
bool copy_not_offered(int error) {
    return error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL || error == ENOSYS ||
           error == EBADF || error == EPERM;
}

IoStatus write_all_at(int fd, const uint8_t* bytes, size_t length, uint64_t offset) {
    for (size_t put = 0; put < length;) {
        const ssize_t n = ::pwrite(fd, bytes + put, length - put, static_cast<off_t>(offset + put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return failure(n < 0 ? errno : EIO);
        put += static_cast<size_t>(n);
    }
    return {};
}

// The start of the file copied through the program's memory, the way of last resort.
IoStatus copy_through_memory(int from_fd, int to_fd, uint64_t length) {
    std::vector<uint8_t> block(size_t{1} << 20);
    for (uint64_t done = 0; done < length;) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(block.size(), length - done));
        const ssize_t got = ::pread(from_fd, block.data(), wanted, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return failure(got < 0 ? errno : EIO);  // the file is shorter than it was
        if (const IoStatus written = write_all_at(to_fd, block.data(), static_cast<size_t>(got), done); !written.ok())
            return written;
        done += static_cast<uint64_t>(got);
    }
    return {};
}

#ifdef __linux__
IoStatus copy_in_kernel(int from_fd, int to_fd, uint64_t length) {
    loff_t from = 0;
    loff_t to = 0;
    while (static_cast<uint64_t>(from) < length) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(length - static_cast<uint64_t>(from), 1u << 30));
        const ssize_t n = ::copy_file_range(from_fd, &from, to_fd, &to, wanted, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && from == 0 && copy_not_offered(errno)) return copy_through_memory(from_fd, to_fd, length);
        if (n <= 0) return failure(n < 0 ? errno : EIO);
    }
    return {};
}
#endif

}  // namespace

// A whole file is cloned (shared blocks cost no space and no time); a start that
// ends inside the file's last block cannot be, and is copied.
IoStatus PosixFileSystem::copy_start(int from_fd, int to_fd, uint64_t length) {
    if (length == 0) return {};
#ifdef __linux__
    struct stat from {};
    if (::fstat(from_fd, &from) != 0) return failure(errno);
    if (static_cast<uint64_t>(from.st_size) == length) {
        if (::ioctl(to_fd, FICLONE, from_fd) == 0) return {};
        if (!copy_not_offered(errno)) return failure(errno);
    }
    return copy_in_kernel(from_fd, to_fd, length);
#else
    return copy_through_memory(from_fd, to_fd, length);
#endif
}

namespace {

std::string user_attribute(const std::string& name) { return "user." + name; }

}  // namespace

IoStatus PosixFileSystem::set_mark(int fd, const std::string& name, const std::string& value) {
    return status_of(::fsetxattr(fd, user_attribute(name).c_str(), value.data(), value.size(), 0));
}

IoResult<std::string> PosixFileSystem::mark(int fd, const std::string& name) {
    std::string value(256, '\0');
    const ssize_t size = ::fgetxattr(fd, user_attribute(name).c_str(), value.data(), value.size());
    if (size < 0) return failure(errno);
    value.resize(static_cast<size_t>(size));
    return value;
}

IoStatus PosixFileSystem::remove_mark(int fd, const std::string& name) {
    return status_of(::fremovexattr(fd, user_attribute(name).c_str()));
}

IoStatus PosixFileSystem::rename(const std::string& from, const std::string& to) {
    return status_of(::rename(from.c_str(), to.c_str()));
}

IoStatus PosixFileSystem::remove(const std::string& path) { return status_of(::unlink(path.c_str())); }

IoStatus PosixFileSystem::reserve(int fd, uint64_t offset, uint64_t length) {
    // A reservation does not meet the file size limit the writes would meet.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && offset + length > limit.rlim_cur)
        return failure(EFBIG);
#ifdef __linux__
    for (;;) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length)) == 0)
            return {};
        if (errno != EINTR) return failure(errno == ENOSYS ? EOPNOTSUPP : errno);
    }
#else
    (void)fd;
    (void)offset;
    (void)length;
    return failure(EOPNOTSUPP);
#endif
}

IoStatus PosixFileSystem::sync_folder_of(const std::string& path) {
    std::error_code unresolved;
    std::filesystem::path folder = std::filesystem::weakly_canonical(path, unresolved).parent_path();
    if (unresolved || folder.empty()) folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    const IoStatus synced = status_of(::fsync(fd));
    ::close(fd);
    return synced;
}

IoStatus PosixFileSystem::sync(int fd) {
#ifdef __linux__
    return status_of(::fdatasync(fd));
#else
    return status_of(::fsync(fd));
#endif
}

#ifdef __linux__
IoStatus PosixFileSystem::start_write_back(int fd, uint64_t offset, uint64_t length) {
    return sync_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

IoStatus PosixFileSystem::wait_write_back(int fd, uint64_t offset, uint64_t length) {
    return sync_range(fd, offset, length,
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}
#else
IoStatus PosixFileSystem::start_write_back(int, uint64_t, uint64_t) { return failure(ENOSYS); }

IoStatus PosixFileSystem::wait_write_back(int, uint64_t, uint64_t) { return failure(ENOSYS); }
#endif

// EINTR is passed on: a source that blocks (a pipe, a stalled network file) must
// not keep Ctrl-C from ending the run.
IoResult<size_t> PosixFileSystem::read(int fd, std::span<uint8_t> buffer) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    return failure(errno);
}

IoResult<bool> PosixFileSystem::wait_until_readable(int fd, std::chrono::milliseconds limit) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno == EINTR) return false;
    return true;  // the read that follows meets the failure and reports it
}

IoResult<size_t> PosixFileSystem::read_at(int fd, uint64_t offset, std::span<uint8_t> buffer) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    return failure(errno);
}

IoResult<size_t> PosixFileSystem::write(int fd, std::span<const uint8_t> bytes) {
    for (;;) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return failure(errno);
    }
}

IoResult<std::pair<int, FileInfo>> FileSystem::open_to_read(const std::string& path) {
    IoResult<int> opened = open_for_reading(path);
    if (!opened.ok()) return failure(opened.error());
    const int fd = opened.value();
    IoResult<FileInfo> what = info(fd);
    const int error = !what.ok() ? what.error() : what.value().is_directory ? EISDIR : 0;
    if (error == 0) return std::pair(fd, what.value());
    [[maybe_unused]] const IoStatus closed = close(fd);
    return failure(error);
}

IoStatus PosixFileSystem::advise_reading_through(int fd) {
    return io_status(::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL));
}

// On Linux a close interrupted by a signal has released the descriptor all the same.
IoStatus PosixFileSystem::close(int fd) { return io_status(::close(fd) != 0 && errno != EINTR ? errno : 0); }

}  // namespace kestovan
