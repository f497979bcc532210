// What the process was started with, read once before a run: whether input and
// output are terminals, where the dialogue, the transcript and the failure lines
// go, the locale's character set and the window's size. See terminal_console.h
// for what each arrangement means to the person at the terminal.
#pragma once

#include "console/screen_model.h"
#include "text/cp437.h"  // codeset_is_cp437, which the lister asks here too

namespace kestovan {

struct TerminalSetup {
    int input_fd = 0;
    int output_fd = 1;  // where the dialogue is shown
    bool input_is_terminal = false;
    bool output_is_terminal = false;  // false: plain text, no escape sequences
    bool utf8 = true;                 // false: the terminal shows code page 437 bytes itself
    int columns = kDefaultColumns;
    int rows = kDefaultRows;
    bool echo_keys = false;  // plain text read on a terminal (dumb, or `| tee`): typed keys are shown as typed
    int transcript_fd = -1;  // also the plain text here (the dialogue is on the terminal)
    int failure_fd = -1;     // failure lines here instead of the dialogue's stream
    bool failure_fd_is_terminal = false;
    bool failure_fd_takes_plain_text = false;  // `2>&1`: a warning there would stand twice
    bool owns_output_fd = false;               // output_fd was opened for the console (/dev/tty); it closes it
};

// Reads what the process was started with: ttys, TERM, the locale's character set, the window size.
TerminalSetup detect_terminal(int input_fd, int output_fd);

// The size of the terminal on `fd`, where it tells one; columns and rows are left as they are otherwise.
void read_window_size(int fd, int& columns, int& rows);

}  // namespace kestovan
