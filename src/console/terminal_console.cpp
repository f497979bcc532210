#include "console/terminal_console.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "text/cp437.h"
#include "text/glyph_encoding.h"

namespace kestovan {
namespace {

constexpr std::chrono::seconds kPlainProgressInterval{1};

SessionSetup session_setup(const TerminalSetup& setup) {
    return {setup.input_fd, setup.input_is_terminal, setup.output_is_terminal ? setup.output_fd : -1,
            setup.input_is_terminal || setup.output_is_terminal};
}

}  // namespace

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
    : ModelledConsole(setup.columns, setup.rows),
      setup_(setup),
      session_(TerminalSession::open(session_setup(setup))),
      decoder_(setup.input_is_terminal, setup.utf8),
      key_fd_(open_key_reader(setup)),
      screen_out_(setup.output_fd, [this] { return winding_down(); }),
      transcript_(setup.transcript_fd, [this] { return winding_down(); }),
      errors_(setup.failure_fd, [this] { return winding_down(); }) {
    if (setup_.output_is_terminal) {
        // A window larger than the model can hold keeps its own rows when the model scrolls.
        ansi_.emplace(screen_.columns(), screen_.rows(), setup_.utf8, screen_.rows() == setup_.rows);
        screen_.journal_changes();
    }
    if (ansi_ && setup_.transcript_fd >= 0)
        mirror_.add_transcript(transcript_screen_.emplace(kDefaultColumns, kDefaultRows));
    if (!setup_.output_is_terminal || setup_.transcript_fd >= 0) {
        // With the dialogue on the terminal, the plain text is the transcript: nobody reads it live.
        plain_.emplace(ansi_              ? PlainReader::Record
                       : setup_.echo_keys ? PlainReader::Echoed
                                          : PlainReader::Watched,
                       setup_.utf8);
        plain_model().journal_finished_rows();
    }
}

TerminalConsole::~TerminalConsole() {
    if (ansi_) {
        render();
        if (screen_.x() != 1) screen_out_.pending() += "\r\n";  // the shell's prompt gets a line of its own
        screen_out_.pending() += kTerminalReset;
    }
    if (plain_) {
        draw_journal();
        plain_->end(plain_model(), plain_output().pending());
    }
    send_screen();
    transcript_.send();
    report_lost_plain_text();
    session_.reset();
    if (setup_.owns_output_fd) close(setup_.output_fd);
    if (key_fd_ != setup_.input_fd) close(key_fd_);
}

int TerminalConsole::interrupting_signal() const { return session_ ? session_->ending_signal() : 0; }

// What the model journaled goes out in order, before anything is added after it.
void TerminalConsole::draw_journal() {
    if (ansi_) ansi_->draw_changes(screen_, screen_.take_changes(), screen_out_.pending());
    draw_plain_journal();
}

void TerminalConsole::draw_plain_journal() {
    if (plain_) plain_->finish_rows(plain_model().take_finished_rows(), plain_output().pending());
}

void TerminalConsole::render() {
    draw_journal();
    if (!ansi_) return;
    if (session_ && session_->take_redraw()) redraw_everything();
    ansi_->draw(screen_, screen_out_.pending());
}

void TerminalConsole::redraw_everything() {
    int columns = screen_.columns();
    int rows = screen_.rows();
    read_window_size(setup_.output_fd, columns, rows);
    screen_.resize(columns, rows);
    ansi_->start_over(screen_, screen_.rows() == rows, screen_out_.pending());
}

void TerminalConsole::send_screen() {
    screen_out_.send();
    bell_pending_ = false;
}

// A status line goes out as it starts (before a wait, or the progress line's
// first frame), and the progress line as it stands once a second after that.
void TerminalConsole::show_plain_so_far() {
    if (!plain_) return;
    draw_plain_journal();
    const bool progress = plain_model().drawn_in_place();
    if (!progress || !plain_line_shown_) {
        if (progress) plain_line_shown_ = Clock::now();
        return plain_->show_row_so_far(plain_model(), plain_output().pending());
    }
    if (Clock::now() - *plain_line_shown_ < kPlainProgressInterval) return;
    plain_line_shown_ = Clock::now();
    plain_->show_row_as_line(plain_model(), plain_output().pending());
}

void TerminalConsole::flush() {
    render();
    send_screen();
    transcript_.send();
}

bool TerminalConsole::plain_text_written() {
    flush();
    const int error = plain_output().error();
    return !plain_ || error == 0 || error == EPIPE;
}

void TerminalConsole::write_failure_line(std::string_view utf8) {
    if (setup_.failure_fd < 0) return Console::write_failure_line(utf8);
    report_failure(shown_as_on_screen(utf8, setup_.utf8) + '\n', [utf8](ScreenModel& screen) {
        kestovan::write_host_text(screen, utf8);
        write_program_text(screen, kLineBreak);
    });
}

void TerminalConsole::write_failure_text(std::string_view cp437) {
    if (setup_.failure_fd < 0) return Console::write_failure_text(cp437);
    report_failure(program_text_for_stream(cp437, setup_.utf8),
                   [cp437](ScreenModel& screen) { write_program_text(screen, cp437); });
}

// On the person's terminal like any text, but not in the transcript; on the
// error stream unless that is the same terminal.
void TerminalConsole::report_failure(const std::string& for_error_stream,
                                     const std::function<void(ScreenModel&)>& show_on_terminal) {
    if (ansi_) {
        draw_journal();
        show_on_terminal(screen_);
        if (setup_.failure_fd_is_terminal) return;
    }
    write_to_error_stream(for_error_stream);
}

void TerminalConsole::write_warning_line(std::string_view utf8) {
    const std::vector<std::string> lines = fit_warning(utf8);
    show_warning_lines(lines);
    // Where the person sees the plain text or the dialogue on the terminal the
    // error stream is on, the warning is there already.
    const bool seen_on_that_terminal = setup_.failure_fd_is_terminal && (ansi_ || setup_.echo_keys);
    if (setup_.failure_fd < 0 || setup_.failure_fd_takes_plain_text || seen_on_that_terminal) return;
    std::string shown;
    for (const std::string& line : lines) shown += shown_as_on_screen(line, setup_.utf8) + '\n';
    write_to_error_stream(shown);
}

// The conversion itself went well, so the exit status stays; but a log that is
// empty or cut short must not pass for the whole story. A reader that went away
// (a closed pipe, `| head`) wanted no more.
void TerminalConsole::report_lost_plain_text() {
    const int error = plain_output().error();
    if (!plain_ || error == 0 || error == EPIPE || setup_.failure_fd < 0) return;
    errors_.pending() += shown_as_on_screen(status_line("transcript not written: " + std::string(std::strerror(error))),
                                            setup_.utf8);
    errors_.pending() += '\n';
    errors_.send();
}

void TerminalConsole::write_to_error_stream(std::string_view encoded) {
    flush();  // what came before stays before it
    errors_.pending() += encoded;
    errors_.send();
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
        draw_plain_journal();
        plain_->key_asked(plain_model());
    }
    bool shown = false;
    for (;;) {
        if (std::optional<uint8_t> key = key_at_hand()) return *key;
        if (!shown) {  // about to wait: the operator must see what is asked
            show_question();
            shown = true;
        }
        const int timeout_ms = decoder_.waiting() ? static_cast<int>(kEscapeTimeout.count()) : -1;
        if (!wait_for_input(timeout_ms)) decoder_.timeout();
        if (session_ && session_->redraw_wanted()) flush();
    }
}

// The key read_key answers with without waiting, if any: Esc once the run winds
// down or the keys ran out.
std::optional<uint8_t> TerminalConsole::key_at_hand() {
    // A signal is acted on before keys typed ahead of it (a long paste).
    if (winding_down()) return kEscKey;
    if (std::optional<uint8_t> key = decoder_.next_key()) return key;
    if (!input_ended_) return std::nullopt;
    keys_ran_out_ = true;
    return kEscKey;
}

void TerminalConsole::show_question() {
    draw_journal();
    if (plain_) plain_->show_prompt(plain_model(), plain_output().pending());
    flush();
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
    const FramePacer::Due due = pacer_.tick();
    if (due.frame) {
        show_plain_so_far();
        flush();
    }
    // An Esc already read counts on the next record once its timeout is out, whatever the pacer says.
    if (decoder_.waiting() && Clock::now() - escape_started_ >= kEscapeTimeout) decoder_.timeout();
    // Keys from a pipe or file are read only when a question waits for them: what
    // follows belongs to the script (the rest of a `while read` list, or the source itself).
    if (!due.input || !setup_.input_is_terminal || input_ended_) return;
    pollfd fd{key_fd_, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) read_available_input();
}

bool TerminalConsole::key_pressed() {
    if (winding_down() || decoder_.has_key()) return true;
    poll_between_records();
    return winding_down() || decoder_.has_key();
}

// The bytes came during the step, long before they are read here: what follows
// an ESC of a key's sequence is here or comes within the timeout, so a lone ESC
// waits it out once, from now, and no longer.
bool TerminalConsole::keys_pressed_meanwhile() {
    if (winding_down() || decoder_.has_key()) return true;
    if (session_ && session_->redraw_wanted()) flush();
    if (!setup_.input_is_terminal || input_ended_) return false;
    pollfd fd{key_fd_, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) read_available_input();
    const Clock::time_point until = Clock::now() + kEscapeTimeout;
    while (decoder_.waiting() && !decoder_.has_key() && !winding_down()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || !wait_for_input(static_cast<int>(left.count()))) {
            decoder_.timeout();
            break;
        }
    }
    return winding_down() || decoder_.has_key();
}

// One bell for a run of beeps: a beep for each of two hundred pasted keys is noise.
void TerminalConsole::tone(unsigned) {
    if (!ansi_ || bell_pending_) return;
    draw_journal();
    screen_out_.pending() += '\a';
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
