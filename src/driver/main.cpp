// Wires the real terminal and the real files to a run.
#include <string>
#include <vector>

#include <unistd.h>

#include "console/terminal_console.h"
#include "driver/file_system.h"
#include "driver/run.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    kestovan::PosixFileSystem files;
    int status = 0;
    {
        kestovan::TerminalConsole console(kestovan::detect_terminal(STDIN_FILENO, STDOUT_FILENO));
        status = kestovan::run_converter(arguments, console, files);
    }  // the terminal is given back here, on every way out of the run
    return status;
}
