/*
 * Runs the built lister as the child of a pseudo-terminal of the given width and gathers what it
 * writes until the terminal closes or falls silent, then reaps the child without reporting its
 * exit status.
 */
#include "e2e/list_terminal.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestovan::testing {

std::string list_on_terminal(const std::vector<std::string>& arguments, int columns) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 25;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(KESTOVAN_LIST_BINARY)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(KESTOVAN_LIST_BINARY, argv.data());
        _exit(127);
    }
    std::string output;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 10000) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        // On Linux a read fails with EIO, not 0, once the child is gone and its output drained;
        // both end the loop.
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    // Closed before the wait: a child still running after the silence gets a hangup, where waiting
    // first could block for good.
    close(master);
    waitpid(pid, nullptr, 0);
    return output;
}

}  // namespace kestovan::testing
