#include "console/terminal_session.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <exception>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kestovan {
namespace {

constexpr int64_t kSameRequestNanoseconds = 1'000'000'000;

// What the signal handlers see. Only the open session writes it outside them.
struct SessionState {
    bool open = false;
    SessionSetup setup;
    int screen_flags = -1;  // the screen descriptor's flags as we found them; it is shared with the shell
    termios saved_modes{};
    termios raw_modes{};
    volatile sig_atomic_t raw_active = 0;
    volatile sig_atomic_t ending_signal = 0;
    std::atomic<int64_t> ending_signal_time{0};
    volatile sig_atomic_t redraw = 0;
    int wake_pipe[2] = {-1, -1};
    struct sigaction previous[NSIG];
    std::vector<int> handled;  // the signals whose handler we installed
    std::terminate_handler previous_terminate = nullptr;
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "read and written in signal handlers");

SessionState g_session;

int64_t monotonic_nanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void wake_key_reader() {
    if (g_session.wake_pipe[1] < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_session.wake_pipe[1], &byte, 1);
}

// Safe in a signal handler: nothing here waits for the terminal. The flags go
// back to what they were at the start, also when a write that was made
// non-blocking for a moment was interrupted by this very signal.
void write_without_waiting(int fd, int flags, std::string_view bytes) {
    if (flags == -1) return;
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    [[maybe_unused]] const ssize_t ignored = ::write(fd, bytes.data(), bytes.size());
    fcntl(fd, F_SETFL, flags);
}

void give_terminal_back() {
    if (g_session.setup.screen_fd >= 0)
        write_without_waiting(g_session.setup.screen_fd, g_session.screen_flags, kTerminalReset);
    if (g_session.raw_active) tcsetattr(g_session.setup.input_fd, TCSANOW, &g_session.saved_modes);
}

void raise_with_default_action(int signal_number) {
    signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
}

void on_ending_signal(int signal_number) {
    const int saved_errno = errno;
    const int64_t now = monotonic_nanoseconds();
    if (g_session.ending_signal == 0) {
        g_session.ending_signal_time = now;
        g_session.ending_signal = signal_number;
        wake_key_reader();
    } else if (signal_number != g_session.ending_signal ||
               now - g_session.ending_signal_time.load() >= kSameRequestNanoseconds) {
        give_terminal_back();
        raise_with_default_action(signal_number);
    }
    errno = saved_errno;
}

void on_redraw_signal(int) {
    const int saved_errno = errno;
    g_session.redraw = 1;
    wake_key_reader();
    errno = saved_errno;
}

bool set_handler(int signal_number, void (*handler)(int), const sigset_t& mask, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = mask;
    action.sa_flags = 0;  // no SA_RESTART: a blocked read, write or open must return
    return sigaction(signal_number, &action, previous) == 0;
}

void install(int signal_number, void (*handler)(int), const sigset_t& mask) {
    if (set_handler(signal_number, handler, mask, &g_session.previous[signal_number]))
        g_session.handled.push_back(signal_number);
}

void on_suspend(int) {
    const int saved_errno = errno;
    give_terminal_back();
    raise_with_default_action(SIGTSTP);  // stops here until continued
    sigset_t none;
    sigemptyset(&none);
    set_handler(SIGTSTP, on_suspend, none, nullptr);
    if (g_session.raw_active) tcsetattr(g_session.setup.input_fd, TCSANOW, &g_session.raw_modes);
    g_session.redraw = 1;  // the shell drew over us
    wake_key_reader();
    errno = saved_errno;
}

// Continued without our SIGTSTP handler having run (kill -STOP, then fg): the
// shell took the terminal back in line mode meanwhile. Only in the foreground
// is the terminal ours to set and draw on; a job continued in the background
// hears SIGCONT again on fg.
void on_continue(int) {
    const int saved_errno = errno;
    const int terminal = g_session.raw_active ? g_session.setup.input_fd : g_session.setup.screen_fd;
    if (terminal >= 0 && tcgetpgrp(terminal) == getpgrp()) {
        if (g_session.raw_active) tcsetattr(g_session.setup.input_fd, TCSANOW, &g_session.raw_modes);
        g_session.redraw = 1;
        wake_key_reader();
    }
    errno = saved_errno;
}

[[noreturn]] void on_terminate() {
    give_terminal_back();
    std::abort();
}

// Every signal whose default action ends the process, but the faults of the
// program itself (SEGV, BUS, FPE, ILL, TRAP, SYS, ABRT): those are bugs, and
// the core they leave is worth more than a tidy exit.
std::vector<int> ending_signals() {
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
#ifdef SIGIO
    signals.push_back(SIGIO);
#endif
#if defined(SIGPOLL) && (!defined(SIGIO) || SIGPOLL != SIGIO)
    signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGLOST
    signals.push_back(SIGLOST);
#endif
#ifdef SIGEMT
    signals.push_back(SIGEMT);
#endif
#ifdef SIGRTMIN
    for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) signals.push_back(rt);
#endif
    return signals;
}

bool ignored_by_our_parent(int signal_number) {
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void enter_raw_mode() {
    const int fd = g_session.setup.input_fd;
    if (tcgetattr(fd, &g_session.saved_modes) != 0) return;
    termios raw = g_session.saved_modes;
    // Keys one at a time, unechoed, untranslated; ISIG stays, so Ctrl-C still
    // stops the program the way a shell user expects.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return;
    g_session.raw_modes = raw;
    g_session.raw_active = 1;
}

void open_wake_pipe() {
    if (pipe(g_session.wake_pipe) != 0) return;
    for (int fd : g_session.wake_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

void install_handlers() {
    const std::vector<int> ending = ending_signals();
    sigset_t ending_mask;  // one ending handler at a time
    sigemptyset(&ending_mask);
    for (int signal_number : ending) sigaddset(&ending_mask, signal_number);
    for (int signal_number : ending) {
        // A signal the caller chose to ignore (nohup, a trap '') stays ignored.
        if (!ignored_by_our_parent(signal_number)) install(signal_number, on_ending_signal, ending_mask);
    }
    sigset_t none;
    sigemptyset(&none);
    install(SIGWINCH, on_redraw_signal, none);
    install(SIGPIPE, SIG_IGN, none);
    install(SIGXFSZ, SIG_IGN, none);
    if (g_session.setup.suspendable && !ignored_by_our_parent(SIGTSTP)) install(SIGTSTP, on_suspend, none);
    if (g_session.setup.suspendable) install(SIGCONT, on_continue, none);
}

void restore_handlers() {
    for (int signal_number : g_session.handled) sigaction(signal_number, &g_session.previous[signal_number], nullptr);
    g_session.handled.clear();
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::open(const SessionSetup& setup) {
    if (g_session.open) return nullptr;
    return std::unique_ptr<TerminalSession>(new TerminalSession(setup));
}

TerminalSession::TerminalSession(const SessionSetup& setup) {
    g_session.open = true;
    g_session.setup = setup;
    g_session.screen_flags = setup.screen_fd >= 0 ? fcntl(setup.screen_fd, F_GETFL) : -1;
    g_session.ending_signal = 0;
    g_session.redraw = 0;
    open_wake_pipe();
    if (setup.raw_input) enter_raw_mode();
    install_handlers();
    g_session.previous_terminate = std::set_terminate(on_terminate);
}

TerminalSession::~TerminalSession() {
    if (g_session.raw_active) {
        g_session.raw_active = 0;
        while (tcsetattr(g_session.setup.input_fd, TCSANOW, &g_session.saved_modes) != 0 && errno == EINTR) {
        }
    }
    restore_handlers();
    std::set_terminate(g_session.previous_terminate);
    for (int& fd : g_session.wake_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    g_session.setup = SessionSetup{};
    g_session.open = false;
}

int TerminalSession::ending_signal() const { return g_session.ending_signal; }
bool TerminalSession::redraw_wanted() const { return g_session.redraw != 0; }

bool TerminalSession::take_redraw() {
    if (g_session.redraw == 0) return false;
    g_session.redraw = 0;
    return true;
}

int TerminalSession::wake_fd() const { return g_session.wake_pipe[0]; }

void TerminalSession::drain_wake() {
    char drain[64];
    while (g_session.wake_pipe[0] >= 0 && read(g_session.wake_pipe[0], drain, sizeof drain) > 0) {
    }
}

void end_by_signal(int signal_number) {
    if (signal_number <= 0 || signal_number >= NSIG) return;
    raise_with_default_action(signal_number);
}

}  // namespace kestovan
