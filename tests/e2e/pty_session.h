// Runs the real kestovan binary on a pseudo-terminal, as a person at a terminal
// would: keys typed into it, the bytes it draws read back.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

namespace kestovan::testing {

class PtySession {
public:
    PtySession(const std::vector<std::string>& arguments, int columns = 80, int rows = 25);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Waits until the output holds `text` (UTF-8); false after the timeout.
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void type(std::string_view keys);
    void signal(int signal_number);
    void resize(int columns, int rows);
    // Waits for the program to end; its exit status, or 128 + the signal that killed it.
    int wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    const std::string& output() const { return output_; }
    // The terminal's modes as the program left them.
    termios modes() const;
    // Echo and line editing back on, the cursor shown last and the colours reset.
    bool terminal_given_back() const;

private:
    void read_some(int timeout_ms);

    int master_ = -1;
    int pid_ = -1;
    std::string output_;
};

}  // namespace kestovan::testing
