// kestovan-list: lists, checks or compares PCBoard and Zerova users files.
#include <clocale>
#include <csignal>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "base/exit_status.h"
#include "console/screen_model.h"
#include "console/terminal_setup.h"
#include "files/standard_descriptors.h"
#include "lister/lister.h"

namespace {

std::optional<size_t> standard_output_width() {
    if (!isatty(STDOUT_FILENO)) return std::nullopt;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return static_cast<size_t>(kestovan::kDefaultColumns);
}

// UTF-8 unless the locale names code page 437.
kestovan::TextEncoding locale_encoding() {
    if (!std::setlocale(LC_CTYPE, "")) return kestovan::TextEncoding::Utf8;
    const bool cp437 = kestovan::codeset_is_cp437(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, "C");
    return cp437 ? kestovan::TextEncoding::Cp437 : kestovan::TextEncoding::Utf8;
}

// A reader gone away ends the run as SIGPIPE ends it for a caller that does
// not ignore it: quietly, by the signal. Where even that fails, one line says so.
int end_as_by_a_broken_pipe() {
    std::cerr.flush();
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &broken_pipe, nullptr);
    std::raise(SIGPIPE);
    std::cerr << "kestovan-list: the reader of the output went away\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    kestovan::keep_standard_descriptors_open();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    kestovan::DescriptorSink out(STDOUT_FILENO);
    int status = 0;
    try {
        status = kestovan::run_lister(arguments, out, std::cerr, standard_output_width(), locale_encoding());
    } catch (const std::bad_alloc&) {
        // Only the duplicate check grows with the users: 8 bytes each.
        std::cerr << "kestovan-list: out of memory\n";
        status = kestovan::kUsageError;
    }
    if (out.reader_gone()) return end_as_by_a_broken_pipe();
    std::cerr.flush();
    return status;
}
