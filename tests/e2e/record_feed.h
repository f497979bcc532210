// A users file that arrives only as a test writes it (a FIFO), so a run can be
// caught for sure in the middle of its record loop, waiting for the next record.
#pragma once

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/files.h"

namespace kestovan::testing {

class RecordFeed {
public:
    explicit RecordFeed(std::string path) : path_(std::move(path)) { mkfifo(path_.c_str(), 0600); }
    ~RecordFeed() { finish(); }
    RecordFeed(const RecordFeed&) = delete;
    RecordFeed& operator=(const RecordFeed&) = delete;

    const std::string& path() const { return path_; }
    // Waits for the program to open its end.
    void open_for_writing() { fd_ = open(path_.c_str(), O_WRONLY); }
    bool write_records(size_t count, const std::string& name) {
        const Bytes records = pcb_file(std::vector<std::string>(count, name));
        return write(fd_, records.data(), records.size()) == static_cast<ssize_t>(records.size());
    }
    // The end of the users file.
    void finish() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace kestovan::testing
