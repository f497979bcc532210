// Steps of a run that can take long while the operator sees nothing happen:
// securing the space for a large file, emptying one, syncing it to the disk.
// Such a step runs on a thread of its own while the run waits for it; once it
// has taken a second by the console's clock, a status line says what it does.
// A step that ends sooner shows nothing.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "console/console.h"
#include "files/file_system.h"

namespace kestovan {

// What keeps the run waiting longer than this says what it does.
inline constexpr std::chrono::seconds kLongStep{1};

// A step started at once on a thread of its own, so that the run can do
// something else meanwhile, and waited for later.
class BackgroundStep {
public:
    explicit BackgroundStep(const std::function<IoStatus()>& step);
    ~BackgroundStep();  // waits for the step, if nobody did
    BackgroundStep(const BackgroundStep&) = delete;
    BackgroundStep& operator=(const BackgroundStep&) = delete;

    // The step's result; "■ <what>" (UTF-8) on a line of its own once the wait
    // has taken a second, with no line break after it, so the next line of the
    // run ends it.
    [[nodiscard]] IoStatus wait(Console& console, std::string_view what);

private:
    std::future<IoStatus> done_;
    std::thread worker_;
    std::optional<IoStatus> ran_here_;  // no thread could be had: the step ran at once, unseen
};

// A step waited for at once: BackgroundStep(step).wait(console, what).
[[nodiscard]] IoStatus run_long_step(Console& console, std::string_view what, const std::function<IoStatus()>& step);

// The file system of a run as its operator sees it: reserving, copying,
// truncating, syncing and replacing go through run_long_step, named for the
// destination as status lines show it; every other operation is that of `files`.
class LongStepsShown final : public FileSystem {
public:
    LongStepsShown(FileSystem& files, Console& console, std::string shown_destination);

    IoResult<bool> entry_exists(const std::string& path) override { return files_.entry_exists(path); }
    IoResult<FileInfo> info(const std::string& path) override { return files_.info(path); }
    IoResult<FileInfo> info(int fd) override { return files_.info(fd); }
    IoResult<FileInfo> entry_info(const std::string& path) override { return files_.entry_info(path); }
    IoResult<std::string> resolved_path(const std::string& path) override { return files_.resolved_path(path); }
    bool is_terminal(int fd) override { return files_.is_terminal(fd); }
    IoResult<uint64_t> free_space(int fd) override { return files_.free_space(fd); }
    IoResult<int> open_for_reading(const std::string& path) override { return files_.open_for_reading(path); }
    IoResult<int> create_new(const std::string& path) override { return files_.create_new(path); }
    IoResult<int> open_for_writing(const std::string& path) override { return files_.open_for_writing(path); }
    IoResult<int> open_entry_for_reading(const std::string& path) override {
        return files_.open_entry_for_reading(path);
    }
    IoResult<std::vector<std::string>> folder_entries(const std::string& folder) override {
        return files_.folder_entries(folder);
    }
    IoStatus lock(int fd) override { return files_.lock(fd); }
    IoStatus seek(int fd, uint64_t offset) override { return files_.seek(fd, offset); }
    IoStatus truncate(int fd, uint64_t size) override;
    IoStatus copy_owner_and_mode(int fd, const FileInfo& like) override { return files_.copy_owner_and_mode(fd, like); }
    IoStatus copy_access_list(int from_fd, int to_fd) override { return files_.copy_access_list(from_fd, to_fd); }
    IoStatus copy_start(int from_fd, int to_fd, uint64_t length) override;
    IoStatus set_mark(int fd, const std::string& name, const std::string& value) override {
        return files_.set_mark(fd, name, value);
    }
    IoResult<std::string> mark(int fd, const std::string& name) override { return files_.mark(fd, name); }
    IoStatus remove_mark(int fd, const std::string& name) override { return files_.remove_mark(fd, name); }
    IoStatus rename(const std::string& from, const std::string& to) override;
    IoStatus remove(const std::string& path) override { return files_.remove(path); }
    IoStatus reserve(int fd, uint64_t offset, uint64_t length) override;
    IoStatus sync(int fd) override;
    // Writes and windows of write-back come from the destination's writer thread,
    // which never touches the console: they go straight through, as a window is
    // short and comes every few megabytes.
    IoStatus start_write_back(int fd, uint64_t offset, uint64_t length) override {
        return files_.start_write_back(fd, offset, length);
    }
    IoStatus wait_write_back(int fd, uint64_t offset, uint64_t length) override {
        return files_.wait_write_back(fd, offset, length);
    }
    IoStatus sync_folder_of(const std::string& path) override;
    IoResult<size_t> read(int fd, std::span<uint8_t> buffer) override { return files_.read(fd, buffer); }
    IoResult<bool> wait_until_readable(int fd, std::chrono::milliseconds limit) override {
        return files_.wait_until_readable(fd, limit);
    }
    IoResult<size_t> read_at(int fd, uint64_t offset, std::span<uint8_t> buffer) override {
        return files_.read_at(fd, offset, buffer);
    }
    IoResult<size_t> write(int fd, std::span<const uint8_t> bytes) override { return files_.write(fd, bytes); }
    IoStatus close(int fd) override { return files_.close(fd); }

private:
    FileSystem& files_;
    Console& console_;
    std::string shown_;  // the destination as status lines show it
};

}  // namespace kestovan
