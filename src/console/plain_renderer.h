// Writes a screen model as plain text, for a pipe, a file, a transcript or a
// terminal without escape sequences (TERM=dumb). Pure: it keeps what it wrote
// and appends bytes to a string.
//
// A row goes out as it finally stands, when the cursor leaves it: a stream
// cannot take back what it holds, so nothing typed, refused or rubbed out on
// the way is ever in it. How much of a row may go out before then depends on
// who reads the text:
//   Record   a transcript, read afterwards (the person watches the terminal):
//            finished rows only.
//   Watched  a pipe or file someone may follow as it grows (a script waiting
//            for a question, a log of scripted keys): before an answer is
//            awaited, the row's prompt goes out once, as the row stood when its
//            first key was asked for, so keys typed ahead of the question never
//            go out before the row is final. A prompt the program rewrote after
//            it went out is followed by the whole row again: the last copy is
//            the truth.
//   Echoed   a terminal that cannot be drawn on, or that shows the text from a
//            pipe (`| tee`) while keys are typed on it: the row up to the
//            cursor goes out before a key is awaited, then what is typed is
//            echoed as it is typed and rubbed out with backspace-space-backspace.
// Both readers that follow live also get a status line as it starts, and a row
// drawn in place (the progress line) as a line of its own when asked, once a
// second: a long run's log shows how far it came, and nothing is rubbed out.
// The text is UTF-8, or code page 437 bytes where the locale speaks that.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/screen_model.h"

namespace kestovan {

enum class PlainReader { Record, Watched, Echoed };

class PlainRenderer {
public:
    explicit PlainRenderer(PlainReader reader, bool utf8 = true) : reader_(reader), utf8_(utf8) {}

    // The rows the model journaled as the cursor left them, in order.
    void finish_rows(const std::vector<std::string>& rows, std::string& out);
    // A key is asked for (it may be waiting already); the rows the model
    // journaled must have been finished first.
    void key_asked(const ScreenModel& screen);
    // A key is about to be awaited: what of the current row may go out, goes out.
    void show_prompt(const ScreenModel& screen, std::string& out);
    // The end of the output: the row the cursor is on goes out too.
    void end(const ScreenModel& screen, std::string& out);
    // Before a wait: the row as far as it goes (drawn in place: up to its fields).
    void show_row_so_far(const ScreenModel& screen, std::string& out);
    // The row drawn in place as a line of its own, unless the last read the same.
    void show_row_as_line(const ScreenModel& screen, std::string& out);

private:
    void leave_row(const std::string& row, std::string& out);
    void echo_typing(const std::string& typed, std::string& out);
    void show_prompt_text(const ScreenModel& screen, std::string& out);

    PlainReader reader_;
    bool utf8_;
    std::string emitted_;                // the current row's text already written
    std::optional<std::string> prompt_;  // the current row up to the cursor when its first key was asked for
    std::optional<std::string> line_;    // the current row, as show_row_as_line last wrote it whole
};

}  // namespace kestovan
