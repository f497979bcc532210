// Real files, except that one chosen operation fails the n-th time it is called.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "files/file_system.h"

namespace kestovan::testing {

// NameGone: once the destination has been written to, no name leads to a file
// (as if someone removed it while the run wrote).
enum class Operation {
    Read,
    Write,
    Close,
    CreateNew,
    OpenForWriting,
    Truncate,
    Reserve,
    Sync,
    StartWriteBack,
    WaitWriteBack,
    SyncFolder,
    CopyOwner,
    Rename,
    CopyStart,
    Lock,
    Remove,
    // Unlike the other operations this is never counted: Fault::nth and Fault::error play no part,
    // and the effect lasts from the first destination write onwards.
    NameGone,
    // No method asks strikes() about this value, so a default Fault lets every call through to the
    // real files.
    None
};

// One Fault describes one test run. free_space works independently of operation, so a limited disk
// can be combined with a failing call or used alone with Operation::None.
struct Fault {
    Operation operation = Operation::None;
    // Only the call with exactly this number fails. With nth = 2 the first call passes, the second
    // fails and the third passes again. A value below 1 never matches.
    int nth = 1;  // counting calls of that operation from 1
    int error = EIO;
    // For Write: the failing call first writes this many bytes and reports them,
    // the next one fails (a short write).
    size_t short_bytes = 0;
    // Only descriptors opened for writing count for Write and Close.
    bool destination_only = true;
    // What free_space reports, when set: a disk that holds only so much.
    std::optional<uint64_t> free_space = std::nullopt;
};

// Each override that can fail asks strikes() first and reaches real_ only if the call is to
// succeed; close is the exception. Overrides without such a check simply forward. The arrival
// callbacks run before the check, on every call of their operation, so a test can change things at
// that moment even when the call then fails.
class FaultyFileSystem final : public FileSystem {
public:
    explicit FaultyFileSystem(Fault fault) : fault_(fault) {}

    // Called as each reservation is made: what arrives while the disk secures the space.
    void while_reserving(std::function<void()> arrival) { while_reserving_ = std::move(arrival); }
    // Likewise as each file is synced.
    void while_syncing(std::function<void()> arrival) { while_syncing_ = std::move(arrival); }
    // Likewise as each window of write-back is waited for.
    void while_waiting_write_back(std::function<void()> arrival) { while_waiting_write_back_ = std::move(arrival); }
    // Likewise as the new file is renamed into place and its folder synced.
    void while_renaming(std::function<void()> arrival) { while_renaming_ = std::move(arrival); }

    IoResult<bool> entry_exists(const std::string& path) override { return real_.entry_exists(path); }
    IoResult<FileInfo> info(const std::string& path) override {
        // Every path reports ENOENT, not just the destination's, while info(int) still answers for
        // an open descriptor, as it does for a file whose last name was removed.
        if (fault_.operation == Operation::NameGone && written_) return failure(ENOENT);
        return real_.info(path);
    }
    IoResult<FileInfo> info(int fd) override { return real_.info(fd); }
    IoResult<FileInfo> entry_info(const std::string& path) override { return real_.entry_info(path); }
    IoResult<std::string> resolved_path(const std::string& path) override { return real_.resolved_path(path); }
    bool is_terminal(int fd) override { return real_.is_terminal(fd); }
    IoResult<uint64_t> free_space(int fd) override {
        // The optional tells "not set" from zero, so a test can report a completely full disk with
        // 0.
        if (fault_.free_space) return *fault_.free_space;
        return real_.free_space(fd);
    }
    IoResult<int> open_for_reading(const std::string& path) override { return real_.open_for_reading(path); }
    IoResult<int> create_new(const std::string& path) override {
        // Failing before the real call means that no file is created and no descriptor is opened,
        // so the caller has nothing to close or remove.
        if (strikes(Operation::CreateNew)) return failure(fault_.error);
        return remember_writer(real_.create_new(path));
    }
    IoResult<int> open_for_writing(const std::string& path) override {
        if (strikes(Operation::OpenForWriting)) return failure(fault_.error);
        return remember_writer(real_.open_for_writing(path));
    }
    IoResult<int> open_entry_for_reading(const std::string& path) override {
        return real_.open_entry_for_reading(path);
    }
    IoResult<std::vector<std::string>> folder_entries(const std::string& folder) override {
        return real_.folder_entries(folder);
    }
    IoStatus lock(int fd) override {
        if (strikes(Operation::Lock)) return io_status(fault_.error);
        return real_.lock(fd);
    }
    IoStatus seek(int fd, uint64_t offset) override { return real_.seek(fd, offset); }
    IoStatus truncate(int fd, uint64_t size) override {
        if (strikes(Operation::Truncate)) return io_status(fault_.error);
        return real_.truncate(fd, size);
    }
    IoStatus copy_owner_and_mode(int fd, const FileInfo& like) override {
        if (strikes(Operation::CopyOwner)) return io_status(fault_.error);
        return real_.copy_owner_and_mode(fd, like);
    }
    IoStatus copy_access_list(int from_fd, int to_fd) override { return real_.copy_access_list(from_fd, to_fd); }
    IoStatus copy_start(int from_fd, int to_fd, uint64_t length) override {
        if (strikes(Operation::CopyStart)) return io_status(fault_.error);
        return real_.copy_start(from_fd, to_fd, length);
    }
    IoStatus set_mark(int fd, const std::string& name, const std::string& value) override {
        return real_.set_mark(fd, name, value);
    }
    IoResult<std::string> mark(int fd, const std::string& name) override { return real_.mark(fd, name); }
    IoStatus remove_mark(int fd, const std::string& name) override { return real_.remove_mark(fd, name); }
    // Called as each rename is made, and as each folder is synced.
    IoStatus rename(const std::string& from, const std::string& to) override {
        if (while_renaming_) while_renaming_();
        if (strikes(Operation::Rename)) return io_status(fault_.error);
        return real_.rename(from, to);
    }
    IoStatus remove(const std::string& path) override {
        if (strikes(Operation::Remove)) return io_status(fault_.error);
        return real_.remove(path);
    }
    IoStatus reserve(int fd, uint64_t offset, uint64_t length) override {
        // An empty std::function throws when called, hence the test before each callback.
        if (while_reserving_) while_reserving_();
        if (strikes(Operation::Reserve)) return io_status(fault_.error);
        return real_.reserve(fd, offset, length);
    }
    IoStatus sync_folder_of(const std::string& path) override {
        // The same callback serves rename and this method, so a run that does both triggers it
        // twice. A callback meant to act once must keep track of that itself.
        if (while_renaming_) while_renaming_();
        if (strikes(Operation::SyncFolder)) return io_status(fault_.error);
        return real_.sync_folder_of(path);
    }
    IoStatus sync(int fd) override {
        if (while_syncing_) while_syncing_();
        if (strikes(Operation::Sync)) return io_status(fault_.error);
        return real_.sync(fd);
    }
    IoStatus start_write_back(int fd, uint64_t offset, uint64_t length) override {
        if (strikes(Operation::StartWriteBack)) return io_status(fault_.error);
        return real_.start_write_back(fd, offset, length);
    }
    IoStatus wait_write_back(int fd, uint64_t offset, uint64_t length) override {
        if (while_waiting_write_back_) while_waiting_write_back_();
        if (strikes(Operation::WaitWriteBack)) return io_status(fault_.error);
        return real_.wait_write_back(fd, offset, length);
    }
    IoResult<size_t> read(int fd, std::span<uint8_t> buffer) override {
        // Reads count on any descriptor, since destination_only does not apply here. Calls to
        // read_at are not counted.
        if (strikes(Operation::Read)) return failure(fault_.error);
        return real_.read(fd, buffer);
    }
    IoResult<bool> wait_until_readable(int fd, std::chrono::milliseconds limit) override {
        return real_.wait_until_readable(fd, limit);
    }
    IoResult<size_t> read_at(int fd, uint64_t offset, std::span<uint8_t> buffer) override {
        return real_.read_at(fd, offset, buffer);
    }
    IoResult<size_t> write(int fd, std::span<const uint8_t> bytes) override {
        // The flag is never cleared, so after a short write every further write fails, whatever
        // its descriptor.
        if (short_write_done_) return failure(fault_.error);
        // The descriptor is compared before strikes() is called, because strikes() counts as it
        // checks. Swapping the two would let writes to other descriptors use up the count.
        if ((fd == writer_ || !fault_.destination_only) && strikes(Operation::Write)) {
            if (fault_.short_bytes == 0) return failure(fault_.error);
            short_write_done_ = true;
            // The smaller size keeps first() within the buffer: with short_bytes = 100, a
            // 4096-byte write stores 100 bytes, and a 60-byte write stores all 60.
            return real_.write(fd, bytes.first(std::min(bytes.size(), fault_.short_bytes)));
        }
        // Set before the real write, so NameGone takes effect even if that write fails. Once true
        // it stays true.
        written_ = written_ || fd == writer_;
        return real_.write(fd, bytes);
    }
    IoStatus close(int fd) override {
        // The real close comes first so that the descriptor is released even when a failure is
        // reported, and an injected error replaces the real result.
        const IoStatus closed = real_.close(fd);
        if ((fd == writer_ || !fault_.destination_only) && strikes(Operation::Close)) return io_status(fault_.error);
        return closed;
    }

private:
    // Short-circuiting means calls_ grows only for the chosen operation, so one counter is enough.
    // Call this at most once per operation, since each matching call advances the count.
    bool strikes(Operation operation) { return operation == fault_.operation && ++calls_ == fault_.nth; }
    IoResult<int> remember_writer(IoResult<int> opened) {
        // Only the most recently opened writer is remembered. A failed open leaves the previous
        // one in place.
        if (opened.ok()) writer_ = opened.value();
        return opened;
    }

    PosixFileSystem real_;
    Fault fault_;
    std::function<void()> while_reserving_;
    std::function<void()> while_waiting_write_back_;
    std::function<void()> while_syncing_;
    std::function<void()> while_renaming_;
    int calls_ = 0;
    bool written_ = false;
    // No open descriptor is negative, so nothing matches until a file has been opened for writing.
    int writer_ = -1;
    bool short_write_done_ = false;
};

}  // namespace kestovan::testing
