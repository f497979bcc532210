// Bytes on their way to one descriptor (the terminal, a pipe, a file, standard
// error), and the waiting that writing them takes.
//
// A write waits for its reader as long as it takes while the run goes on, also
// where the descriptor was left non-blocking (by a shell or a process manager):
// output is never given up at a full buffer. Once the run winds down (a signal
// asked it to end), a reader that takes nothing for kWindDownPatience in all
// gets nothing more, so a terminal that no longer reads cannot keep the process
// alive. A stream that failed (hung up, closed, full, stuck) takes no more
// writes and keeps the reason.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kestovan {

inline constexpr auto kWindDownPatience = std::chrono::milliseconds(1000);

class OutputStream {
public:
    // `winding_down` says whether the run is winding down; it is asked as the writes wait.
    OutputStream(int fd, std::function<bool()> winding_down) : fd_(fd), winding_down_(std::move(winding_down)) {}

    int fd() const { return fd_; }
    // What waits to be written; add to it freely.
    std::string& pending() { return pending_; }
    // Writes what is pending, and forgets it whether or not it could be written.
    void send();
    // Why the stream failed, or 0.
    int error() const { return error_; }

private:
    int fd_;
    std::function<bool()> winding_down_;
    std::string pending_;
    int error_ = 0;
};

}  // namespace kestovan
