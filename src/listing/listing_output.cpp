/*
 * Writes buffered output to a descriptor through partial writes and waits, and keeps the first
 * error so that later flushes write nothing.
 */
#include "listing/listing_output.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace kestovan {

Status<int> DescriptorSink::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return failure(errno);
        // A full non-blocking descriptor is waited for without a time limit; a signal just leads
        // back to write().
        pollfd ready{fd_, POLLOUT, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) return failure(errno);
    }
    return {};
}

void OutputBuffer::flush() {
    if (error_ == 0 && !pending_.empty()) {
        const Status<int> written = sink_.write(pending_);
        if (!written.ok()) error_ = written.error();
    }
    // Emptied after a failure too, so a dead output cannot pile up text.
    pending_.clear();
}

}  // namespace kestovan
