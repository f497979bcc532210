/*
 * Runs the converter on a pseudo-terminal and lets a test play the person at the keyboard.
 * Starting a session forks the child; keys then go in through the terminal's master side or a
 * separate pipe, and the screen gathers in output_ as the waiting and reading calls fetch it.
 * Nothing drains the terminal in between, so a program that writes much stalls until such a call
 * is made. Under job control the child acts as a shell with the program as its job, and two pipes
 * carry word of a stop and the order to go on.
 */
#include "e2e/pty_session.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestovan::testing {
namespace {

// The child starts as a program started from a shell would: every signal at
// its default, none blocked, whatever the test runner left.
void default_signals() {
    // Ignored signals and the blocked mask both survive exec, so they are reset before it. SIGKILL
    // and SIGSTOP cannot be set; those calls fail without effect.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void redirect(const std::string& path, int fd) {
    // An empty path leaves the descriptor where it was, on the terminal.
    if (path.empty()) return;
    const int opened = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(opened, fd);
    close(opened);
}

[[noreturn]] void run_program(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KESTOVAN_BINARY));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(KESTOVAN_BINARY, argv.data());
    _exit(127);
}

// `kestovan ... | tee FILE` as a shell runs it: both started, both waited for,
// and the status is the program's.
[[noreturn]] void run_into_tee(const std::vector<std::string>& arguments, const std::string& file) {
    int through[2];
    if (pipe(through) != 0) _exit(126);
    const pid_t tee = fork();
    if (tee == 0) {
        dup2(through[0], STDIN_FILENO);
        close(through[0]);
        close(through[1]);
        execlp("tee", "tee", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const pid_t program = fork();
    if (program == 0) {
        dup2(through[1], STDOUT_FILENO);
        close(through[0]);
        close(through[1]);
        run_program(arguments);
    }
    // tee sees the end of its input when the last write end closes, so a copy kept here would
    // block the second waitpid forever.
    close(through[0]);
    close(through[1]);
    int status = 0;
    waitpid(program, &status, 0);
    waitpid(tee, nullptr, 0);
    // A death by signal becomes a status as in a shell: SIGTERM, 15, gives 143.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// What a job-control shell does for one foreground job: it gets its own process
// group and the terminal; when it stops the shell takes the terminal back and
// says so, and `fg` gives it back and continues it. The job's end is the shell's.
[[noreturn]] void be_a_shell(const std::vector<std::string>& arguments, int terminal, int control, int report) {
    // While the job owns the terminal this process is in the background, where tcsetpgrp raises
    // SIGTTOU and would stop it by default.
    signal(SIGTTOU, SIG_IGN);
    const pid_t job = fork();
    if (job == 0) {
        // Shell and job both set the group and hand over the terminal, so it is done whichever
        // runs first. The job does so before default_signals, while it still inherits the ignored
        // SIGTTOU.
        setpgid(0, 0);
        tcsetpgrp(terminal, getpid());
        default_signals();
        for (int fd : {terminal, control, report}) close(fd);
        run_program(arguments);
    }
    setpgid(job, job);
    tcsetpgrp(terminal, job);
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) != job) _exit(126);
        if (WIFSTOPPED(status)) {
            // The terminal is taken back before the report, so a test told of the stop already
            // finds the shell in the foreground.
            tcsetpgrp(terminal, getpgrp());
            [[maybe_unused]] ssize_t ignored = write(report, "s", 1);
            char fg;
            if (read(control, &fg, 1) != 1) _exit(125);
            // The terminal comes first: a job woken in the background could be stopped again by
            // its first read. The negative number reaches the job's whole group.
            tcsetpgrp(terminal, job);
            kill(-job, SIGCONT);
            continue;
        }
        if (WIFSIGNALED(status)) {
            // The shell dies by the job's own signal, so wait_for_exit sees what killed it; 124
            // below marks a raise that returned.
            signal(WTERMSIG(status), SIG_DFL);
            raise(WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
    }
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& arguments, int columns, int rows) {
    PtyOptions options;
    options.columns = columns;
    options.rows = rows;
    start(arguments, options);
}

PtySession::PtySession(const std::vector<std::string>& arguments, const PtyOptions& options) {
    start(arguments, options);
}

void PtySession::start(const std::vector<std::string>& arguments, const PtyOptions& options) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    int keys[2] = {-1, -1};
    int control[2] = {-1, -1};
    int report[2] = {-1, -1};
    if (options.keys_from_pipe && pipe(keys) != 0) return;
    if (options.job_control && (pipe(control) != 0 || pipe(report) != 0)) return;
    job_control_ = options.job_control;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        default_signals();
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        // Applied after the defaults above, so a test can replace them; an empty value removes the
        // variable.
        for (const auto& [name, value] : options.environment) {
            if (value.empty()) unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        const rlimit no_core{0, 0};  // SIGQUIT ends it with a core, which no test wants lying about
        setrlimit(RLIMIT_CORE, &no_core);
        // Zero is a real limit; a negative number means none.
        if (options.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Taken before standard input may become the key pipe, since be_a_shell needs a descriptor
        // of the terminal itself.
        const int terminal = dup(STDIN_FILENO);
        if (options.keys_from_pipe) {
            dup2(keys[0], STDIN_FILENO);
            close(keys[0]);
            // With this write end left open, close_key_pipe could not bring the program's input to
            // its end.
            close(keys[1]);
        }
        redirect(options.standard_output, STDOUT_FILENO);
        redirect(options.standard_error, STDERR_FILENO);
        if (options.job_control) {
            close(control[1]);
            close(report[0]);
            // Does not return, so tee_to has no effect under job control.
            be_a_shell(arguments, terminal, control[0], report[1]);
        }
        close(terminal);
        if (!options.tee_to.empty()) run_into_tee(arguments, options.tee_to);
        run_program(arguments);
    }
    if (options.keys_from_pipe) {
        close(keys[0]);
        key_pipe_ = keys[1];
    }
    if (options.job_control) {
        close(control[0]);
        close(report[1]);
        control_ = control[1];
        report_ = report[0];
    }
    if (const char* name = ptsname(master_)) slave_name_ = name;
}

PtySession::~PtySession() {
    // wait_for_exit leaves -1 here once the child is reaped, and kill(-1, SIGKILL) would strike
    // every process the user may signal.
    if (pid_ > 0) {
        if (job_control_) {
            // The job has its own group, out of reach of the kill aimed at the shell, so the
            // terminal is asked who is in the foreground.
            const pid_t job = tcgetpgrp(master_);
            if (job > 0 && job != pid_) kill(-job, SIGKILL);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, key_pipe_, control_, report_}) {
        if (fd >= 0) close(fd);
    }
}

void PtySession::read_some(int timeout_ms) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return;
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) output_.append(buffer, static_cast<size_t>(n));
}

void PtySession::read_available() {
    // Starting one above the size makes the loop run at least once. With 100 bytes held, a read
    // that brings 50 calls for another pass; that one adds nothing, 150 equals 150, and the loop
    // ends.
    for (size_t before = output_.size() + 1; before != output_.size();) {
        before = output_.size();
        read_some(0);
    }
}

bool PtySession::wait_for(std::string_view text, std::chrono::milliseconds timeout) {
    // Searches from the start, so text shown long ago matches too; wait_for_after with an earlier
    // output size asks for a fresh one.
    return wait_for_after(0, text, timeout);
}

bool PtySession::wait_for_after(size_t from, std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The whole stretch is searched again after each read, so text split between two reads is
    // found. The search precedes the deadline, so text already there succeeds even with a timeout
    // of zero.
    while (output_.size() < from || output_.find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        read_some(20);
    }
    return true;
}

void PtySession::type(std::string_view keys) {
    paste(keys);
    // Let each key arrive on its own, as typing does.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    read_some(0);
}

void PtySession::paste(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t n = write(master_, keys.data(), keys.size());
        if (n <= 0) return;
        keys.remove_prefix(static_cast<size_t>(n));
    }
}

void PtySession::pipe_keys(std::string_view keys) {
    [[maybe_unused]] ssize_t ignored = write(key_pipe_, keys.data(), keys.size());
}

void PtySession::close_key_pipe() {
    if (key_pipe_ >= 0) close(key_pipe_);
    // Keeps the destructor from closing a number that may belong to another file by then.
    key_pipe_ = -1;
}

pid_t PtySession::program_pid() const {
    // Without job control this is the forked child: the program, or with tee_to the process that
    // waits for it and tee.
    if (!job_control_) return pid_;
    // The job leads its group, so the group's number is its pid. While the job is stopped the
    // shell holds the terminal, and the answer is the shell.
    const pid_t job = tcgetpgrp(master_);
    return job > 0 ? job : pid_;
}

void PtySession::signal(int signal_number) {
    if (job_control_) kill(-program_pid(), signal_number);
    else
        kill(pid_, signal_number);
}

void PtySession::resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // A changed size makes the kernel send SIGWINCH to the foreground group.
    ioctl(master_, TIOCSWINSZ, &size);
}

bool PtySession::wait_until_stopped(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Drained while waiting, since a program blocked on a full terminal might not get as far
        // as stopping.
        read_some(10);
        pollfd fd{report_, POLLIN, 0};
        if (poll(&fd, 1, 10) == 1) {
            char stopped;
            // The shell sends one byte a stop, so a second call waits for the next stop.
            return read(report_, &stopped, 1) == 1;
        }
    }
    return false;
}

// Meant to follow a stop: a byte sent earlier stays in the pipe and continues the next stop at
// once.
void PtySession::resume() { [[maybe_unused]] ssize_t ignored = write(control_, "f", 1); }

void PtySession::set_line_mode() {
    termios modes = this->modes();
    modes.c_lflag |= ICANON | ECHO | IEXTEN;
    modes.c_iflag |= ICRNL;
    tcsetattr(master_, TCSANOW, &modes);
}

int PtySession::wait_for_exit(std::chrono::milliseconds timeout, bool read_output) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            if (read_output) {
                // The program's last words may still be in the terminal after its end; five short
                // reads fetch them.
                for (int i = 0; i < 5; ++i) read_some(10);
            }
            // Tells apart what the return value cannot: exit status 130 and death by SIGINT both
            // return 130, but killed_by_ is 0 for the first and 2 for the second.
            killed_by_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // The child is still running and pid_ still set, so the wait can be repeated.
        if (std::chrono::steady_clock::now() > deadline) return -1;
        if (read_output) read_some(10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

long PtySession::peak_memory_kib() const {
    std::ifstream status("/proc/" + std::to_string(program_pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Six characters skip the label and strtol the blanks: "VmHWM:   5120 kB" gives 5120. The
        // program must still be running, or there is no such line and the result is -1.
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

std::string PtySession::stty() const {
    std::string said;
    if (std::FILE* pipe = popen(("stty -a -F " + slave_name_ + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) said.append(buffer, n);
        pclose(pipe);
    }
    return said;
}

bool PtySession::terminal_given_back() const {
    const termios now = modes();
    const size_t hide = output_.rfind("\x1b[?25l");
    const size_t show = output_.rfind("\x1b[?25h");
    // The modes are the terminal's present ones, but the sequences are looked for in the output
    // read so far, so read it all first. The last "show cursor" must follow the last "hide":
    // hidden at 10 and shown at 200 passes, hidden again at 300 fails.
    return (now.c_lflag & ECHO) && (now.c_lflag & ICANON) && (now.c_iflag & ICRNL) && show != std::string::npos &&
           (hide == std::string::npos || show > hide) && output_.rfind("\x1b[0m") != std::string::npos;
}

termios PtySession::modes() const {
    // If the query fails the modes stay zero, which terminal_given_back takes as not given back.
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
}

}  // namespace kestovan::testing
