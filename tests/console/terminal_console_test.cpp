// The terminal console's streams, in-process: which lines go where when the
// dialogue, the transcript and the failures part ways. A failure goes to the
// error stream instead of the transcript, a warning to both.
#include "console/terminal_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "console/ansi_interpreter.h"
#include "driver/run.h"
#include "files/file_system.h"
#include "support/corrected_answers.h"
#include "support/files.h"
#include "support/terminal_controls.h"

namespace kestovan {
namespace {

// A pipe whose read end is drained once the writer is done.
struct Capture {
    // A failed pipe call leaves both ends at -1, which the destructor skips.
    Capture() {
        if (pipe(fds) != 0) fds[0] = fds[1] = -1;
    }
    ~Capture() {
        for (int fd : fds) {
            if (fd >= 0) close(fd);
        }
    }
    // Call this once the console is gone. Nothing reads the pipe while the console writes, so the
    // output has to fit in the pipe's buffer, or the writer would block.
    std::string text() {
        // The read loop ends only when no write end is open, so this one must be closed first.
        // Setting it to -1 keeps the destructor from closing the same number again.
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

    // The Captures keep ownership of the write ends, and the setup only borrows their numbers; -1
    // stands for a stream that is not there. The input opened here belongs to the caller, who has
    // to close it.
    TerminalSetup setup(bool dialogue_on_terminal, bool with_transcript, bool failures_apart,
                        bool error_stream_is_terminal) {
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
            // The inner scope ends the console before the pipes are read, so whatever it writes on
            // its way out is in them.
            TerminalConsole console(setup);
            write_line(console, "before");
            console.write_warning_line("WARNING: USERS looks odd");
            console.write_failure_line("\xe2\x96\xa0 USERS not found!");
            // This text is in code page 437 with CR LF breaks, while the failure line above is
            // UTF-8. On the error stream both squares must come out as the same UTF-8 glyph and
            // the breaks as a plain LF.
            console.write_failure_text("\xfe Usage: KESTOVAN\r\n i.e. KESTOVAN \\PCB\r\n");
            write_line(console, "after");
        }
        close(setup.input_fd);
        screen_text = screen.text();
        transcript_text = transcript.text();
        failure_text = failures.text();
    }
};

TEST(TerminalConsole, FailureLinesGoWhereTheStreamsSay) {
    // The first four flags describe the streams, the last three say where a failure must appear.
    // With a log file and a separate error stream, that is the screen and the error stream but not
    // the transcript.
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
        streams.run(
            streams.setup(c.dialogue_on_terminal, c.with_transcript, c.failures_apart, c.error_stream_is_terminal));
        for (const std::string failure : {"USERS not found!", "Usage: KESTOVAN"}) {
            EXPECT_EQ(streams.screen_text.find(failure) != std::string::npos, c.on_screen) << c.name;
            EXPECT_EQ(streams.transcript_text.find(failure) != std::string::npos, c.in_transcript) << c.name;
        }
        // When the error stream is the same terminal as the dialogue, nothing goes to it, not even
        // the warning: the screen shows the lines already, and they would appear twice.
        EXPECT_EQ(streams.failure_text,
                  c.on_error_stream
                      ? "WARNING: USERS looks odd\n■ USERS not found!\n■ Usage: KESTOVAN\n i.e. KESTOVAN \\PCB\n"
                      : "")
            << c.name;
        EXPECT_NE(streams.screen_text.find("WARNING: USERS looks odd"), std::string::npos) << c.name;
        const std::string& plain = c.with_transcript ? streams.transcript_text : streams.screen_text;
        // A dialogue on a terminal without a transcript has no plain stream to compare whole,
        // since its output is mixed with terminal controls.
        if (!c.dialogue_on_terminal || c.with_transcript) {
            EXPECT_EQ(plain, "before\nWARNING: USERS looks odd\nafter\n") << c.name;
        }
    }
}

TEST(TerminalConsole, ALongWarningReachesEveryStreamBrokenAtAWord) {
    const std::string warning =
        "\u25A0 USERS does not look like a PCBoard users file (a Zerova users file of 12 users)";
    // The whole line would be 81 characters. It breaks at the space after 74, and the rest is
    // indented by two columns to stand under the text after the square.
    const std::string fitted = "■ USERS does not look like a PCBoard users file (a Zerova users file of 12\n  users)\n";
    Streams streams;
    TerminalSetup setup = streams.setup(true, true, true, false);
    {
        TerminalConsole console(setup);
        console.write_warning_line(warning);
    }
    close(setup.input_fd);
    EXPECT_EQ(streams.transcript.text(), fitted);
    EXPECT_EQ(streams.failures.text(), fitted);
}

TEST(TerminalConsole, ControlBytesInHostTextReachNoStreamAsControls) {
    // Some literals are split after \x9b because a hex escape takes in every hex digit that
    // follows, and the 2 would become part of it.
    const std::vector<std::string> hostile{
        "A\x1b]0;PWNED\x07\x1b[2JB",  // a window title, then a clear
        "C\x9b"
        "2JD",  // the 8-bit CSI as a bare byte
        "E\xc2\x9b"
        "2JF",                   // the same as UTF-8
        "G\x7f\b\r\nH\x1b[31m",  // DEL, cursor movers, a colour
    };
    struct Case {
        const char* name;
        bool dialogue_on_terminal, with_transcript;
    };
    const std::vector<Case> cases{
        {"a terminal", true, false},
        {"a pipe or a file", false, false},
        {"a log file, the dialogue on the terminal", true, true},
    };
    for (const Case& c : cases) {
        for (const std::string& text : hostile) {
            SCOPED_TRACE(std::string(c.name) + ": " + text);
            Streams streams;
            TerminalSetup setup = streams.setup(c.dialogue_on_terminal, c.with_transcript, true, false);
            {
                TerminalConsole console(setup);
                // The same bytes leave by four ways: as host text, as glyphs, and inside a warning
                // and a failure line. The first and the last two take them as text, the second as
                // code page 437.
                console.write_host_text(text);
                console.write(kLineBreak);
                console.write_glyphs(text);
                console.write(kLineBreak);
                console.write_warning_line("\u25A0 " + text + " does not look right");
                console.write_failure_line("\u25A0 " + text + " not found!");
            }
            close(setup.input_fd);
            const std::string screen = streams.screen.text();
            if (c.dialogue_on_terminal) {
                // A terminal dialogue has controls of the console's own, so their absence cannot
                // be asked for. Instead the output must be understood by the interpreter to its
                // end, and the BEL in the first text must not ring.
                testing::AnsiInterpreter terminal(80, 25);
                EXPECT_TRUE(terminal.feed(screen)) << terminal.error();
                EXPECT_EQ(terminal.bells(), 0);
            } else {
                EXPECT_EQ(testing::first_terminal_control(screen), "");
            }
            EXPECT_EQ(testing::first_terminal_control(streams.transcript.text()), "");
            const std::string errors = streams.failures.text();
            EXPECT_EQ(testing::first_terminal_control(errors), "");
            // An empty error stream would pass the check above too, so the failure line must also
            // be shown to have arrived.
            EXPECT_NE(errors.find(" not found!\n"), std::string::npos) << errors;
        }
    }
}

TEST(TerminalConsole, InACodePage437LocaleEveryPlainStreamIsCodePage437) {
    for (const bool dialogue_on_terminal : {false, true}) {
        Streams streams;
        // One flag sets both the terminal and the transcript: there is a transcript just when the
        // screen is not plain, and the checks below read whichever stream is.
        TerminalSetup setup = streams.setup(dialogue_on_terminal, dialogue_on_terminal, true, false);
        setup.utf8 = false;
        {
            TerminalConsole console(setup);
            write_line(console,
                       "\xfe converting Z\x94"
                       "E");
            // Warnings arrive as UTF-8 and are converted: U+25A0 becomes 0xFE and U+00F6 becomes
            // 0x94. ESC goes out as '?', which leaves "[2J" as harmless text.
            console.write_warning_line("\u25A0 Z\u00F6E\x1b[2J\u00A2 does not look right");
            // This character has no place in code page 437, so it is replaced by '?' and the rest
            // of the line is kept.
            console.write_failure_line("\u25A0 \u4E2D not found!");
        }
        close(setup.input_fd);
        const std::string screen = streams.screen.text();
        EXPECT_EQ(dialogue_on_terminal ? streams.transcript.text() : screen,
                  "\xfe converting Z\x94"
                  "E\n\xfe Z\x94"
                  "E?[2J? does not look right\n");
        // 0x9B, the cent sign, is CSI to an 8-bit terminal: it goes out as '?'.
        EXPECT_EQ(streams.failures.text(),
                  "\xfe Z\x94"
                  "E?[2J? does not look right\n\xfe ? not found!\n");
    }
}

// Keys sent in steps, each once the program shows it is waiting with `shown`
// written after what the step before waited for; then the output read to its end.
struct KeyScript {
    struct Step {
        std::string keys;
        std::string shown;  // empty: the last step
    };

    // Reads `from` as the program writes it, sending each step when its time comes.
    void play(const std::vector<Step>& steps, int keys_fd, int from) {
        // Each search starts after the previous match, so text that was already on the screen
        // cannot release the next keys too early.
        size_t searched_from = 0;
        for (const Step& step : steps) {
            if (write(keys_fd, step.keys.data(), step.keys.size()) != static_cast<ssize_t>(step.keys.size())) break;
            if (step.shown.empty()) break;
            size_t found = std::string::npos;
            // Output may arrive in pieces that split the awaited text, so the search is repeated
            // over all that has been gathered after each read.
            while ((found = output.find(step.shown, searched_from)) == std::string::npos && read_some(from)) {
            }
            if (found == std::string::npos) break;  // gone or stuck: the run ends with its keys
            searched_from = found + step.shown.size();
        }
        // Closing the keys gives the program an end of input, so a run that is still waiting for
        // an answer does not wait forever.
        close(keys_fd);
        // Reading on to the end keeps the program from blocking on a full pipe and completes the
        // output for the checks.
        while (read_some(from)) {
        }
    }
    // Returns false at the end of the output, on an error, or after ten seconds of silence, so the
    // loops in play cannot hang on a stuck program.
    bool read_some(int fd) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 10'000) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) output.append(buffer, static_cast<size_t>(n));
        return n > 0;
    }

    // Filled by the player's thread, so the test reads it only after the join.
    std::string output;
};

TEST(TerminalConsole, TheTranscriptHoldsTheAnswersThatWereStoredNotTheKeysOnTheWay) {
    testing::TempDir dir;
    testing::write_file(dir.path("users"), testing::pcb_file({"JOHN", "MARY"}));
    for (const bool dialogue_on_terminal : {true, false}) {
        SCOPED_TRACE(dialogue_on_terminal ? "a transcript beside the terminal" : "plain text to a pipe");
        // The first round leaves its result here. Removing it lets the second round start without
        // an existing destination, as the first did.
        std::filesystem::remove(dir.path("OUT"));
        int keys[2];
        ASSERT_EQ(pipe(keys), 0);
        Capture screen, transcript;
        TerminalSetup setup;
        setup.input_fd = keys[0];
        setup.output_fd = screen.fds[1];
        setup.output_is_terminal = dialogue_on_terminal;
        setup.transcript_fd = dialogue_on_terminal ? transcript.fds[1] : -1;
        // The terminal draws what was typed; plain text shows the prompt before it waits.
        const std::vector<KeyScript::Step> steps{
            {std::string(testing::kKeysToTheAcpName), dialogue_on_terminal ? "ABC" : "Enter default ACP name [NOR]:"},
            {std::string(testing::kKeysToTheMenuSet), dialogue_on_terminal ? "999" : "Enter default menuset [1]:"},
            {testing::kKeysToTheEnd, ""},
        };
        KeyScript script;
        // The converter waits for keys while the script waits for the converter's output, so the
        // two need separate threads. The player closes keys[1] itself.
        std::thread player([&] { script.play(steps, keys[1], screen.fds[0]); });
        int status = -1;
        {
            TerminalConsole console(setup);
            PosixFileSystem files;
            const std::vector<std::string> arguments{dir.path("users"), dir.path("OUT")};
            status = run_converter(arguments, console, files);
        }
        // The player reads until the end of the output, which comes only once this write end is
        // closed. Joining first would wait out the poll's ten seconds.
        close(screen.fds[1]);
        screen.fds[1] = -1;
        player.join();
        close(keys[0]);
        // The player has been joined, so its output is complete. With a terminal the plain text is
        // in the transcript instead.
        const std::string plain = dialogue_on_terminal ? transcript.text() : script.output;

        EXPECT_EQ(status, 0);
        // The text and the stored file are checked together, so an answer that was corrected on
        // the way must be the final one in both.
        testing::expect_the_corrected_answers(plain, testing::read_file(dir.path("OUT")), {"JOHN", "MARY"});
    }
}

}  // namespace
}  // namespace kestovan
