// The terminal console's streams, in-process: which lines go where when the
// dialogue, the transcript and the failures part ways. A failure goes to the
// error stream instead of the transcript, a warning to both.
#include "console/terminal_console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace kestovan {
namespace {

// A pipe whose read end is drained once the writer is done.
struct Capture {
    Capture() {
        if (pipe(fds) != 0) fds[0] = fds[1] = -1;
    }
    ~Capture() {
        for (int fd : fds) {
            if (fd >= 0) close(fd);
        }
    }
    std::string text() {
        close(fds[1]);
        fds[1] = -1;
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
        return all;
    }
    int fds[2];
};

struct Streams {
    Capture screen, transcript, failures;
    std::string screen_text, transcript_text, failure_text;

    TerminalSetup setup(bool dialogue_on_terminal, bool with_transcript, bool failures_apart, bool error_stream_is_terminal) {
        TerminalSetup setup;
        setup.input_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        setup.output_fd = screen.fds[1];
        setup.output_is_terminal = dialogue_on_terminal;
        setup.transcript_fd = with_transcript ? transcript.fds[1] : -1;
        setup.failure_fd = failures_apart ? failures.fds[1] : -1;
        setup.failure_fd_is_terminal = error_stream_is_terminal;
        return setup;
    }
    void run(const TerminalSetup& setup) {
        {
            TerminalConsole console(setup);
            write_line(console, "before");
            console.write_warning_line("WARNING: USERS looks odd");
            console.write_failure_line("\xe2\x96\xa0 USERS not found!");
            write_line(console, "after");
        }
        close(setup.input_fd);
        screen_text = screen.text();
        transcript_text = transcript.text();
        failure_text = failures.text();
    }
};

TEST(TerminalConsole, FailureLinesGoWhereTheStreamsSay) {
    struct Case {
        const char* name;
        bool dialogue_on_terminal, with_transcript, failures_apart, error_stream_is_terminal;
        bool on_screen, in_transcript, on_error_stream;
    };
    const std::vector<Case> cases{
        {"a terminal", true, false, false, false, true, false, false},
        {"a pipe or a file", false, false, true, false, false, false, true},
        {"a log file, the dialogue on the terminal", true, true, true, false, true, false, true},
        {"a log file, errors on that same terminal", true, true, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        Streams streams;
        streams.run(streams.setup(c.dialogue_on_terminal, c.with_transcript, c.failures_apart, c.error_stream_is_terminal));
        const std::string failure = "USERS not found!";
        EXPECT_EQ(streams.screen_text.find(failure) != std::string::npos, c.on_screen) << c.name;
        EXPECT_EQ(streams.transcript_text.find(failure) != std::string::npos, c.in_transcript) << c.name;
        EXPECT_EQ(streams.failure_text, c.on_error_stream ? "WARNING: USERS looks odd\n■ USERS not found!\n" : "")
            << c.name;
        EXPECT_NE(streams.screen_text.find("WARNING: USERS looks odd"), std::string::npos) << c.name;
        const std::string& plain = c.with_transcript ? streams.transcript_text : streams.screen_text;
        if (!c.dialogue_on_terminal || c.with_transcript) {
            EXPECT_EQ(plain, "before\nWARNING: USERS looks odd\nafter\n") << c.name;
        }
    }
}

}  // namespace
}  // namespace kestovan
