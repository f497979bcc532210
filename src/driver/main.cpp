// Wires the real terminal and the real files to a run.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "command/command_line.h"
#include "console/terminal_console.h"
#include "driver/run.h"
#include "files/file_system.h"
#include "files/standard_descriptors.h"

namespace {

// One line on standard output, as any program's --version: the screen is not
// cleared or drawn on for it. A line that could not be written is a failure; a
// reader that went away (`| true`) took what it wanted.
int report_unwritten_output(int error) {
    const std::string failure = "kestovan: standard output: " + std::string(std::strerror(error)) + "\n";
    [[maybe_unused]] const ssize_t reported = write(STDERR_FILENO, failure.data(), failure.size());
    return kestovan::kExitRefused;
}

int answer_version() {
    const std::string line = std::string(kestovan::kVersionLine) + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size()) || errno == EPIPE)
        return kestovan::kExitConverted;
    return report_unwritten_output(errno);
}

}  // namespace

int main(int argc, char** argv) {
    const bool output_closed = fcntl(STDOUT_FILENO, F_GETFD) == -1;
    kestovan::keep_standard_descriptors_open();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const kestovan::CommandLine::Kind kind = kestovan::parse_command_line(arguments).kind;
    const bool answer_only = kind == kestovan::CommandLine::Kind::Version || kind == kestovan::CommandLine::Kind::Help;
    // What stands in for a closed output takes the answer and nobody reads it.
    if (answer_only && output_closed) return report_unwritten_output(EBADF);
    if (kind == kestovan::CommandLine::Kind::Version) return answer_version();
    kestovan::PosixFileSystem files;
    int status = 0;
    int ending_signal = 0;
    {
        kestovan::TerminalConsole console(kestovan::detect_terminal(STDIN_FILENO, STDOUT_FILENO));
        status = kestovan::run_converter(arguments, console, files);
        // Help that never arrived is no help: a script must not take it for read.
        if (kind == kestovan::CommandLine::Kind::Help && !console.plain_text_written()) status = kestovan::kExitRefused;
        ending_signal = console.interrupting_signal();
    }  // the terminal is given back here, on every way out of the run
    // Asked to end by a signal: end by it, so a shell loop or a script sees what
    // happened; one that came once the new users were in place came too late to
    // stop anything, and the run ends as done.
    if (ending_signal != 0 && status == 128 + ending_signal) kestovan::end_by_signal(ending_signal);
    return status;
}
