#include "files/write_back.h"

#include <cerrno>

namespace kestovan {
namespace {

// What says the file or the system has no write-back to start, not that the disk failed.
bool cannot_write_back(const IoStatus& status) {
    return status.failed_with(EINVAL) || status.failed_with(ESPIPE) || status.failed_with(ENOSYS);
}

}  // namespace

WriteBackWindows::WriteBackWindows(uint64_t first_offset, uint64_t window_bytes)
    : window_bytes_(window_bytes), started_to_(first_offset), waited_to_(first_offset) {}

WriteBackSteps WriteBackWindows::written_to(uint64_t offset) {
    const uint64_t filled_to = offset - offset % window_bytes_;
    if (filled_to <= started_to_) return {};
    WriteBackSteps steps{{started_to_, filled_to - started_to_}, {}};
    if (started_to_ > waited_to_) steps.wait = {waited_to_, started_to_ - waited_to_};
    waited_to_ = started_to_;
    started_to_ = filled_to;
    return steps;
}

WriteBack::WriteBack(FileSystem& files, int fd, uint64_t first_offset, uint64_t window_bytes)
    : files_(files), fd_(fd), windows_(first_offset, window_bytes) {}

IoStatus WriteBack::written_to(uint64_t offset) {
    if (off_) return {};
    const IoStatus done = carry_out(windows_.written_to(offset));
    if (done.ok()) return {};
    off_ = true;
    if (cannot_write_back(done)) return {};
    failed_ = true;
    return done;
}

// The new windows go to the disk before the wait, so it has them to write meanwhile.
IoStatus WriteBack::carry_out(const WriteBackSteps& steps) {
    if (!steps.start.empty()) {
        if (const IoStatus started = files_.start_write_back(fd_, steps.start.offset, steps.start.length);
            !started.ok())
            return started;
    }
    if (steps.wait.empty()) return {};
    return files_.wait_write_back(fd_, steps.wait.offset, steps.wait.length);
}

}  // namespace kestovan
