#include "e2e/pty_session.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestovan::testing {

PtySession::PtySession(const std::vector<std::string>& arguments, int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KESTOVAN_BINARY));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(KESTOVAN_BINARY, argv.data());
        _exit(127);
    }
}

PtySession::~PtySession() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

void PtySession::read_some(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return;
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) output_.append(buffer, static_cast<size_t>(n));
}

bool PtySession::wait_for(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        read_some(20);
    }
    return true;
}

void PtySession::type(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t n = write(master_, keys.data(), keys.size());
        if (n <= 0) return;
        keys.remove_prefix(static_cast<size_t>(n));
    }
    // Let each key arrive on its own, as typing does.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    read_some(0);
}

void PtySession::signal(int signal_number) { kill(pid_, signal_number); }

void PtySession::resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
}

int PtySession::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            for (int i = 0; i < 5; ++i) read_some(10);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        read_some(10);
    }
}

bool PtySession::terminal_given_back() const {
    const termios now = modes();
    const size_t hide = output_.rfind("\x1b[?25l");
    const size_t show = output_.rfind("\x1b[?25h");
    return (now.c_lflag & ECHO) && (now.c_lflag & ICANON) && (now.c_iflag & ICRNL) && show != std::string::npos &&
           (hide == std::string::npos || show > hide) && output_.rfind("\x1b[0m") != std::string::npos;
}

termios PtySession::modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
}

}  // namespace kestovan::testing
