// Runs kestovan on an 80x25 pseudo-terminal that is read as fast as possible, typing
// Enter to every question and a space to start. Prints the wall time in seconds
// and the peak resident memory in KiB: `pty_run KESTOVAN [OPTION...] SOURCE DESTINATION`.
#include <chrono>
#include <cstdio>
#include <string>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: pty_run KESTOVAN [OPTION...] SOURCE DESTINATION\n");
        return 2;
    }
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    const auto start = std::chrono::steady_clock::now();
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    char buffer[1 << 16];
    bool typed = false;
    unsigned long long bytes = 0;
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended
        bytes += static_cast<unsigned long long>(n);
        if (!typed) {  // its first output means the terminal is in raw mode
            const std::string keys = std::string(21, '\r') + " ";
            if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return 1;
            typed = true;
        }
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %ld %llu\n", seconds, usage.ru_maxrss, bytes);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
