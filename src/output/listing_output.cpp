/*
 * Gathers text in memory and passes it to a sink in large writes. Callers take room, write there
 * and commit, and a flush makes space when it runs short. The first errno is kept, and text
 * gathered after it is dropped.
 */
#include "output/listing_output.h"

#include <algorithm>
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
        if (errno == EPIPE) reader_gone_ = true;
        // EPIPE leaves here too, once noted; only a full non-blocking descriptor goes on to wait.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return failure(errno);
        pollfd ready{fd_, POLLOUT, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) return failure(errno);
    }
    return {};
}

OutputBuffer::OutputBuffer(ListingSink& sink)
    : sink_(sink), buffer_(new char[2 * kWriteSize]), capacity_(2 * kWriteSize) {}

void OutputBuffer::append(std::string_view text) {
    char* at = room(text.size());
    commit(std::copy(text.begin(), text.end(), at));
}

void OutputBuffer::write_through(std::string_view text) {
    if (text.size() < kWriteSize) return append(text);
    flush();
    if (error_ != 0) return;
    const Status<int> written = sink_.write(text);
    if (!written.ok()) error_ = written.error();
}

char* OutputBuffer::room(size_t bytes) {
    if (capacity_ - used_ < bytes) flush();
    // Reached only by a request above 2 * kWriteSize; the flush has emptied the old buffer, so
    // replacing it loses nothing.
    if (capacity_ < bytes) {
        buffer_.reset(new char[bytes]);
        capacity_ = bytes;
    }
    return buffer_.get() + used_;
}

void OutputBuffer::flush() {
    if (error_ == 0 && used_ > 0) {
        const Status<int> written = sink_.write(std::string_view(buffer_.get(), used_));
        if (!written.ok()) error_ = written.error();
    }
    // Emptied after a failure too, so room() keeps working for callers that have not yet checked.
    used_ = 0;
}

}  // namespace kestovan
