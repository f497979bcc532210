// The real terminal: the console the program runs on. It joins three pieces:
// the terminal session (raw keys, signals; terminal_session.h), the renderers
// (ansi_renderer.h for a terminal, plain_renderer.h for text), and the pacing
// between them, which is this file's own job.
//
// What is on the screen is kept in a screen model; the terminal is brought up to
// date from it in frames (before a key is awaited, a few dozen times a second
// while work runs, and at the end), so text that is overwritten before anyone
// could see it never costs terminal time.
//
// Where the dialogue goes:
//   standard output a terminal         the dialogue, drawn with escape sequences
//   TERM=dumb                          plain text; typed keys echoed when input is a terminal
//   a pipe (tee), or no terminal       plain text: each row when the cursor leaves it
//   a regular file, input a terminal   the dialogue on the controlling terminal (/dev/tty),
//                                      the plain text to the file
// That file, the transcript, is written from a screen model of its own, of the
// plain text's fixed size, so it is the same whatever the window: what a run
// from a script writes for the same keys. The program is told that model's
// place and width; a field it places (the progress name) is cut at the
// window's last column on the terminal, as it would be cut for a narrow window.
// When standard output is not a terminal, failure lines go to standard error
// instead, warnings go there too; so does, at the end, one line saying the plain
// text could not be written (a full disk), unless its reader just went away.
// When standard input is not a terminal its bytes are the keys; its end is Esc
// to read_key and "no key" to key_pressed.
//
// Exit: the terminal's modes, colours and cursor are given back when the console
// is destroyed. After a signal ended the run, interrupting_signal() names it and
// the program should end by it (end_by_signal).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/ansi_renderer.h"
#include "console/console.h"
#include "console/key_decoder.h"
#include "console/plain_renderer.h"
#include "console/terminal_session.h"

namespace kestovan {

struct TerminalSetup {
    int input_fd = 0;
    int output_fd = 1;                // where the dialogue is shown
    bool input_is_terminal = false;
    bool output_is_terminal = false;  // false: plain text, no escape sequences
    bool utf8 = true;                 // false: the terminal shows code page 437 bytes itself
    int columns = 80;
    int rows = 25;
    bool echo_keys = false;           // plain text on a terminal: typed keys are shown as typed
    int transcript_fd = -1;           // also the plain text here (the dialogue is on the terminal)
    int failure_fd = -1;              // failure lines here instead of the dialogue's stream
    bool failure_fd_is_terminal = false;
    bool owns_output_fd = false;      // output_fd was opened for the console (/dev/tty); it closes it
};

// Reads what the process was started with: ttys, TERM, the locale's character set, the window size.
TerminalSetup detect_terminal(int input_fd, int output_fd);

// Whether a locale's character set (nl_langinfo(CODESET)) is code page 437, so
// its terminal shows those bytes as they are.
bool codeset_is_cp437(std::string_view codeset);

class TerminalConsole : public ModelledConsole {
public:
    explicit TerminalConsole(const TerminalSetup& setup);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    uint8_t read_key() override;
    bool key_pressed() override;
    void tone(unsigned hertz) override;
    void delay(std::chrono::milliseconds duration) override;
    void no_tone() override {}
    int interrupting_signal() const override;
    void write_failure_line(std::string_view utf8) override;
    void write_warning_line(std::string_view utf8) override;

    void clear_screen() override;
    void set_text_colour(uint8_t colour) override;
    void set_background(uint8_t colour) override;
    void write(std::string_view cp437) override;
    void write_glyphs(std::string_view cp437) override;
    void write_host_text(std::string_view utf8) override;
    int where_x() const override { return plain_model().x(); }
    int where_y() const override { return plain_model().y(); }
    int screen_columns() const override { return plain_model().columns(); }
    void goto_xy(int x, int y) override;

    // Brings the terminal up to date with the screen model and writes it out.
    void flush();
    void present() override { flush(); }

private:
    static int open_key_reader(const TerminalSetup& setup);
    using Clock = std::chrono::steady_clock;

    // Bytes on their way to one descriptor.
    struct Output {
        int fd = -1;
        std::string pending;
        bool dead = false;  // hung up, closed, or stuck while the run winds down: no more writes
        int error = 0;      // why it died
    };

    void draw_journal();
    void render();
    void redraw_everything();
    PlainRenderer* plain_for_text() { return plain_ ? &*plain_ : nullptr; }
    // The model the plain text is written from: the transcript's, or the screen's.
    ScreenModel& plain_model() { return transcript_screen_ ? *transcript_screen_ : screen_; }
    const ScreenModel& plain_model() const { return transcript_screen_ ? *transcript_screen_ : screen_; }
    Output& plain_output() { return ansi_ ? transcript_ : screen_out_; }
    void send(Output& output);
    bool wait_for_input(int timeout_ms);
    void read_available_input();
    bool keys_waiting();
    void poll_between_records();
    bool winding_down() const { return interrupting_signal() != 0; }
    void write_to_error_stream(std::string_view utf8);
    void report_lost_plain_text();

    TerminalSetup setup_;
    std::unique_ptr<TerminalSession> session_;
    KeyDecoder decoder_;
    int key_fd_;  // where keys are read: the input, or our own open of its terminal
    std::optional<AnsiRenderer> ansi_;
    std::optional<PlainRenderer> plain_;
    std::optional<ScreenModel> transcript_screen_;  // never resized
    bool field_placed_ = false;  // goto_xy came last: what is written next is a placed field
    Output screen_out_;
    Output transcript_;
    bool input_ended_ = false;
    bool bell_pending_ = false;

    unsigned polls_since_clock_ = 0;
    Clock::time_point last_input_poll_{};
    Clock::time_point last_frame_{};
    Clock::time_point escape_started_{};
};

}  // namespace kestovan
