#include "files/write_back.h"

#include <cerrno>
#include <utility>

#include "base/quiet_thread.h"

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

WriteBack::~WriteBack() {
    if (!waiter_) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    waiter_->join();
}

// The new windows go to the disk before the wait, so it has them to write meanwhile.
IoStatus WriteBack::written_to(uint64_t offset) {
    {
        const std::lock_guard lock(mutex_);
        if (!wait_failed_.ok()) return outcome(std::exchange(wait_failed_, IoStatus{}));
        if (off_) return {};
    }
    const WriteBackSteps steps = windows_.written_to(offset);
    if (!steps.start.empty()) {
        const IoStatus started = files_.start_write_back(fd_, steps.start.offset, steps.start.length);
        const std::lock_guard lock(mutex_);
        if (!started.ok()) return outcome(started);
    }
    if (!steps.wait.empty()) hand_over_wait(steps.wait);
    return {};
}

IoStatus WriteBack::all_waited() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return to_wait_.empty() && !waiting_; });
    return outcome(std::exchange(wait_failed_, IoStatus{}));
}

bool WriteBack::failed() const {
    const std::lock_guard lock(mutex_);
    return failed_;
}

// Under the lock: what a step's result makes of the write-back, and of the write.
IoStatus WriteBack::outcome(const IoStatus& done) {
    if (done.ok() || off_) return {};
    off_ = true;
    if (cannot_write_back(done)) return {};
    failed_ = true;
    return done;
}

void WriteBack::hand_over_wait(FileRange wait) {
    if (!waiter_) waiter_ = start_quiet_thread([this] { wait_handed_over(); });
    if (!waiter_) {
        const IoStatus waited = wait_for(wait);
        const std::lock_guard lock(mutex_);
        if (!waited.ok() && wait_failed_.ok()) wait_failed_ = waited;
        return;
    }
    std::unique_lock lock(mutex_);
    to_wait_.push_back(wait);
    changed_.notify_all();
    changed_.wait(lock, [this] { return to_wait_.size() < kWindowsAwaited; });
}

// The waiting thread: each window handed over, in turn, until the write-back is destroyed.
void WriteBack::wait_handed_over() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return !to_wait_.empty() || stopping_; });
        if (to_wait_.empty()) return;
        const FileRange range = to_wait_.front();
        to_wait_.pop_front();
        waiting_ = true;
        changed_.notify_all();  // room for the writer to hand over one more
        lock.unlock();
        const IoStatus waited = wait_for(range);
        lock.lock();
        waiting_ = false;
        if (!waited.ok() && wait_failed_.ok()) wait_failed_ = waited;
        changed_.notify_all();
    }
}

// After a failure the file is left to the final sync, which will not come: nothing more is waited for.
IoStatus WriteBack::wait_for(FileRange range) {
    {
        const std::lock_guard lock(mutex_);
        if (off_ || !wait_failed_.ok()) return {};
    }
    return files_.wait_write_back(fd_, range.offset, range.length);
}

}  // namespace kestovan
