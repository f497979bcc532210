#include "console/output_stream.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kestovan {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for a full output lasts before the writer looks again whether
// the run winds down: a signal that came just before the wait must not leave it
// waiting for a reader that never reads.
constexpr auto kDrainCheckInterval = std::chrono::milliseconds(100);

// One write, made non-blocking for its duration when asked; the descriptor is
// shared with the shell, so its flags go back as they were.
ssize_t write_once(int fd, std::string_view bytes, bool without_waiting, int& error) {
    const int flags = without_waiting ? fcntl(fd, F_GETFL) : -1;
    const bool switched = flags != -1 && !(flags & O_NONBLOCK);
    if (switched) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    error = errno;
    if (switched) fcntl(fd, F_SETFL, flags);
    return n;
}

// Waits until `fd` takes bytes again, at most until `deadline`; false when it does not.
bool writable_before(int fd, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{fd, POLLOUT, 0};
    return left.count() > 0 && poll(&ready, 1, static_cast<int>(left.count())) > 0;
}

// After a write the descriptor had no room for: whether to write on. While the run
// goes on the reader is waited for; once it winds down, only until `deadline`.
bool room_came(int fd, const std::optional<Clock::time_point>& deadline) {
    if (deadline) return writable_before(fd, *deadline);
    writable_before(fd, Clock::now() + kDrainCheckInterval);
    return true;
}

// 0, or the error that stopped the write.
[[nodiscard]] int write_all(int fd, std::string_view bytes, const std::function<bool()>& winding_down) {
    std::optional<Clock::time_point> deadline;
    while (!bytes.empty()) {
        if (!deadline && winding_down()) deadline = Clock::now() + kWindDownPatience;
        int error = 0;
        const ssize_t n = write_once(fd, bytes, deadline.has_value(), error);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n == 0) {
            return EIO;
        } else if (error == EAGAIN) {
            if (!room_came(fd, deadline)) return EAGAIN;
        } else if (error != EINTR) {
            return error;
        }
    }
    return 0;
}

}  // namespace

void OutputStream::send() {
    if (fd_ < 0 || pending_.empty()) return;
    if (error_ == 0) error_ = write_all(fd_, pending_, winding_down_);
    pending_.clear();
}

}  // namespace kestovan
