#include "console/terminal_console.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/cp437.h"

namespace kestovan {
namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(40);
constexpr auto kInputPollInterval = std::chrono::milliseconds(10);
// Once the run winds down, a terminal that takes nothing for this long gets nothing more.
constexpr auto kWindDownPatience = std::chrono::milliseconds(1000);

void window_size(int fd, int& columns, int& rows) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
}

bool is_regular_file(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool term_is_dumb() {
    const char* term = std::getenv("TERM");
    return term && std::strcmp(term, "dumb") == 0;
}

// Most terminals today speak UTF-8, also where the locale was never set (ssh
// into a bare box); only an explicit code page 437 locale gets raw bytes.
bool locale_speaks_utf8() {
    if (!std::setlocale(LC_CTYPE, "")) return true;
    const bool cp437 = codeset_is_cp437(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, "C");
    return !cp437;
}

// Standard output goes to a log file while a person answers at the terminal:
// the dialogue belongs on the terminal itself.
void move_dialogue_to_controlling_terminal(TerminalSetup& setup) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return;
    setup.transcript_fd = setup.output_fd;
    setup.output_fd = tty;
    setup.owns_output_fd = true;
    setup.output_is_terminal = true;
}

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

// How long one wait for a full output lasts before the writer looks again whether
// the run winds down: a signal that came just before the wait must not leave it
// waiting for a reader that never reads.
constexpr auto kDrainCheckInterval = std::chrono::milliseconds(100);

// Waits until `fd` takes bytes again, at most until `deadline`; false when it does not.
bool writable_before(int fd, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLOUT, 0};
    return left.count() > 0 && poll(&ready, 1, static_cast<int>(left.count())) > 0;
}

// A write that waits for its reader, as long as it takes while the run goes on;
// a descriptor left non-blocking (by the shell, or a process manager) is waited
// for too, not given up at its first full buffer. Once the run winds down it waits
// at most kWindDownPatience in all and gives up. 0, or the error that stopped it.
[[nodiscard]] int write_all(int fd, std::string_view bytes, const std::function<bool()>& winding_down) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    while (!bytes.empty()) {
        if (!deadline && winding_down()) deadline = std::chrono::steady_clock::now() + kWindDownPatience;
        int error = 0;
        const ssize_t n = write_once(fd, bytes, deadline.has_value(), error);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && error == EAGAIN) {
            if (deadline && !writable_before(fd, *deadline)) return EAGAIN;
            if (!deadline) writable_before(fd, std::chrono::steady_clock::now() + kDrainCheckInterval);
        } else if (!(n < 0 && error == EINTR)) {
            return n < 0 ? error : EIO;
        }
    }
    return 0;
}

// Host text as the screen shows it: a control byte in a path or a value is a
// visible glyph, never a command to the terminal that reads the stream.
std::string shown_as_on_screen(std::string_view utf8) {
    std::string shown;
    for (char32_t c : host_text_to_cells(utf8)) append_utf8(shown, c);
    return shown;
}

}  // namespace

bool codeset_is_cp437(std::string_view codeset) {
    std::string name;
    for (char c : codeset) {
        if (c == '-' || c == '_' || c == ' ') continue;
        name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return name == "IBM437" || name == "CP437" || name == "437" || name == "CSPC8CODEPAGE437";
}

TerminalSetup detect_terminal(int input_fd, int output_fd) {
    TerminalSetup setup;
    setup.input_fd = input_fd;
    setup.output_fd = output_fd;
    setup.input_is_terminal = isatty(input_fd) == 1;
    const bool output_is_tty = isatty(output_fd) == 1;
    setup.output_is_terminal = output_is_tty && !term_is_dumb();
    setup.echo_keys = output_is_tty && !setup.output_is_terminal && setup.input_is_terminal;
    setup.utf8 = locale_speaks_utf8();
    if (!output_is_tty) {
        setup.failure_fd = STDERR_FILENO;
        setup.failure_fd_is_terminal = isatty(STDERR_FILENO) == 1;
        if (setup.input_is_terminal && is_regular_file(output_fd) && !term_is_dumb())
            move_dialogue_to_controlling_terminal(setup);
    }
    if (setup.output_is_terminal) window_size(setup.output_fd, setup.columns, setup.rows);
    return setup;
}

// Keys from a terminal are read through a descriptor of our own that never
// waits. The terminal throws away what is typed ahead when Ctrl-C arrives, so
// a read that a poll promised could otherwise wait for ever, the signal already
// handled. Our own open leaves the shell's descriptor as it was.
int TerminalConsole::open_key_reader(const TerminalSetup& setup) {
    if (!setup.input_is_terminal) return setup.input_fd;
    const char* name = ttyname(setup.input_fd);
    const int fd = name ? open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    return fd >= 0 ? fd : setup.input_fd;
}

TerminalConsole::TerminalConsole(const TerminalSetup& setup)
    : ModelledConsole(setup.columns, setup.rows), setup_(setup),
      session_(TerminalSession::open({setup.input_fd, setup.input_is_terminal,
                                      setup.output_is_terminal ? setup.output_fd : -1,
                                      setup.input_is_terminal || setup.output_is_terminal})),
      decoder_(setup.input_is_terminal, setup.utf8),
      key_fd_(open_key_reader(setup)) {
    screen_out_.fd = setup.output_fd;
    transcript_.fd = setup.transcript_fd;
    if (setup_.output_is_terminal) {
        // A window larger than the model can hold keeps its own rows when the model scrolls.
        ansi_.emplace(screen_.columns(), screen_.rows(), setup_.utf8, screen_.rows() == setup_.rows);
        screen_.journal_changes();
    }
    if (ansi_ && setup_.transcript_fd >= 0) transcript_screen_.emplace(kDefaultColumns, kDefaultRows);
    if (!setup_.output_is_terminal || setup_.transcript_fd >= 0) {
        // With the dialogue on the terminal, the plain text is the transcript: nobody reads it live.
        plain_.emplace(ansi_ ? PlainReader::Record : setup_.echo_keys ? PlainReader::Echoed : PlainReader::Watched);
        plain_model().journal_finished_rows();
    }
}

void TerminalConsole::clear_screen() {
    field_placed_ = false;
    ModelledConsole::clear_screen();
    if (transcript_screen_) transcript_screen_->clear();
}

void TerminalConsole::set_text_colour(uint8_t colour) {
    ModelledConsole::set_text_colour(colour);
    if (transcript_screen_) transcript_screen_->set_foreground(colour);
}

void TerminalConsole::set_background(uint8_t colour) {
    ModelledConsole::set_background(colour);
    if (transcript_screen_) transcript_screen_->set_background(colour);
}

void TerminalConsole::write(std::string_view cp437) {
    field_placed_ = false;
    ModelledConsole::write(cp437);
    if (transcript_screen_) write_text_to(*transcript_screen_, cp437);
}

// A placed field is cut where the program would have cut it for this window:
// short of the last column, so the terminal never wraps or scrolls for it.
void TerminalConsole::write_glyphs(std::string_view cp437) {
    if (transcript_screen_) transcript_screen_->put_cp437(cp437);
    if (std::exchange(field_placed_, false) && transcript_screen_)
        cp437 = cp437.substr(0, static_cast<size_t>(std::max(0, screen_.columns() - screen_.x())));
    ModelledConsole::write_glyphs(cp437);
}

void TerminalConsole::write_host_text(std::string_view utf8) {
    field_placed_ = false;
    ModelledConsole::write_host_text(utf8);
    if (transcript_screen_) write_host_text_to(*transcript_screen_, utf8);
}

// The program places a field only on the row it is on: each model keeps its own row.
void TerminalConsole::goto_xy(int x, int) {
    field_placed_ = true;
    screen_.move_to(x, screen_.y());
    if (transcript_screen_) transcript_screen_->move_to(x, transcript_screen_->y());
}

TerminalConsole::~TerminalConsole() {
    if (ansi_) {
        render();
        if (screen_.x() != 1) screen_out_.pending += "\r\n";  // the shell's prompt gets a line of its own
        screen_out_.pending += kTerminalReset;
    }
    if (plain_) {
        draw_journal();
        plain_->end(plain_model(), plain_output().pending);
    }
    send(screen_out_);
    send(transcript_);
    report_lost_plain_text();
    session_.reset();
    if (setup_.owns_output_fd) close(setup_.output_fd);
    if (key_fd_ != setup_.input_fd) close(key_fd_);
}

int TerminalConsole::interrupting_signal() const { return session_ ? session_->ending_signal() : 0; }

// What the model journaled goes out in order, before anything is added after it.
void TerminalConsole::draw_journal() {
    if (ansi_) ansi_->draw_changes(screen_, screen_.take_changes(), screen_out_.pending);
    if (plain_) plain_->finish_rows(plain_model().take_finished_rows(), plain_output().pending);
}

void TerminalConsole::render() {
    draw_journal();
    if (!ansi_) return;
    if (session_ && session_->take_redraw()) redraw_everything();
    ansi_->draw(screen_, screen_out_.pending);
}

void TerminalConsole::redraw_everything() {
    int columns = screen_.columns();
    int rows = screen_.rows();
    window_size(setup_.output_fd, columns, rows);
    screen_.resize(columns, rows);
    ansi_->start_over(screen_, screen_.rows() == rows, screen_out_.pending);
}

void TerminalConsole::send(Output& output) {
    if (output.fd < 0 || output.pending.empty()) return;
    if (!output.dead) output.error = write_all(output.fd, output.pending, [this] { return winding_down(); });
    output.dead = output.error != 0;
    output.pending.clear();
    if (&output == &screen_out_) bell_pending_ = false;
}

void TerminalConsole::flush() {
    render();
    send(screen_out_);
    send(transcript_);
}

void TerminalConsole::write_failure_line(std::string_view utf8) {
    if (setup_.failure_fd < 0) {
        Console::write_failure_line(utf8);
        return;
    }
    if (ansi_) {
        // On the person's terminal like any line, but not in the transcript.
        draw_journal();
        ModelledConsole::write_host_text(utf8);
        ModelledConsole::write(kLineBreak);
        if (setup_.failure_fd_is_terminal) return;  // already on that terminal
    }
    write_to_error_stream(utf8);
}

void TerminalConsole::write_warning_line(std::string_view utf8) {
    Console::write_warning_line(utf8);
    if (setup_.failure_fd < 0 || (ansi_ && setup_.failure_fd_is_terminal)) return;
    write_to_error_stream(utf8);
}

// The conversion itself went well, so the exit status stays; but a log that is
// empty or cut short must not pass for the whole story. A reader that went away
// (a closed pipe, `| head`) wanted no more.
void TerminalConsole::report_lost_plain_text() {
    const Output& plain = plain_output();
    if (!plain_ || plain.error == 0 || plain.error == EPIPE || setup_.failure_fd < 0) return;
    Output line{setup_.failure_fd, "■ transcript not written: " + std::string(std::strerror(plain.error)) + '\n'};
    send(line);
}

void TerminalConsole::write_to_error_stream(std::string_view utf8) {
    flush();  // what came before the line stays before it
    Output line{setup_.failure_fd, shown_as_on_screen(utf8) + '\n'};
    send(line);
}

bool TerminalConsole::wait_for_input(int timeout_ms) {
    const int wake = session_ ? session_->wake_fd() : -1;
    pollfd fds[2] = {{key_fd_, static_cast<short>(input_ended_ ? 0 : POLLIN), 0}, {wake, POLLIN, 0}};
    const int ready = poll(fds, wake >= 0 ? 2 : 1, timeout_ms);
    if (ready == 0) return false;
    if (ready > 0 && (fds[1].revents & POLLIN)) session_->drain_wake();
    if (ready > 0 && fds[0].revents) read_available_input();
    return true;
}

void TerminalConsole::read_available_input() {
    uint8_t bytes[256];
    const ssize_t n = read(key_fd_, bytes, sizeof bytes);
    if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[i]);
        escape_started_ = Clock::now();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_ended_ = true;
        decoder_.timeout();
    }
}

uint8_t TerminalConsole::read_key() {
    if (plain_) {
        plain_->finish_rows(plain_model().take_finished_rows(), plain_output().pending);
        plain_->key_asked(plain_model());
    }
    bool shown = false;
    for (;;) {
        // A signal is acted on before keys typed ahead of it (a long paste).
        if (winding_down()) return kEscKey;
        if (std::optional<uint8_t> key = decoder_.next_key()) return *key;
        if (input_ended_) return kEscKey;
        if (!shown) {  // about to wait: the operator must see what is asked
            draw_journal();
            if (plain_) plain_->show_prompt(plain_model(), plain_output().pending);
            flush();
            shown = true;
        }
        const int timeout_ms = decoder_.waiting() ? static_cast<int>(kEscapeTimeout.count()) : -1;
        if (!wait_for_input(timeout_ms)) decoder_.timeout();
        if (session_ && session_->redraw_wanted()) flush();
    }
}

// Keys already sent but not yet read: a paste, or typing ahead of the program.
bool TerminalConsole::keys_waiting() {
    if (winding_down() || decoder_.has_key()) return true;
    pollfd fd{key_fd_, POLLIN, 0};
    if (!input_ended_ && poll(&fd, 1, 0) > 0) read_available_input();
    return decoder_.has_key();
}

void TerminalConsole::poll_between_records() {
    // Back from a stop or resized: draw at once, even if the source keeps us waiting.
    if (session_ && session_->redraw_wanted()) flush();
    // Between records this is asked millions of times a second; the clock is read
    // on every 32nd call only.
    if (++polls_since_clock_ < 32) return;
    polls_since_clock_ = 0;
    const Clock::time_point now = Clock::now();
    if (now - last_frame_ >= kFrameInterval) {
        flush();
        last_frame_ = now;
    }
    // Keys from a pipe or file are read only when a question waits for them: what
    // follows belongs to the script (the rest of a `while read` list, or the source itself).
    if (!setup_.input_is_terminal || input_ended_ || now - last_input_poll_ < kInputPollInterval) return;
    last_input_poll_ = now;
    pollfd fd{key_fd_, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) read_available_input();
    if (decoder_.waiting() && Clock::now() - escape_started_ >= kEscapeTimeout) decoder_.timeout();
}

bool TerminalConsole::key_pressed() {
    if (winding_down() || decoder_.has_key()) return true;
    poll_between_records();
    return winding_down() || decoder_.has_key();
}

// One bell for a run of beeps: a beep for each of two hundred pasted keys is noise.
void TerminalConsole::tone(unsigned) {
    if (!ansi_ || bell_pending_) return;
    draw_journal();
    screen_out_.pending += '\a';
    bell_pending_ = true;
}

// The beep's pause, cut short by a key or a signal; none while keys wait.
void TerminalConsole::delay(std::chrono::milliseconds duration) {
    if (keys_waiting()) return;
    flush();
    const Clock::time_point until = Clock::now() + duration;
    for (Clock::time_point now = Clock::now(); now < until && !keys_waiting(); now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (!wait_for_input(static_cast<int>(std::max<long long>(left.count(), 1)))) break;
    }
}

}  // namespace kestovan
