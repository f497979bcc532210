#include "console/terminal_setup.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestovan {
namespace {

bool is_regular_file(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool same_file(int fd, int other) {
    struct stat one {
    }, two{};
    return fstat(fd, &one) == 0 && fstat(other, &two) == 0 && one.st_dev == two.st_dev && one.st_ino == two.st_ino;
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

}  // namespace

void read_window_size(int fd, int& columns, int& rows) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
}

TerminalSetup detect_terminal(int input_fd, int output_fd) {
    TerminalSetup setup;
    setup.input_fd = input_fd;
    setup.output_fd = output_fd;
    setup.input_is_terminal = isatty(input_fd) == 1;
    const bool output_is_tty = isatty(output_fd) == 1;
    setup.output_is_terminal = output_is_tty && !term_is_dumb();
    // Keys typed at a terminal are seen only through the plain text: on a dumb
    // terminal, or through a pipe (`| tee log`) that ends on the terminal. A file
    // gets no echoes: the dialogue is drawn on the terminal beside it.
    setup.echo_keys = setup.input_is_terminal && !setup.output_is_terminal && !is_regular_file(output_fd);
    setup.utf8 = locale_speaks_utf8();
    if (!output_is_tty) {
        setup.failure_fd = STDERR_FILENO;
        setup.failure_fd_is_terminal = isatty(STDERR_FILENO) == 1;
        setup.failure_fd_takes_plain_text = same_file(STDERR_FILENO, output_fd);
        if (setup.input_is_terminal && is_regular_file(output_fd) && !term_is_dumb())
            move_dialogue_to_controlling_terminal(setup);
    }
    if (setup.output_is_terminal) read_window_size(setup.output_fd, setup.columns, setup.rows);
    return setup;
}

}  // namespace kestovan
