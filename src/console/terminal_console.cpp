#include "console/terminal_console.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/cp437.h"

namespace kestovan {
namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(40);
constexpr auto kInputPollInterval = std::chrono::milliseconds(10);
// Unchanged cells between two changes are drawn again when that is shorter than moving the cursor.
constexpr int kLongestRedrawnGap = 6;
constexpr std::string_view kResetAttributes = "\x1b[0m\x1b[?25h";

// Shared with the signal handlers, which only set flags and wake the key reader;
// the run itself winds down and restores the terminal on its normal way out.
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_resized = 0;
int g_wake_pipe[2] = {-1, -1};

// For the handlers that must give the terminal back at once (suspend, terminate).
int g_terminal_fd = -1;
int g_output_fd = -1;
bool g_output_is_terminal = false;
termios g_saved_termios{};
termios g_raw_termios{};
bool g_raw_active = false;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous_actions[NSIG];

void wake_key_reader() {
    if (g_wake_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
    }
}

void give_terminal_back();

void on_ending_signal(int signal_number) {
    const int saved_errno = errno;
    if (g_signal != 0) {
        // Asked twice: the run is stuck somewhere (a write that never returns).
        // Give the terminal back and end the way the signal ends a program.
        give_terminal_back();
        signal(signal_number, SIG_DFL);
        raise(signal_number);
    }
    g_signal = signal_number;
    wake_key_reader();
    errno = saved_errno;
}

void on_resize(int) {
    const int saved_errno = errno;
    g_resized = 1;
    wake_key_reader();
    errno = saved_errno;
}

void give_terminal_back() {
    if (g_output_is_terminal)
        [[maybe_unused]] ssize_t ignored = ::write(g_output_fd, kResetAttributes.data(), kResetAttributes.size());
    if (g_raw_active) tcsetattr(g_terminal_fd, TCSADRAIN, &g_saved_termios);
}

// Ctrl-Z: hand the terminal back to the shell as it was, stop, and take it again on fg.
void on_suspend(int) {
    const int saved_errno = errno;
    give_terminal_back();
    signal(SIGTSTP, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(SIGTSTP);
    // Continued.
    struct sigaction action {};
    action.sa_handler = on_suspend;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    if (g_raw_active) tcsetattr(g_terminal_fd, TCSADRAIN, &g_raw_termios);
    g_resized = 1;  // the shell drew over us: draw everything again
    errno = saved_errno;
}

[[noreturn]] void on_terminate() {
    give_terminal_back();
    std::abort();
}

// A signal (a resize, a second Ctrl-C) must not leave the terminal in raw mode.
void set_modes(int fd, const termios& modes) {
    while (tcsetattr(fd, TCSADRAIN, &modes) != 0 && errno == EINTR) {
    }
}

bool looks_the_same(const Cell& shown, const Cell& wanted) {
    return shown.ch == wanted.ch && shown.bg == wanted.bg && (wanted.ch == U' ' || shown.fg == wanted.fg);
}

// PC palette order (blue before red) to ANSI order (red before blue).
int ansi_colour(uint8_t pc) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsi[pc & 7];
}

void window_size(int fd, int& columns, int& rows) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
}

}  // namespace

TerminalSetup detect_terminal(int input_fd, int output_fd) {
    TerminalSetup setup;
    setup.input_fd = input_fd;
    setup.output_fd = output_fd;
    setup.input_is_terminal = isatty(input_fd) == 1;
    const char* term = std::getenv("TERM");
    setup.output_is_terminal = isatty(output_fd) == 1 && !(term && std::strcmp(term, "dumb") == 0);
    // Most terminals today speak UTF-8, also where the locale was never set (ssh
    // into a bare box); only an explicit code page 437 locale gets raw bytes.
    if (std::setlocale(LC_CTYPE, "")) {
        const std::string codeset = nl_langinfo(CODESET);
        setup.utf8 = !(codeset == "IBM437" || codeset == "CP437" || codeset == "IBM-437");
        std::setlocale(LC_CTYPE, "C");
    }
    if (setup.output_is_terminal) window_size(output_fd, setup.columns, setup.rows);
    return setup;
}

TerminalConsole::TerminalConsole(const TerminalSetup& setup)
    : ModelledConsole(setup.columns, setup.rows), setup_(setup), decoder_(setup.input_is_terminal),
      drawn_(static_cast<size_t>(setup.columns * setup.rows)) {
    g_signal = 0;
    g_resized = 0;
    g_output_fd = setup_.output_fd;
    g_output_is_terminal = setup_.output_is_terminal;
    if (pipe(g_wake_pipe) == 0) {
        for (int fd : g_wake_pipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (setup_.input_is_terminal) enter_raw_mode();
    install_signal_handlers();
    std::set_terminate(on_terminate);

    if (setup_.output_is_terminal) {
        screen_.on_before_scroll([this] { emit_scroll(); });
    } else {
        screen_.on_before_line_feed([this] { plain_leave_row(); });
    }
}

TerminalConsole::~TerminalConsole() {
    if (setup_.output_is_terminal) {
        render();
        if (screen_.x() != 1) out_ += "\r\n";  // the shell's prompt gets a line of its own
        out_ += kResetAttributes;
    } else if (!screen_.row_text(screen_.y()).empty() || !plain_emitted_.empty()) {
        plain_leave_row();
    }
    flush();
    if (raw_mode_) {
        g_raw_active = false;
        set_modes(setup_.input_fd, saved_termios_);
    }
    restore_signal_handlers();
    for (int& fd : g_wake_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void TerminalConsole::enter_raw_mode() {
    if (tcgetattr(setup_.input_fd, &saved_termios_) != 0) return;
    termios raw = saved_termios_;
    // Keys one at a time, unechoed, untranslated; ISIG stays, so Ctrl-C still
    // stops the program the way a shell user expects.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(setup_.input_fd, TCSADRAIN, &raw) != 0) return;
    g_terminal_fd = setup_.input_fd;
    g_saved_termios = saved_termios_;
    g_raw_termios = raw;
    g_raw_active = true;
    raw_mode_ = true;
}

void TerminalConsole::install_signal_handlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_ending_signal;  // no SA_RESTART: a blocked read must return
    for (int signal_number : kEndingSignals) sigaction(signal_number, &action, &g_previous_actions[signal_number]);
    action.sa_handler = on_resize;
    sigaction(SIGWINCH, &action, &g_previous_actions[SIGWINCH]);
    action.sa_handler = SIG_IGN;  // a closed output pipe is an output problem, not a crash
    sigaction(SIGPIPE, &action, &g_previous_actions[SIGPIPE]);
    if (raw_mode_) {
        action.sa_handler = on_suspend;
        sigaction(SIGTSTP, &action, &g_previous_actions[SIGTSTP]);
    }
}

void TerminalConsole::restore_signal_handlers() {
    for (int signal_number : kEndingSignals) sigaction(signal_number, &g_previous_actions[signal_number], nullptr);
    sigaction(SIGWINCH, &g_previous_actions[SIGWINCH], nullptr);
    sigaction(SIGPIPE, &g_previous_actions[SIGPIPE], nullptr);
    if (raw_mode_) sigaction(SIGTSTP, &g_previous_actions[SIGTSTP], nullptr);
}

int TerminalConsole::interrupting_signal() const { return g_signal; }

void TerminalConsole::clear_screen() {
    ModelledConsole::clear_screen();
    if (!setup_.output_is_terminal) return;
    set_colours(screen_.foreground(), screen_.background());
    out_ += "\x1b[2J";
    std::fill(drawn_.begin(), drawn_.end(), Cell{U' ', screen_.foreground(), screen_.background()});
    drawn_x_ = 0;
}

void TerminalConsole::move_cursor(int x, int y) {
    out_ += "\x1b[" + std::to_string(y) + ';' + std::to_string(x) + 'H';
    drawn_x_ = x;
    drawn_y_ = y;
}

void TerminalConsole::set_colours(uint8_t fg, uint8_t bg) {
    if (fg == sgr_fg_ && bg == sgr_bg_) return;
    const int fg_code = (fg >= 8 ? 90 : 30) + ansi_colour(fg);
    out_ += "\x1b[0;" + std::to_string(fg_code) + ';' + std::to_string(40 + ansi_colour(bg)) + 'm';
    sgr_fg_ = fg;
    sgr_bg_ = bg;
}

void TerminalConsole::append_glyph(char32_t glyph) {
    if (setup_.utf8) {
        append_utf8(out_, glyph);
        return;
    }
    const std::optional<uint8_t> byte = unicode_to_cp437(glyph);
    out_ += byte && *byte >= 0x20 && *byte != 0x7F ? static_cast<char>(*byte) : '?';
}

void TerminalConsole::render_cell(int x, int y, const Cell& cell) {
    if (drawn_x_ != x || drawn_y_ != y) move_cursor(x, y);
    set_colours(cell.fg, cell.bg);
    append_glyph(cell.ch);
    drawn_[static_cast<size_t>((y - 1) * screen_.columns() + (x - 1))] = cell;
    // After the last column the terminal holds the cursor in a pending wrap.
    drawn_x_ = x < screen_.columns() ? x + 1 : 0;
}

void TerminalConsole::render() {
    if (!setup_.output_is_terminal) return;
    if (g_resized) redraw_after_resize();
    const int columns = screen_.columns();
    for (int y = 1; y <= screen_.rows(); ++y) {
        for (int x = 1; x <= columns; ++x) {
            const Cell& wanted = screen_.at(x, y);
            if (looks_the_same(drawn_[static_cast<size_t>((y - 1) * columns + (x - 1))], wanted)) continue;
            if (drawn_y_ == y && drawn_x_ > 0 && x > drawn_x_ && x - drawn_x_ <= kLongestRedrawnGap) {
                for (int gap = drawn_x_; gap < x; ++gap) render_cell(gap, y, screen_.at(gap, y));
            }
            render_cell(x, y, wanted);
        }
    }
    if (drawn_x_ != screen_.x() || drawn_y_ != screen_.y()) move_cursor(screen_.x(), screen_.y());
    if (drawn_cursor_visible_ != screen_.cursor_visible()) {
        out_ += screen_.cursor_visible() ? "\x1b[?25h" : "\x1b[?25l";
        drawn_cursor_visible_ = screen_.cursor_visible();
    }
}

// The model is about to move its rows up: draw what is still to be drawn, then
// let the terminal scroll too, so its scrollback keeps the rows that leave.
void TerminalConsole::emit_scroll() {
    render();
    const int columns = screen_.columns();
    move_cursor(1, screen_.rows());
    set_colours(static_cast<uint8_t>(std::max(sgr_fg_, 0)), screen_.background());
    out_ += '\n';
    std::move(drawn_.begin() + columns, drawn_.end(), drawn_.begin());
    std::fill(drawn_.end() - columns, drawn_.end(), Cell{U' ', static_cast<uint8_t>(sgr_fg_), screen_.background()});
    drawn_x_ = 0;
}

void TerminalConsole::redraw_after_resize() {
    g_resized = 0;
    int columns = screen_.columns();
    int rows = screen_.rows();
    window_size(setup_.output_fd, columns, rows);
    screen_.resize(columns, rows);
    drawn_.assign(static_cast<size_t>(columns * rows), Cell{U'\0', 0, 0});  // matches nothing
    sgr_fg_ = sgr_bg_ = -1;
    set_colours(screen_.foreground(), kBlack);
    out_ += "\x1b[2J";
    drawn_x_ = 0;
    drawn_cursor_visible_ = !screen_.cursor_visible();
}

// Plain output: a row goes out when the cursor leaves it, as it finally stands.
void TerminalConsole::plain_leave_row() {
    const int y = screen_.y();
    const std::string row = screen_.row_text(y);
    std::string text = row.size() >= plain_emitted_.size() ? row : plain_emitted_;
    if (text.compare(0, plain_emitted_.size(), plain_emitted_) == 0) {
        text.erase(0, plain_emitted_.size());
    } else {
        text = "\n" + row;  // the part already out was rewritten: show the row again
    }
    out_ += text;
    out_ += '\n';
    plain_emitted_.clear();
}

// Plain output: a prompt goes out before its answer is awaited, once per row.
void TerminalConsole::plain_show_prompt() {
    if (!plain_emitted_.empty()) return;
    plain_emitted_ = screen_.text_at(1, screen_.y(), screen_.x() - 1);
    out_ += plain_emitted_;
}

void TerminalConsole::write_out(std::string_view bytes) {
    while (!bytes.empty() && !output_dead_) {
        const ssize_t n = ::write(setup_.output_fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            output_dead_ = true;  // hung up or closed: the run goes on without a screen
        }
    }
}

void TerminalConsole::flush() {
    render();
    write_out(out_);
    out_.clear();
}

bool TerminalConsole::wait_for_input(int timeout_ms) {
    pollfd fds[2] = {{setup_.input_fd, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const int ready = poll(fds, g_wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
    if (ready == 0) return false;
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        char drain[16];
        while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    if (ready > 0 && fds[0].revents) read_available_input();
    return true;
}

void TerminalConsole::read_available_input() {
    uint8_t bytes[256];
    const ssize_t n = read(setup_.input_fd, bytes, sizeof bytes);
    if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[i]);
        escape_started_ = Clock::now();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        end_of_input();
    }
}

void TerminalConsole::end_of_input() {
    input_ended_ = true;
    decoder_.timeout();
}

uint8_t TerminalConsole::read_key() {
    bool shown = false;
    for (;;) {
        if (std::optional<uint8_t> key = decoder_.next_key()) return *key;
        if (g_signal != 0 || input_ended_) return kEscKey;
        if (!shown) {  // about to wait: the operator must see what is asked
            if (!setup_.output_is_terminal) plain_show_prompt();
            flush();
            shown = true;
        }
        const int timeout_ms = decoder_.waiting() ? static_cast<int>(kEscapeTimeout.count()) : -1;
        if (!wait_for_input(timeout_ms)) decoder_.timeout();
        if (g_resized) flush();
    }
}

void TerminalConsole::poll_between_records() {
    // Between records this is asked millions of times a second; the clock is read
    // on every 32nd call only.
    if (++polls_since_clock_ < 32) return;
    polls_since_clock_ = 0;
    const Clock::time_point now = Clock::now();
    if (now - last_frame_ >= kFrameInterval) {
        flush();
        last_frame_ = now;
    }
    if (input_ended_ || now - last_input_poll_ < kInputPollInterval) return;
    last_input_poll_ = now;
    pollfd fd{setup_.input_fd, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) read_available_input();
    if (decoder_.waiting() && Clock::now() - escape_started_ >= kEscapeTimeout) decoder_.timeout();
}

bool TerminalConsole::key_pressed() {
    if (g_signal != 0 || decoder_.has_key()) return true;
    poll_between_records();
    return g_signal != 0 || decoder_.has_key();
}

void TerminalConsole::tone(unsigned) {
    if (setup_.output_is_terminal) out_ += '\a';
}

void TerminalConsole::delay(std::chrono::milliseconds duration) {
    flush();
    std::this_thread::sleep_for(duration);
}

}  // namespace kestovan
