// The real terminal: the console the program runs on. It joins the pieces:
// what the process was started with (terminal_setup.h), the terminal session
// (raw keys, signals; terminal_session.h), the models every write goes to
// (screen_mirror.h), the renderers (ansi_renderer.h for a terminal,
// plain_renderer.h for text), the pace of frames (frame_pacer.h) and the
// streams that write them out (output_stream.h). Its own job is the keyboard:
// waiting for keys, polling for them while work runs, and the bell.
//
// What is on the screen is kept in a screen model; the terminal is brought up to
// date from it in frames (before a key is awaited, a few dozen times a second
// while work runs, and at the end), so text that is overwritten before anyone
// could see it never costs terminal time.
//
// Where the dialogue goes:
//   standard output a terminal         the dialogue, drawn with escape sequences
//   TERM=dumb                          plain text; typed keys echoed when input is a terminal
//   a pipe (tee), input a terminal     plain text, typed keys echoed as typed (tee shows them)
//   a pipe, or no terminal at all      plain text: each row when the cursor leaves it
//   a regular file, input a terminal   the dialogue on the controlling terminal (/dev/tty),
//                                      the plain text to the file
// Plain text followed live (all but the transcript) also gets a status line as
// it starts, and a long run's progress line once a second.
// That file, the transcript, is written from a screen model of its own, of the
// plain text's fixed size, so it is the same whatever the window: what a run
// from a script writes for the same keys (see screen_mirror.h).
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
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "console/ansi_renderer.h"
#include "console/console.h"
#include "console/frame_pacer.h"
#include "console/key_decoder.h"
#include "console/output_stream.h"
#include "console/plain_renderer.h"
#include "console/terminal_session.h"
#include "console/terminal_setup.h"

namespace kestovan {

class TerminalConsole : public ModelledConsole {
public:
    explicit TerminalConsole(const TerminalSetup& setup);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    uint8_t read_key() override;
    bool key_pressed() override;
    bool keys_pressed_meanwhile() override;
    void tone(unsigned hertz) override;
    void delay(std::chrono::milliseconds duration) override;
    void no_tone() override {}
    int interrupting_signal() const override;
    bool keys_ran_out() const override { return keys_ran_out_ && !winding_down(); }
    void write_failure_line(std::string_view utf8) override;
    void write_warning_line(std::string_view utf8) override;
    void write_failure_text(std::string_view cp437) override;
    // The program places a field only on the row it is on.
    void goto_xy(int x, int) override { mirror_.place_field(x); }

    // Brings the terminal up to date with the screen model and writes it out.
    void flush();
    void present() override {
        show_plain_so_far();
        flush();
    }
    // Writes out what is due and says whether the plain text got through so far;
    // a reader that went away (`| head`) took what it wanted.
    [[nodiscard]] bool plain_text_written();

private:
    static int open_key_reader(const TerminalSetup& setup);
    using Clock = std::chrono::steady_clock;

    void draw_journal();
    void draw_plain_journal();
    void render();
    void redraw_everything();
    void send_screen();
    // The model the plain text is written from: the transcript's, or the screen's.
    ScreenModel& plain_model() { return mirror_.lead(); }
    OutputStream& plain_output() { return ansi_ ? transcript_ : screen_out_; }
    bool wait_for_input(int timeout_ms);
    void read_available_input();
    bool keys_waiting();
    std::optional<uint8_t> key_at_hand();
    void show_question();
    void poll_between_records();
    void show_plain_so_far();
    bool winding_down() const { return interrupting_signal() != 0; }
    void report_failure(const std::string& for_error_stream, const std::function<void(ScreenModel&)>& show_on_terminal);
    // Text already shown as on the screen and encoded for the stream.
    void write_to_error_stream(std::string_view encoded);
    void report_lost_plain_text();

    TerminalSetup setup_;
    std::unique_ptr<TerminalSession> session_;
    KeyDecoder decoder_;
    int key_fd_;  // where keys are read: the input, or our own open of its terminal
    std::optional<AnsiRenderer> ansi_;
    std::optional<PlainRenderer> plain_;
    std::optional<ScreenModel> transcript_screen_;  // never resized
    OutputStream screen_out_;
    OutputStream transcript_;
    OutputStream errors_;
    FramePacer pacer_;
    bool input_ended_ = false;
    bool keys_ran_out_ = false;
    bool bell_pending_ = false;
    Clock::time_point escape_started_{};
    std::optional<Clock::time_point> plain_line_shown_;  // the progress line, when the plain text last had it
};

}  // namespace kestovan
