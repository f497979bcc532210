// The process's hold on its terminal and its signals, for as long as a run
// talks to a person: raw keyboard mode, the signal handlers and the pipe they
// wake the key reader with, and the terminate handler. There is one terminal
// and one set of signal dispositions per process, so there is at most one
// session; a second is refused while the first lives.
//
// Signals whose default action ends the process (Ctrl-C, kill, hang-up, the
// timers, the limits, the real-time signals, ...) do not end it here: the first
// one is noted, the key reader is woken, and the run winds down on its normal
// way out, writing what it counted and giving the terminal back. The same
// signal again within a second is the same request delivered twice (`timeout`
// signals the child and then its group); any later ending signal means the
// wind-down is stuck, and the terminal is given back and the process ends by
// that signal at once. None of these handlers restarts an interrupted call, so
// a blocked read, write or open returns and the run sees the signal.
//
// Giving the terminal back never waits: the reset sequence is written without
// blocking and the modes are set at once (TCSANOW), so a terminal that no
// longer reads cannot keep the process alive.
//
// Ctrl-Z hands the terminal back as the shell left it, stops, and on `fg`
// takes it again and asks for a redraw. Stopped from outside (SIGSTOP), it is
// continued with SIGCONT alone: in the foreground it takes the terminal again
// and asks for a redraw then. SIGWINCH asks for a redraw too.
// SIGPIPE and SIGXFSZ are ignored: a closed output pipe and a file grown past
// its limit come back as errors of the write that met them.
#pragma once

#include <memory>
#include <string_view>

namespace kestovan {

struct SessionSetup {
    int input_fd = 0;
    bool raw_input = false;    // the input is a terminal: keys one at a time, unechoed
    int screen_fd = -1;        // a terminal drawn with escape sequences, reset on the way out; -1: none
    bool suspendable = false;  // a terminal is involved: Ctrl-Z gives it back while stopped
};

// The escape sequence that gives a terminal its own colours and cursor back.
inline constexpr std::string_view kTerminalReset = "\x1b[0m\x1b[?25h";

class TerminalSession {
public:
    // The session, or nothing when one is already open.
    [[nodiscard]] static std::unique_ptr<TerminalSession> open(const SessionSetup& setup);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The first signal that asked the process to end, or 0.
    int ending_signal() const;
    // The screen must be drawn anew (resized, or back from a stop); taking clears it.
    bool redraw_wanted() const;
    bool take_redraw();
    // Readable when a signal arrived: poll it beside the keyboard.
    int wake_fd() const;
    void drain_wake();

private:
    explicit TerminalSession(const SessionSetup& setup);
};

// Ends the process by `signal_number` with its default action, as if it had
// never been caught. Returns only when that does not end it.
void end_by_signal(int signal_number);

}  // namespace kestovan
