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

WriteBack::~WriteBack() { stop_helper(disk_thread_, mutex_, changed_, stopping_); }

IoStatus WriteBack::written_to(uint64_t offset) {
    {
        const std::lock_guard lock(mutex_);
        if (!refused_.ok()) return outcome(std::exchange(refused_, IoStatus{}));
        if (off_ || called_off_) return {};
    }
    const WriteBackSteps steps = windows_.written_to(offset);
    if (!steps.start.empty() || !steps.wait.empty()) hand_over(steps);
    return {};
}

IoStatus WriteBack::all_waited() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return to_carry_out_.empty() && !carrying_out_; });
    return outcome(std::exchange(refused_, IoStatus{}));
}

void WriteBack::call_off() {
    {
        const std::lock_guard lock(mutex_);
        called_off_ = true;
        to_carry_out_.clear();
    }
    changed_.notify_all();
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

void WriteBack::hand_over(const WriteBackSteps& steps) {
    if (!disk_thread_) disk_thread_ = start_quiet_thread([this] { carry_out_handed_over(); });
    if (!disk_thread_) {
        const IoStatus done = carry_out(steps);
        const std::lock_guard lock(mutex_);
        if (!done.ok() && refused_.ok()) refused_ = done;
        return;
    }
    std::unique_lock lock(mutex_);
    to_carry_out_.push_back(steps);
    changed_.notify_all();
    changed_.wait(lock, [this] { return to_carry_out_.size() < kWindowsAwaited || called_off_; });
}

// The disk's thread: each step handed over, in turn, until the write-back is destroyed.
void WriteBack::carry_out_handed_over() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return !to_carry_out_.empty() || stopping_; });
        if (to_carry_out_.empty()) return;
        const WriteBackSteps steps = to_carry_out_.front();
        to_carry_out_.pop_front();
        carrying_out_ = true;
        changed_.notify_all();  // room for the writer to hand over one more
        lock.unlock();
        const IoStatus done = carry_out(steps);
        lock.lock();
        carrying_out_ = false;
        if (!done.ok() && refused_.ok()) refused_ = done;
        changed_.notify_all();
    }
}

// The new windows go to the disk before the wait, so it has them to write
// meanwhile. After a failure the file is left to the final sync, which will
// not come: nothing more is started or waited for.
IoStatus WriteBack::carry_out(const WriteBackSteps& steps) {
    {
        const std::lock_guard lock(mutex_);
        if (off_ || called_off_ || !refused_.ok()) return {};
    }
    if (!steps.start.empty()) {
        if (const IoStatus started = files_.start_write_back(fd_, steps.start.offset, steps.start.length);
            !started.ok())
            return started;
    }
    if (steps.wait.empty()) return {};
    return files_.wait_write_back(fd_, steps.wait.offset, steps.wait.length);
}

}  // namespace kestovan
