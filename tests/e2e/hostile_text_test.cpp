// Outside text through the real binary: a path or an option value holding
// escape sequences or other control bytes is shown as glyphs on every output
// (the terminal, a pipe, a file, standard error) and acts on none of them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "console/ansi_interpreter.h"
#include "e2e/pty_session.h"
#include "support/files.h"
#include "support/terminal_controls.h"

namespace kestovan::testing {
namespace {

const std::vector<std::string> kHostile{
    "\x1b]0;PWNED\x07\x1b[2J",  // a window title, then a clear
    "\x9b"
    "2J",  // the 8-bit CSI as a bare byte
    "\xc2\x9b"
    "31m",               // the same as UTF-8
    "\x7f\b\r\x1b[31m",  // DEL, cursor movers, a colour
};

// The arguments of a run that shows `hostile` in a failure line.
std::vector<std::vector<std::string>> runs_showing(const std::string& hostile, const TempDir& dir) {
    return {
        {dir.path("a" + hostile + "b"), dir.path("OUT")},               // a source that is not there
        {"--acp-name=" + hostile, dir.path("users"), dir.path("OUT")},  // an option value refused
        {"--" + hostile, dir.path("users"), dir.path("OUT")},           // an unknown option
    };
}

std::string text_of(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Standard output and error to files, or through pipes, as a script runs it.
void expect_plain_streams_clean(const std::vector<std::string>& arguments, const TempDir& dir, bool through_pipes) {
    std::string command = KESTOVAN_BINARY;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string file = dir.path("argument" + std::to_string(i));
        write_file(file, Bytes(arguments[i].begin(), arguments[i].end()));
        command += " \"$(cat '" + file + "')\"";
    }
    const std::string out = dir.path("out"), err = dir.path("err");
    command = through_pipes
                  ? "{ " + command + " </dev/null 2>&1 1>&3 | cat > '" + err + "'; } 3>&1 | cat > '" + out + "'"
                  : command + " </dev/null > '" + out + "' 2> '" + err + "'";
    ASSERT_NE(std::system(command.c_str()), -1);
    EXPECT_EQ(first_terminal_control(text_of(out)), "");
    const std::string errors = text_of(err);
    EXPECT_EQ(first_terminal_control(errors), "") << errors;
    EXPECT_NE(errors.find("■ "), std::string::npos) << errors;
}

TEST(HostileText, PathsAndValuesReachPipesFilesAndStandardErrorAsGlyphs) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    for (const std::string& hostile : kHostile) {
        for (const std::vector<std::string>& arguments : runs_showing(hostile, dir)) {
            for (const bool through_pipes : {false, true}) {
                SCOPED_TRACE(arguments.front() + (through_pipes ? ", through pipes" : ", to files"));
                expect_plain_streams_clean(arguments, dir, through_pipes);
            }
        }
    }
}

TEST(HostileText, PathsAndValuesReachTheTerminalAndItsTranscriptAsGlyphs) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    for (const std::string& hostile : kHostile) {
        for (const std::vector<std::string>& arguments : runs_showing(hostile, dir)) {
            for (const bool with_transcript : {false, true}) {
                SCOPED_TRACE(arguments.front() + (with_transcript ? ", a transcript beside" : ""));
                PtyOptions options;
                if (with_transcript) {
                    options.standard_output = dir.path("log");
                    options.standard_error = dir.path("err");
                }
                PtySession session(arguments, options);
                ASSERT_EQ(session.wait_for_exit(), 2);
                AnsiInterpreter terminal(80, 25);
                EXPECT_TRUE(terminal.feed(session.output())) << terminal.error();
                EXPECT_EQ(terminal.bells(), 0);
                if (!with_transcript) continue;
                EXPECT_EQ(first_terminal_control(text_of(dir.path("log"))), "");
                EXPECT_EQ(first_terminal_control(text_of(dir.path("err"))), "");
            }
        }
    }
}

}  // namespace
}  // namespace kestovan::testing
