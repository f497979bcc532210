// The file operations a run needs, behind an interface so tests can make any one
// of them fail. Errors are errno values; 0 means success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestovan {

template <class T>
struct IoResult {
    T value{};
    int error = 0;
    bool ok() const { return error == 0; }
};

struct FileInfo {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    bool is_directory = false;
    bool is_regular = false;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Whether the path names any directory entry at all (a file of any kind, a
    // directory, a link even when it leads nowhere).
    virtual bool entry_exists(const std::string& path) = 0;
    // What the path leads to, following links.
    virtual std::optional<FileInfo> info(const std::string& path) = 0;
    virtual IoResult<FileInfo> info(int fd) = 0;

    virtual IoResult<int> open_for_reading(const std::string& path) = 0;
    virtual IoResult<int> create_empty(const std::string& path) = 0;     // created or truncated
    virtual IoResult<int> open_for_writing(const std::string& path) = 0;  // kept as it is
    virtual int seek(int fd, uint64_t offset) = 0;
    virtual int truncate(int fd, uint64_t size) = 0;
    // May fail with EINTR when a signal arrives while it waits.
    virtual IoResult<size_t> read(int fd, std::span<uint8_t> buffer) = 0;
    virtual IoResult<size_t> write(int fd, std::span<const uint8_t> bytes) = 0;
    virtual int close(int fd) = 0;
};

class PosixFileSystem final : public FileSystem {
public:
    bool entry_exists(const std::string& path) override;
    std::optional<FileInfo> info(const std::string& path) override;
    IoResult<FileInfo> info(int fd) override;
    IoResult<int> open_for_reading(const std::string& path) override;
    IoResult<int> create_empty(const std::string& path) override;
    IoResult<int> open_for_writing(const std::string& path) override;
    int seek(int fd, uint64_t offset) override;
    int truncate(int fd, uint64_t size) override;
    IoResult<size_t> read(int fd, std::span<uint8_t> buffer) override;
    IoResult<size_t> write(int fd, std::span<const uint8_t> bytes) override;
    int close(int fd) override;
};

}  // namespace kestovan
