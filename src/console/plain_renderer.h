// Writes a screen model as plain text, for a pipe, a file, a transcript or a
// terminal without escape sequences (TERM=dumb). Pure: it keeps what it wrote
// and appends bytes to a string.
//
// A row goes out, as it finally stands, when the cursor leaves it; a prompt goes
// out before its answer is awaited, once per row. On a terminal that cannot be
// drawn on, what is typed is echoed as it is typed, and rubbed out with
// backspace-space-backspace.
#pragma once

#include <string>
#include <vector>

#include "console/screen_model.h"

namespace kestovan {

class PlainRenderer {
public:
    explicit PlainRenderer(bool echo) : echo_(echo) {}

    // The rows the model journaled as the cursor left them, in order.
    void finish_rows(const std::vector<std::string>& rows, std::string& out);
    // A key is about to be awaited: the current row up to the cursor goes out.
    void show_prompt(const ScreenModel& screen, std::string& out);
    // The end of the output: the row the cursor is on goes out too.
    void end(const ScreenModel& screen, std::string& out);

private:
    void leave_row(const std::string& row, std::string& out);
    void echo_typing(const std::string& typed, std::string& out);

    bool echo_;
    std::string emitted_;  // the current row's text already written
};

}  // namespace kestovan
