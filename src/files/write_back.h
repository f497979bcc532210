// Write-back of a file while it is written: each window of the file is given
// to the disk as soon as it is full, and the window before it is waited for,
// so the disk writes while the run converts and the final sync finds little
// left to do. Nothing is held in memory for it: the windows are the page
// cache's own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "files/file_system.h"

namespace kestovan {

// Measured on an ext4 disk: windows of 2 MiB wait too often for the disk, and
// runs with 32 MiB ones were slower too; 4, 8 and 16 MiB were alike, and the
// smallest of them leaves the least for the final sync.
inline constexpr uint64_t kWriteBackWindow = uint64_t{4} << 20;

struct FileRange {
    uint64_t offset = 0;
    uint64_t length = 0;

    bool empty() const { return length == 0; }
};

// What to do once the file holds more written bytes: start write-back of the
// windows filled since, and wait for the ones started before them.
struct WriteBackSteps {
    FileRange start;
    FileRange wait;
};

// The windows lie at multiples of their size in the file, whatever the size of
// the writes; the first begins where the writing does and may be shorter.
class WriteBackWindows {
public:
    WriteBackWindows(uint64_t first_offset, uint64_t window_bytes);

    // The file now holds written bytes from the first offset up to `offset`.
    [[nodiscard]] WriteBackSteps written_to(uint64_t offset);

private:
    uint64_t window_bytes_;
    uint64_t started_to_;  // write-back is started for the bytes before
    uint64_t waited_to_;   // and waited for before this
};

// The windows of one open file carried out. A file that cannot be synced (a
// pipe, a terminal, /dev/null) or a system without ranged write-back turns
// it off, and the final sync does it all; any other failure is the disk's, and
// the caller stops: what could not be written would not be synced either, and
// the system may tell of a failed write once only, to this wait and not the sync.
//
// The windows are started and waited for on a thread of their own, so that
// the writer goes on copying while the disk takes a window; it waits itself
// only when the disk falls kWindowsAwaited windows behind, which bounds what is
// left in memory for the final sync. A window refused is the failure of the
// next written_to() or of all_waited().
class WriteBack {
public:
    WriteBack(FileSystem& files, int fd, uint64_t first_offset, uint64_t window_bytes = kWriteBackWindow);
    ~WriteBack();  // waits for the windows handed over
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    // On the thread that writes.
    [[nodiscard]] IoStatus written_to(uint64_t offset);
    // Once the writing is over: every window handed over carried out, and the failure of one if one failed.
    [[nodiscard]] IoStatus all_waited();
    // The run was called off (Esc, a signal, a failure): the windows not yet
    // begun are dropped and no more are taken, so that the run ends without
    // waiting on the disk for them. The final sync, where one comes, does what
    // they would have done, and hears of any write the disk refused.
    void call_off();
    bool failed() const;

    static constexpr size_t kWindowsAwaited = 2;

private:
    [[nodiscard]] IoStatus outcome(const IoStatus& done);
    void hand_over(const WriteBackSteps& steps);
    void carry_out_handed_over();
    IoStatus carry_out(const WriteBackSteps& steps);

    FileSystem& files_;
    int fd_;
    WriteBackWindows windows_;  // the writer's own
    // Between the writer and the disk's thread, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<WriteBackSteps> to_carry_out_;
    bool carrying_out_ = false;  // the disk's thread is at steps taken off to_carry_out_
    bool stopping_ = false;
    IoStatus refused_;  // the first step the disk refused, not yet told
    bool off_ = false;
    bool called_off_ = false;
    bool failed_ = false;
    std::optional<std::thread> disk_thread_;  // started with the first window; none to be had: the writer waits
};

}  // namespace kestovan
