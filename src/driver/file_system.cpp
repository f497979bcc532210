/*
 * Carries out the file operations with POSIX calls and turns their -1 results into values the
 * caller can test, mostly with errno copied out before another call can change it. Descriptors are
 * plain ints that the caller owns and must hand to close. Opens and writes start again after a
 * signal, while read reports the interruption.
 */
#include "driver/file_system.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestovan {
namespace {

FileInfo to_info(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
            S_ISDIR(st.st_mode), S_ISREG(st.st_mode)};
}

// O_CLOEXEC keeps the descriptor out of any program started later. The mode 0666 counts only when
// O_CREAT makes a file, and the umask narrows it.
IoResult<int> open_file(const std::string& path, int flags) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (fd >= 0) return {fd, 0};
        if (errno != EINTR) return {-1, errno};
    }
}

}  // namespace

// Uses lstat, so a link that leads nowhere counts as an entry here, while info on the same path
// follows it and returns nothing.
bool PosixFileSystem::entry_exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<FileInfo> PosixFileSystem::info(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return to_info(st);
}

IoResult<FileInfo> PosixFileSystem::info(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {{}, errno};
    return {to_info(st), 0};
}

IoResult<int> PosixFileSystem::open_for_reading(const std::string& path) { return open_file(path, O_RDONLY); }

IoResult<int> PosixFileSystem::create_empty(const std::string& path) {
    return open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
}

IoResult<int> PosixFileSystem::open_for_writing(const std::string& path) { return open_file(path, O_WRONLY); }

int PosixFileSystem::seek(int fd, uint64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

// The file offset stays where it was, so after a cut the next write needs a seek first, or it
// leaves a gap of zeros.
int PosixFileSystem::truncate(int fd, uint64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) != 0 ? errno : 0;
}

// EINTR is passed on: a source that blocks (a pipe, a stalled network file) must
// not keep Ctrl-C from ending the run.
IoResult<size_t> PosixFileSystem::read(int fd, std::span<uint8_t> buffer) {
    // Zero bytes for a non-empty buffer is a success and means the end of the input.
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return {static_cast<size_t>(n), 0};
    return {0, errno};
}

IoResult<size_t> PosixFileSystem::write(int fd, std::span<const uint8_t> bytes) {
    for (;;) {
        // EINTR comes only when nothing was written, so trying again repeats no bytes. A count
        // below bytes.size() is still a success, and the caller must write the rest.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n >= 0) return {static_cast<size_t>(n), 0};
        if (errno != EINTR) return {0, errno};
    }
}

// On Linux a close interrupted by a signal has released the descriptor all the same.
int PosixFileSystem::close(int fd) { return ::close(fd) != 0 && errno != EINTR ? errno : 0; }

}  // namespace kestovan
