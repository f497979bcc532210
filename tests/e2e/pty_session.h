// Runs the real kestovan binary on a pseudo-terminal, as a person at a terminal
// would: keys typed into it, the bytes it draws read back.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <termios.h>

namespace kestovan::testing {

struct PtyOptions {
    int columns = 80;
    int rows = 25;
    // Beside TERM=xterm-256color and LANG=C.UTF-8; an empty value unsets the variable.
    std::vector<std::pair<std::string, std::string>> environment = {};
    std::string standard_output = {};  // a file to write standard output to instead of the terminal
    std::string standard_error = {};   // likewise for standard error
    // Standard output a pipe into `tee FILE`, which writes onto the terminal; the
    // program's exit status is still the session's.
    std::string tee_to = {};
    bool keys_from_pipe = false;  // standard input is a pipe the test writes with pipe_keys
    // Run as a shell with job control runs a command: in its own process group in
    // the foreground, so Ctrl-Z really stops it (see wait_until_stopped, resume).
    bool job_control = false;
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, as prlimit --fsize sets it
};

class PtySession {
public:
    PtySession(const std::vector<std::string>& arguments, int columns = 80, int rows = 25);
    PtySession(const std::vector<std::string>& arguments, const PtyOptions& options);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Waits until the output holds `text` (UTF-8); false after the timeout.
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the output holds `text` after byte `from` of it.
    bool wait_for_after(size_t from, std::string_view text,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void type(std::string_view keys);
    // Writes keys into the terminal without waiting for the program to read them (a paste).
    void paste(std::string_view keys);
    void pipe_keys(std::string_view keys);
    void close_key_pipe();
    // To the program (with job control: to its process group, as a shell's kill %1 does).
    void signal(int signal_number);
    void resize(int columns, int rows);
    // Waits for the program to end; its exit status, or 128 + the signal that killed it.
    // Without `read_output` the terminal is not read meanwhile, as a terminal that hangs.
    int wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20), bool read_output = true);
    // The signal that ended the program, 0 if it exited (after wait_for_exit).
    int killed_by() const { return killed_by_; }
    // With job control: true once the program has stopped, and the terminal is the shell's again.
    bool wait_until_stopped(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // With job control: fg.
    void resume();
    // Line editing and echo on, as a shell sets them when it takes the terminal back.
    void set_line_mode();
    const std::string& output() const { return output_; }
    // Reads whatever the terminal has for the test now.
    void read_available();
    pid_t program_pid() const;
    // The program's peak resident memory, in KiB (VmHWM), or -1.
    long peak_memory_kib() const;
    // The terminal's modes as the program left them.
    termios modes() const;
    // What `stty -a` says of the terminal now.
    std::string stty() const;
    // Echo and line editing back on, the cursor shown last and the colours reset.
    bool terminal_given_back() const;

private:
    void start(const std::vector<std::string>& arguments, const PtyOptions& options);
    void read_some(int timeout_ms);

    int master_ = -1;
    int pid_ = -1;
    int key_pipe_ = -1;
    int control_ = -1;  // job control: a byte here is fg
    int report_ = -1;   // job control: a byte here says the program stopped
    bool job_control_ = false;
    int killed_by_ = 0;
    std::string slave_name_;
    std::string output_;
};

}  // namespace kestovan::testing
