#include "files/write_back.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/faulty_file_system.h"
#include "support/files.h"

namespace kestovan::testing {
namespace {

struct Written {
    uint64_t to;
    WriteBackSteps expected;
};

struct WindowCase {
    std::string name;
    uint64_t first_offset;
    std::vector<Written> writes;
};

constexpr uint64_t kWindow = 4096;

// Each window goes to the disk once it is full and is waited for once the next
// one has gone, whatever the writes' size: none is started twice, none skipped.
TEST(WriteBackWindows, EachFullWindowIsStartedAndThenWaitedForBehindTheWriter) {
    const std::vector<WindowCase> cases{
        {"writes smaller than a window, ending inside them",
         0,
         {{1000, {}},
          {4000, {}},
          {5000, {{0, 4096}, {}}},
          {8000, {}},
          {9000, {{4096, 4096}, {0, 4096}}},
          {13000, {{8192, 4096}, {4096, 4096}}}}},
        {"writes ending on the windows' ends", 0, {{4096, {{0, 4096}, {}}}, {8192, {{4096, 4096}, {0, 4096}}}}},
        {"appended: the first window begins with the writing",
         2000,
         {{2000, {}}, {4095, {}}, {4096, {{2000, 2096}, {}}}, {8192, {{4096, 4096}, {2000, 2096}}}}},
        {"appended in the middle of a later window",
         5000,
         {{8191, {}}, {8192, {{5000, 3192}, {}}}, {12288, {{8192, 4096}, {5000, 3192}}}}},
        {"a write past several windows starts them all at once",
         0,
         {{12293, {{0, 12288}, {}}}, {16384, {{12288, 4096}, {0, 12288}}}, {40000, {{16384, 20480}, {12288, 4096}}}}},
        {"nothing written, or the same end again", 0, {{0, {}}, {4096, {{0, 4096}, {}}}, {4096, {}}, {5000, {}}}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBackWindows windows(c.first_offset, kWindow);
        for (const Written& written : c.writes) {
            SCOPED_TRACE("written to " + std::to_string(written.to));
            const WriteBackSteps steps = windows.written_to(written.to);
            EXPECT_EQ(steps.start.offset, written.expected.start.offset);
            EXPECT_EQ(steps.start.length, written.expected.start.length);
            EXPECT_EQ(steps.wait.offset, written.expected.wait.offset);
            EXPECT_EQ(steps.wait.length, written.expected.wait.length);
        }
    }
}

// A file of six windows on a disk that holds up every wait for write-back
// until it is released; it counts the waits.
class HeldDisk {
public:
    HeldDisk() : files_(Fault{}) {
        write_file(dir_.path("out"), Bytes(6 * kWindow, 1));
        files_.while_waiting_write_back([this] {
            std::unique_lock lock(mutex_);
            ++waits_;
            changed_.wait(lock, [this] { return released_; });
        });
        fd_ = files_.open_for_writing(dir_.path("out")).value();
    }
    ~HeldDisk() { [[maybe_unused]] const IoStatus closed = files_.close(fd_); }
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;

    FileSystem& files() { return files_; }
    int fd() const { return fd_; }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    int waits() {
        const std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    TempDir dir_;
    FaultyFileSystem files_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int waits_ = 0;
};

// The disk takes its windows beside the writer: the writer goes on while the
// disk holds up a window, and waits itself only once kWindowsAwaited are behind.
TEST(WriteBack, TheWriterGoesOnWhileTheDiskTakesAWindow) {
    HeldDisk disk;
    {
        WriteBack write_back(disk.files(), disk.fd(), 0, kWindow);
        // The first window waited for stays held while these windows are written.
        for (uint64_t window = 1; window <= WriteBack::kWindowsAwaited + 1; ++window)
            ASSERT_TRUE(write_back.written_to(window * kWindow).ok());
        disk.release();
        ASSERT_TRUE(write_back.written_to(5 * kWindow).ok());
        EXPECT_TRUE(write_back.all_waited().ok());
        EXPECT_FALSE(write_back.failed());
    }
    EXPECT_EQ(disk.waits(), 3);  // windows 1 to 3; the last ones started are the final sync's
}

// A run called off does not wait on the disk for the windows it has not begun:
// the writer held up behind them goes on at once, and only the window the disk
// is at is waited for.
TEST(WriteBack, ARunCalledOffDropsTheWindowsNotBegun) {
    HeldDisk disk;
    {
        WriteBack write_back(disk.files(), disk.fd(), 0, kWindow);
        for (uint64_t window = 1; window <= WriteBack::kWindowsAwaited + 1; ++window)
            ASSERT_TRUE(write_back.written_to(window * kWindow).ok());
        // The next window waits for room behind the held one, until the run is called off.
        std::thread writer([&] { EXPECT_TRUE(write_back.written_to(5 * kWindow).ok()); });
        write_back.call_off();
        writer.join();
        EXPECT_TRUE(write_back.written_to(6 * kWindow).ok());
        disk.release();
        EXPECT_TRUE(write_back.all_waited().ok());
    }
    EXPECT_EQ(disk.waits(), 1);
}

// A window the disk refused fails the run once every window is waited for; a
// file that has nothing to wait for leaves it all to the final sync.
TEST(WriteBack, AWindowTheDiskRefusedIsToldOnceTheWaitsAreOver) {
    const struct {
        const char* name;
        Fault fault;
        int error;  // 0: no failure
    } cases[] = {
        {"the disk refuses the first window", {Operation::WaitWriteBack, 1, EIO}, EIO},
        {"the disk refuses the second window", {Operation::WaitWriteBack, 2, ENOSPC}, ENOSPC},
        {"the disk refuses to start the second window", {Operation::StartWriteBack, 2, EIO}, EIO},
        {"nothing to wait for", {Operation::WaitWriteBack, 1, EINVAL}, 0},
        {"nothing to start: a pipe", {Operation::StartWriteBack, 1, ESPIPE}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.path("out"), Bytes(4 * kWindow, 1));
        FaultyFileSystem files(c.fault);
        const IoResult<int> fd = files.open_for_writing(dir.path("out"));
        ASSERT_TRUE(fd.ok());
        {
            WriteBack write_back(files, fd.value(), 0, kWindow);
            // The refusal is told once: by a write after it, or by the end of the waits.
            int told = 0;
            for (uint64_t window = 1; window <= 3; ++window) {
                const IoStatus written = write_back.written_to(window * kWindow);
                if (!written.ok()) told = told == 0 ? written.error() : -1;
            }
            const IoStatus waited = write_back.all_waited();
            if (!waited.ok()) told = told == 0 ? waited.error() : -1;
            EXPECT_EQ(told, c.error);
            EXPECT_EQ(write_back.failed(), c.error != 0);
        }
        ASSERT_TRUE(files.close(fd.value()).ok());
    }
}

}  // namespace
}  // namespace kestovan::testing
