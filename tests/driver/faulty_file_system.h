// Real files, except that one chosen operation fails the n-th time it is called.
#pragma once

#include <cerrno>
#include <cstddef>

#include "driver/file_system.h"

namespace kestovan::testing {

enum class Operation { Read, Write, Close, CreateEmpty, OpenForWriting, None };

struct Fault {
    Operation operation = Operation::None;
    int nth = 1;            // counting calls of that operation from 1
    int error = EIO;
    // For Write: the failing call first writes this many bytes and reports them,
    // the next one fails (a short write).
    size_t short_bytes = 0;
    // Only descriptors opened for writing count for Write and Close.
    bool destination_only = true;
};

class FaultyFileSystem final : public FileSystem {
public:
    explicit FaultyFileSystem(Fault fault) : fault_(fault) {}

    bool entry_exists(const std::string& path) override { return real_.entry_exists(path); }
    std::optional<FileInfo> info(const std::string& path) override { return real_.info(path); }
    IoResult<FileInfo> info(int fd) override { return real_.info(fd); }
    IoResult<int> open_for_reading(const std::string& path) override { return real_.open_for_reading(path); }
    IoResult<int> create_empty(const std::string& path) override {
        if (strikes(Operation::CreateEmpty)) return {-1, fault_.error};
        return remember_writer(real_.create_empty(path));
    }
    IoResult<int> open_for_writing(const std::string& path) override {
        if (strikes(Operation::OpenForWriting)) return {-1, fault_.error};
        return remember_writer(real_.open_for_writing(path));
    }
    int seek(int fd, uint64_t offset) override { return real_.seek(fd, offset); }
    int truncate(int fd, uint64_t size) override { return real_.truncate(fd, size); }
    IoResult<size_t> read(int fd, std::span<uint8_t> buffer) override {
        if (strikes(Operation::Read)) return {0, fault_.error};
        return real_.read(fd, buffer);
    }
    IoResult<size_t> write(int fd, std::span<const uint8_t> bytes) override {
        if (short_write_done_) return {0, fault_.error};
        if ((fd == writer_ || !fault_.destination_only) && strikes(Operation::Write)) {
            if (fault_.short_bytes == 0) return {0, fault_.error};
            short_write_done_ = true;
            return real_.write(fd, bytes.first(std::min(bytes.size(), fault_.short_bytes)));
        }
        return real_.write(fd, bytes);
    }
    int close(int fd) override {
        const int error = real_.close(fd);
        if ((fd == writer_ || !fault_.destination_only) && strikes(Operation::Close)) return fault_.error;
        return error;
    }

private:
    bool strikes(Operation operation) { return operation == fault_.operation && ++calls_ == fault_.nth; }
    IoResult<int> remember_writer(IoResult<int> opened) {
        if (opened.ok()) writer_ = opened.value;
        return opened;
    }

    PosixFileSystem real_;
    Fault fault_;
    int calls_ = 0;
    int writer_ = -1;
    bool short_write_done_ = false;
};

}  // namespace kestovan::testing
