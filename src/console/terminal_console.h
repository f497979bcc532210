// The real terminal: POSIX termios for single unechoed keys, ANSI escape
// sequences for the screen, the terminal bell for the speaker.
//
// What is on the screen is kept in a screen model; the terminal is brought up to
// date from it in frames (before a key is awaited, a few dozen times a second
// while work runs, and at the end), so text that is overwritten before anyone
// could see it never costs terminal time.
//
// Escape sequences written (all of them):
//   ESC [ row ; col H      move the cursor
//   ESC [ 0 ; fg ; bg m    colours: fg 30-37/90-97, bg 40-47, from the PC palette
//   ESC [ 0 m              colours back to the terminal's own, at the end
//   ESC [ 2 J              clear the screen
//   ESC [ ? 25 l / h       hide / show the cursor
//   BEL                    the speaker
// The cursor's shape is never changed, so the user's own comes back untouched.
//
// When standard output is not a terminal (a pipe, a file, TERM=dumb) no escape
// sequence is written: each row goes out as plain text when the cursor leaves it.
// When standard input is not a terminal its bytes are the keys; its end is Esc
// to read_key and "no key" to key_pressed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <termios.h>

#include "console/console.h"
#include "console/key_decoder.h"

namespace kestovan {

struct TerminalSetup {
    int input_fd = 0;
    int output_fd = 1;
    bool input_is_terminal = false;
    bool output_is_terminal = false;  // false: plain text, no escape sequences
    bool utf8 = true;                 // false: the terminal shows code page 437 bytes itself
    int columns = 80;
    int rows = 25;
};

// Reads what the process was started with: ttys, TERM, the locale's character set, the window size.
TerminalSetup detect_terminal(int input_fd, int output_fd);

class TerminalConsole : public ModelledConsole {
public:
    explicit TerminalConsole(const TerminalSetup& setup);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    void clear_screen() override;
    uint8_t read_key() override;
    bool key_pressed() override;
    void tone(unsigned hertz) override;
    void delay(std::chrono::milliseconds duration) override;
    void no_tone() override {}
    int interrupting_signal() const override;

    // Brings the terminal up to date with the screen model and writes it out.
    void flush();
    void present() override { flush(); }

private:
    using Clock = std::chrono::steady_clock;

    void enter_raw_mode();
    void install_signal_handlers();
    void restore_signal_handlers();
    void render();
    void render_cell(int x, int y, const Cell& cell);
    void emit_scroll();
    void redraw_after_resize();
    void move_cursor(int x, int y);
    void set_colours(uint8_t fg, uint8_t bg);
    void append_glyph(char32_t glyph);
    void plain_leave_row();
    void plain_show_prompt();
    void write_out(std::string_view bytes);
    bool wait_for_input(int timeout_ms);
    void read_available_input();
    void end_of_input();
    void poll_between_records();

    TerminalSetup setup_;
    termios saved_termios_{};
    bool raw_mode_ = false;
    KeyDecoder decoder_;
    bool input_ended_ = false;
    bool output_dead_ = false;
    std::string out_;

    // What the terminal shows, as far as we have drawn it.
    std::vector<Cell> drawn_;
    int drawn_x_ = 0;  // 0: the terminal cursor's place is not known
    int drawn_y_ = 0;
    int sgr_fg_ = -1;
    int sgr_bg_ = -1;
    bool drawn_cursor_visible_ = true;

    // Plain output: the current row's text already written.
    std::string plain_emitted_;

    unsigned polls_since_clock_ = 0;
    Clock::time_point last_input_poll_{};
    Clock::time_point last_frame_{};
    Clock::time_point escape_started_{};
};

}  // namespace kestovan
