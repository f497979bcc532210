// The screen, keyboard and speaker of the converter. Everything the operator
// sees or types goes through a Console; `main` wires the real terminal, tests a
// scripted one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_mirror.h"
#include "console/screen_model.h"
#include "text/word_break.h"

namespace kestovan {

// PC palette colours the converter uses.
inline constexpr uint8_t kBlack = 0;
inline constexpr uint8_t kLightBlue = 9;
inline constexpr uint8_t kWhite = 15;

// Key bytes the converter reacts to.
inline constexpr uint8_t kBackspaceKey = 8;
inline constexpr uint8_t kEnterKey = 13;
inline constexpr uint8_t kEscKey = 27;

// A line break, as written by the converter.
inline constexpr std::string_view kLineBreak = "\r\n";

// Warnings fit an 80-column screen: a row of 80 would leave the cursor on the next.
inline constexpr size_t kWarningWidth = 79;
inline constexpr std::string_view kWarningIndent = "  ";

class Console {
public:
    virtual ~Console() = default;

    virtual void clear_screen() = 0;
    virtual void set_text_colour(uint8_t colour) = 0;
    virtual void set_background(uint8_t colour) = 0;
    // Code page 437 text of the program's own: byte 8 moves left, CR and LF break
    // lines, every other byte is shown as its glyph.
    virtual void write(std::string_view cp437) = 0;
    // Code page 437 data from a users file: every byte is shown as its glyph,
    // control bytes included, so data can never move the cursor.
    virtual void write_glyphs(std::string_view cp437) = 0;
    // Text of the host system (a path from the command line), UTF-8.
    virtual void write_host_text(std::string_view utf8) = 0;
    virtual int where_x() const = 0;
    virtual int where_y() const = 0;
    virtual int screen_columns() const = 0;
    virtual void goto_xy(int x, int y) = 0;
    virtual void hide_cursor() = 0;
    virtual void restore_cursor() = 0;

    // Waits for a key. A key without a character (arrows, function keys) comes
    // as 0 and then its scan code on the next call.
    virtual uint8_t read_key() = 0;
    virtual bool key_pressed() = 0;
    // key_pressed after a step that kept the program from looking (a long
    // system call): the keyboard is read now, whatever the pace of frames, and a
    // lone Esc is told from the start of a key's sequence within the escape timeout.
    virtual bool keys_pressed_meanwhile() { return key_pressed(); }

    virtual void tone(unsigned hertz) = 0;
    virtual void delay(std::chrono::milliseconds duration) = 0;
    virtual void no_tone() = 0;

    // The signal that asked the program to end (SIGINT, SIGTERM, ...), or 0. Once
    // set, read_key answers Esc and key_pressed true, so every stage winds down.
    virtual int interrupting_signal() const { return 0; }
    // The clock a run times its own steps by: a step past a second says what it does.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
    // Whether a key was awaited after the keys had ended (a script's standard
    // input ran out): read_key answered Esc for a key nobody pressed.
    virtual bool keys_ran_out() const { return false; }

    // A line that reports a failure (a file not found, a runtime error), UTF-8.
    // Shown like any line; where the screen is a transcript, it goes to the
    // error stream instead.
    virtual void write_failure_line(std::string_view utf8);
    // Program text (code page 437, lines ending in CR LF) that reports a failure,
    // the usage of a run without paths. Shown like any text; where the screen is
    // a transcript, it goes to the error stream instead.
    virtual void write_failure_text(std::string_view cp437) { write(cp437); }
    // A line that warns the operator before anything is done, UTF-8. Shown like
    // any line, broken at words to fit kWarningWidth columns, the rest indented;
    // where the screen is a transcript, it goes to the error stream too.
    virtual void write_warning_line(std::string_view utf8);
    // Brings the person's screen up to date now, before a wait that is not for a
    // key (opening a FIFO that waits for its other end).
    virtual void present() {}
    // Shows every warning of the run again (not on the error stream again): above the key
    // that starts the conversion, where the questions have scrolled them away.
    void restate_warnings();
    // A line broken at words as a warning is, UTF-8, on this screen only and not
    // kept to be restated: what a run says once it is done.
    void write_fitted_line(std::string_view utf8);

protected:
    // Warning lines already fitted, each shown with its line break; kept to be restated.
    void show_warning_lines(const std::vector<std::string>& lines);

private:
    void write_warning_lines(const std::vector<std::string>& lines);

    std::vector<std::vector<std::string>> warnings_;
};

// The screen operations over a screen model, shared by both consoles; a console
// that keeps a transcript's model beside it gives that to the mirror.
class ModelledConsole : public Console {
public:
    ModelledConsole(int columns, int rows) : screen_(columns, rows) {}
    // A copy's mirror covers the copy's own model.
    ModelledConsole(const ModelledConsole& other) : Console(other), screen_(other.screen_) {}
    ModelledConsole& operator=(const ModelledConsole& other) {
        screen_ = other.screen_;
        return *this;
    }

    void clear_screen() override { mirror_.clear(); }
    void set_text_colour(uint8_t colour) override { mirror_.set_foreground(colour); }
    void set_background(uint8_t colour) override { mirror_.set_background(colour); }
    void write(std::string_view cp437) override { mirror_.write(cp437); }
    void write_glyphs(std::string_view cp437) override { mirror_.write_glyphs(cp437); }
    void write_host_text(std::string_view utf8) override { mirror_.write_host_text(utf8); }
    int where_x() const override { return mirror_.lead().x(); }
    int where_y() const override { return mirror_.lead().y(); }
    int screen_columns() const override { return mirror_.lead().columns(); }
    void goto_xy(int x, int y) override { mirror_.move_to(x, y); }
    void hide_cursor() override { mirror_.set_cursor_visible(false); }
    void restore_cursor() override { mirror_.set_cursor_visible(true); }

    const ScreenModel& screen() const { return screen_; }

protected:
    ScreenModel screen_;
    ScreenMirror mirror_{screen_};
};

// What every key reader shares.
uint8_t upper_case(uint8_t key);
// A key with a character; a special key is read whole (0 and its scan code) and
// gives nothing, so it can never pass for a letter.
std::optional<uint8_t> read_character_key(Console& console);
// 1000 Hz for 50 ms.
void beep(Console& console);
void write_line(Console& console, std::string_view cp437);
// A warning's lines, the rest indented (see break_at_words).
inline std::vector<std::string> fit_warning(std::string_view utf8, size_t width = kWarningWidth) {
    return break_at_words(utf8, width, kWarningIndent);
}

}  // namespace kestovan
