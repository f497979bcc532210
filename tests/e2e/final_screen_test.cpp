// The terminal draws only what changed, a few dozen times a second. After a large
// run the screen tmux shows from that output must be the very screen the model
// says the run produced.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include "driver/run.h"
#include "support/files.h"
#include "support/scripted_console.h"

namespace kestovan::testing {
namespace {

std::string shell(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

class Tmux {
public:
    // After the command the pane stays as it left it, silent, until `ended` exists.
    Tmux(const std::string& command, const std::string& ended)
        : socket_("kestovan-test-" + std::to_string(getpid())), ended_(ended) {
        shell(tmux() + " new-session -d -x 80 -y 25 -s run " + quote(command + "; touch " + ended + "; sleep 600"));
    }
    ~Tmux() { shell(tmux() + " kill-server 2>/dev/null"); }

    std::string screen() { return shell(tmux() + " capture-pane -p -t run"); }
    void keys(const std::string& keys) { shell(tmux() + " send-keys -t run -l " + quote(keys)); }
    bool wait_until(const std::string& text) {
        for (int i = 0; i < 500; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool wait_for_exit() {
        for (int i = 0; i < 1500; ++i) {
            if (file_exists(ended_)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    std::string tmux() const { return "TERM=xterm-256color tmux -L " + socket_ + " -f /dev/null"; }
    static std::string quote(const std::string& text) { return "'" + text + "'"; }
    std::string socket_;
    std::string ended_;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        rows.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

// A slow build takes more than a second for the run, which then shows how far
// it is beside the handle; the model's clock stands still. The count goes, so
// that the screens compare.
std::vector<std::string> without_progress_count(std::vector<std::string> rows) {
    const std::regex count(" +[0-9]+ users(, [0-9]+%)?$");
    for (std::string& row : rows)
        if (row.starts_with("■ converting ")) row = std::regex_replace(row, count, "");
    return rows;
}

TEST(FinalScreen, CoalescedTerminalOutputEndsOnTheModelsScreen) {
    ASSERT_FALSE(shell("command -v tmux").empty()) << "tmux is needed (tools/install-deps installs it)";
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 200000; ++i) names.push_back("USER  " + std::to_string(i) + (i % 3 ? " OF THE BOARD" : ""));
    write_file(dir.path("users"), pcb_file(names));
    const std::string keys = std::string(21, '\r') + " ";

    ScriptedConsole model(keys, 80, 25);
    PosixFileSystem files;
    // No sync: on a slow disk its status line would stand on the real screen only.
    ASSERT_EQ(run_converter(std::vector<std::string>{"--no-sync", dir.path("users"), dir.path("model.dat")}, model,
                            files),
              0);

    Tmux tmux(std::string(KESTOVAN_BINARY) + " --no-sync " + dir.path("users") + " " + dir.path("USERS.DAT"),
              dir.path("ended"));
    ASSERT_TRUE(tmux.wait_until("Use handle as netmail name [YES]:"));
    tmux.keys(keys);
    ASSERT_TRUE(tmux.wait_for_exit());
    // The same but for the destination's name, which the line above the start key shows.
    std::vector<std::string> modelled = model.rows();
    for (std::string& row : modelled)
        if (const size_t named = row.find("/MODEL.DAT"); named != std::string::npos)
            row.replace(named, 10, "/USERS.DAT");
    EXPECT_EQ(without_progress_count(lines(tmux.screen())), modelled);
    EXPECT_EQ(read_file(dir.path("USERS.DAT")), read_file(dir.path("model.dat")));
}

}  // namespace
}  // namespace kestovan::testing
