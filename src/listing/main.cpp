// kestovan-list: lists or checks PCBoard and Zerova users files.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

#include "listing/lister.h"

namespace {

constexpr size_t kUsualTerminalWidth = 80;

// Nothing when standard output is a pipe or a file, where there is no terminal to fit a table to.
std::optional<size_t> standard_output_width() {
    if (!isatty(STDOUT_FILENO)) return std::nullopt;
    winsize size{};
    // A terminal can report zero columns, which counts as not knowing.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kUsualTerminalWidth;
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // With an argc of 0 there is no program name to skip.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = kestovan::run_lister(arguments, std::cout, std::cerr, standard_output_width());
    std::cout.flush();
    // Bytes may still fail in the last flush, after run_lister has settled its status.
    return std::cout ? status : kestovan::kUsageError;
}
