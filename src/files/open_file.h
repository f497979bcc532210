// A file a run has open: closed when the run lets go of it, on every way out.
#pragma once

#include <string>
#include <utility>

#include "files/file_system.h"

namespace kestovan {

class OpenFile {
public:
    OpenFile() = default;
    OpenFile(FileSystem& files, int fd) : files_(&files), fd_(fd) {}
    OpenFile(OpenFile&& other) noexcept : files_(other.files_), fd_(std::exchange(other.fd_, -1)) {}
    OpenFile& operator=(OpenFile&& other) noexcept {
        if (this != &other) {
            discard();
            files_ = other.files_;
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~OpenFile() { discard(); }

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Closes now and says how that went: what a written file owes its writer.
    IoStatus close() {
        if (fd_ < 0) return {};
        return files_->close(std::exchange(fd_, -1));
    }

private:
    // Closing a file only read, or one already given up on, has nothing left to report.
    void discard() {
        if (fd_ < 0) return;
        [[maybe_unused]] const IoStatus ignored = files_->close(std::exchange(fd_, -1));
    }

    FileSystem* files_ = nullptr;
    int fd_ = -1;
};

}  // namespace kestovan
