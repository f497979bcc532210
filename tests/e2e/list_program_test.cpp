// The built kestovan-list, beside the built kestovan: what the converter writes
// passes the check, and the table meets real terminals and pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "e2e/list_terminal.h"
#include "support/files.h"
#include "support/text.h"

namespace kestovan::testing {
namespace {

struct Result {
    int status;
    std::string out;
};

Result run_shell(const TempDir& dir, const std::string& command) {
    const int status = std::system((command + " > '" + dir.path("stdout") + "' 2>&1").c_str());
    const Bytes out = read_file(dir.path("stdout"));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(out.begin(), out.end())};
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

Result list(const TempDir& dir, const std::string& arguments) {
    return run_shell(dir, std::string(KESTOVAN_LIST_BINARY) + " " + arguments);
}

Result convert(const TempDir& dir, const std::string& source, const std::string& destination, const std::string& keys) {
    write_file(dir.path("keys"), Bytes(keys.begin(), keys.end()));
    return run_shell(dir, "cat " + quoted(dir.path("keys")) + " | " + KESTOVAN_BINARY + " " + quoted(source) + " " +
                              quoted(destination));
}

const std::vector<std::string> kNames = {
    "JOHN   Q PUBLIC", "MARY, \"THE\" SYSOP", "ESC\x1b[2J\x07", "\x80\x81\x82 \xE1", "ABCDEFGHIJKLMNOPQRSTUVWXY", " ",
};

// The names in records whose counters are zero, as a board's new users have them.
Bytes users_file() {
    Bytes file = pcb_file(kNames);
    for (size_t start = 0; start < file.size(); start += 400) {
        std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(start + 107), 8, 0);
        std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(start + 208), 16, 0);
    }
    return file;
}

// A listing appended to the file it lists would read its own lines as users
// without end: refused in every mode, the file as it was.
TEST(ListProgram, AFileThatIsItsOwnOutputIsRefused) {
    TempDir dir;
    const Bytes zerova = converted_file(users_file());
    for (const std::string mode : {"", "--format=csv", "--format=json", "--check", "--compare USERS"}) {
        SCOPED_TRACE(mode);
        write_file(dir.path("USERS"), users_file());
        write_file(dir.path("USERS.DAT"), zerova);
        const std::string command = std::string(KESTOVAN_LIST_BINARY) + " " + mode + " " +
                                    quoted(dir.path("USERS.DAT")) + " >> " + quoted(dir.path("USERS.DAT"));
        const int status = std::system(
            ("cd " + quoted(dir.root().string()) + " && timeout 20 " + command + " 2> " + quoted(dir.path("err")))
                .c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
        const Bytes err = read_file(dir.path("err"));
        EXPECT_NE(std::string(err.begin(), err.end()).find("USERS.DAT: input file is output"), std::string::npos);
        EXPECT_EQ(read_file(dir.path("USERS.DAT")), zerova);
    }
}

// A closed standard output or input is not handed to the first file opened:
// the output fails as closed, and "-" is an input that has ended.
TEST(ListProgram, ClosedStandardDescriptorsAreNotTakenForFiles) {
    TempDir dir;
    write_file(dir.path("USERS"), users_file());
    const std::string users = quoted(dir.path("USERS"));
    const std::string program = std::string("timeout 20 ") + KESTOVAN_LIST_BINARY + " ";
    for (const std::string mode : {"", "--check", "--stats"}) {
        SCOPED_TRACE(mode);
        const Result closed_output = run_shell(dir, "(" + program + mode + " " + users + " >&-)");
        EXPECT_EQ(closed_output.status, 2);
        EXPECT_NE(closed_output.out.find("cannot write the output: " + std::string(std::strerror(EBADF))),
                  std::string::npos)
            << closed_output.out;
    }
    const Result closed_input = run_shell(dir, program + users + " - <&-");
    EXPECT_EQ(closed_input.status, 0) << closed_input.out;
    EXPECT_NE(closed_input.out.find("/dev/stdin: empty, no users"), std::string::npos) << closed_input.out;
}

TEST(ListProgram, EveryFileTheConverterWritesPassesTheCheck) {
    TempDir dir;
    write_file(dir.path("USERS"), users_file());
    const std::string defaults = std::string(21, '\n') + "x\n";
    // Every question answered the other way, with the extremes of the numbers.
    const std::string others = std::string("nn2nz!\n1") + "255\n" + "2000000000\n" + "\n" + "255\n" + "\n" +
                               std::string(11, 'y') + "\nx\n";
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"DEFAULTS.DAT", defaults},
        {"OTHERS.DAT", others},
    };
    for (const auto& [name, keys] : runs) {
        ASSERT_EQ(convert(dir, dir.path("USERS"), dir.path(name), keys).status, 0);
        ASSERT_EQ(read_file(dir.path(name)).size(), 6000u);
        const Result check = list(dir, "--check " + quoted(dir.path(name)));
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(check.out, dir.path(name) + ": no problems in 6 Zerova records\n");
    }
    // Appended over an older, longer file: the records left beyond are the
    // converter's too.
    write_file(dir.path("USERS2"), pcb_file({"ANNE"}));
    ASSERT_EQ(convert(dir, dir.path("USERS2"), dir.path("OTHERS.DAT"), "u" + defaults).status, 0);
    const Result check = list(dir, "--check " + quoted(dir.path("OTHERS.DAT")));
    EXPECT_EQ(check.status, 0) << check.out;

    const Result source = list(dir, "--check " + quoted(dir.path("USERS")));
    EXPECT_EQ(source.status, 0) << source.out;
}

TEST(ListProgram, ExitStatusSaysWhatHappened) {
    TempDir dir;
    write_file(dir.path("USERS"), pcb_file({"ANNE"}));
    Bytes bad = pcb_file({"ANNE"});
    bad[87] = 'x';
    write_file(dir.path("BAD"), bad);
    EXPECT_EQ(list(dir, "--help").status, 0);
    EXPECT_EQ(list(dir, quoted(dir.path("USERS"))).status, 0);
    EXPECT_EQ(list(dir, "--check --pcboard " + quoted(dir.path("BAD"))).status, 1);
    EXPECT_EQ(list(dir, "").status, 2);
    EXPECT_EQ(list(dir, "--sort " + quoted(dir.path("USERS"))).status, 2);
    EXPECT_EQ(list(dir, quoted(dir.path("MISSING"))).status, 2);
}

TEST(ListProgram, OnATerminalTheTableFitsItsWidth) {
    TempDir dir;
    write_file(dir.path("USERS"), users_file());
    for (int columns : {50, 80, 120}) {
        const std::string output = list_on_terminal({dir.path("USERS")}, columns);
        const std::vector<std::string> lines = lines_of(output);
        ASSERT_EQ(lines.size(), kNames.size() + 1) << output;
        for (const std::string& line : lines) EXPECT_LE(character_count(line), size_t(columns)) << line;
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << "names never reach the terminal as commands";
        EXPECT_NE(output.find("ESC←[2J•"), std::string::npos);
    }
}

TEST(ListProgram, ThroughAPipeTheTableIsWhole) {
    TempDir dir;
    write_file(dir.path("USERS"), users_file());
    const Result piped = list(dir, quoted(dir.path("USERS")) + " | cat");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.find("…"), std::string::npos);
    EXPECT_NE(piped.out.find("ABCDEFGHIJKLMNOPQRSTUVWXY"), std::string::npos);
}

// The statistics' bars: full blocks within a terminal's width, '#' in 80
// columns through a pipe.
TEST(ListProgram, StatisticsChartsAreBlocksOnATerminalAndHashesInAPipe) {
    TempDir dir;
    write_file(dir.path("USERS"), users_file());
    for (int columns : {40, 100}) {
        const std::vector<std::string> lines = lines_of(list_on_terminal({"--stats", dir.path("USERS")}, columns));
        size_t widest = 0;  // of the charts' lines; the file's name may be wider
        for (const std::string& line : lines)
            if (line.starts_with("    ")) widest = std::max(widest, character_count(line));
        EXPECT_EQ(widest, size_t(columns));
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.ends_with("█") && line.find('#') == std::string::npos;
        }));
    }
    const Result piped = list(dir, "--stats " + quoted(dir.path("USERS")) + " | cat");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.find("█"), std::string::npos);
    EXPECT_NE(piped.out.find("\n    0  6  " + std::string(70, '#') + "\n"), std::string::npos) << piped.out;
}

// The sanitizers reserve far more address space than any limit a test sets.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(ListProgram, AnEndlessDeviceIsStreamedInLittleMemory) {
    if (kSanitized) GTEST_SKIP() << "an address-space limit does not suit a sanitized build";
    TempDir dir;
    const std::string list_binary = KESTOVAN_LIST_BINARY;
    // 100 MB of CSV through 64 MiB of address space: the reader stops it.
    const Result streamed = run_shell(dir, "bash -c 'set -o pipefail; prlimit --as=67108864 timeout 60 " + list_binary +
                                               " --zerova --format=csv /dev/zero | head -c 100000000 | wc -c'");
    EXPECT_EQ(streamed.status, 141) << "ended by the closed pipe: " << streamed.out;
    EXPECT_NE(streamed.out.find("100000000"), std::string::npos) << streamed.out;

    const Result table = run_shell(dir, "bash -c 'set -o pipefail; prlimit --as=67108864 timeout 60 " + list_binary +
                                            " --zerova /dev/zero | head -3'");
    EXPECT_EQ(table.status, 141) << table.out;
    EXPECT_EQ(lines_of(table.out).size(), 3u) << table.out;

    // The duplicate check of 4,000,000 blank records through 32 MiB: one handle
    // held by them all is not kept once a user.
    const Result checked =
        run_shell(dir, "bash -c 'set -o pipefail; head -c 4000000000 /dev/zero | prlimit --as=33554432 timeout 60 " +
                           list_binary + " --check --zerova /dev/stdin | tail -1'");
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_NE(checked.out.find("of 4000000 Zerova records and 1 handle held by more than one user"), std::string::npos)
        << checked.out;

    const Result unnamed = run_shell(dir, "(timeout 60 " + list_binary + " /dev/zero | head -3)");
    EXPECT_EQ(unnamed.out,
              "kestovan-list: /dev/zero starts with 64000 zero bytes; say which with --pcboard or --zerova\n");
}

// The duplicate check keeps 16 bytes a user: 2,000,000 users through 16 MiB of
// address space run out, and say so instead of dying by an exception.
TEST(ListProgram, RunningOutOfMemoryIsAFailureWithItsReason) {
    if (kSanitized) GTEST_SKIP() << "an address-space limit does not suit a sanitized build";
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) names.push_back("USER " + std::to_string(i));
    write_file(dir.path("USERS"), pcb_file(names));
    ASSERT_EQ(convert(dir, dir.path("USERS"), dir.path("USERS.DAT"), std::string(21, '\n') + "x\n").status, 0);
    const Result small = run_shell(dir, "prlimit --as=16777216 " + std::string(KESTOVAN_LIST_BINARY) + " --check " +
                                            quoted(dir.path("USERS.DAT")));
    EXPECT_EQ(small.status, 0) << "the limit leaves room for a run: " << small.out;
    const Result large = run_shell(dir, "bash -c 'for i in $(seq 1000); do cat " + quoted(dir.path("USERS.DAT")) +
                                            "; done | prlimit --as=16777216 " + KESTOVAN_LIST_BINARY +
                                            " --check --zerova /dev/stdin 2>&1 >/dev/null'");
    EXPECT_EQ(large.status, 2) << large.out;
    EXPECT_EQ(large.out, "kestovan-list: out of memory\n");
}

// A regular file is listed on several threads, a batch of records each; on one
// processor (taskset) the same pass runs on the calling thread alone. Every listing of a file of
// several batches, with damaged records, handles held twice and users that
// differ from their source, is the same both ways, byte for byte.
TEST(ListProgram, ThreadsChangeNothingInWhatIsListed) {
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back(i % 700 == 0 ? "TWICE HELD" : "USER " + std::to_string(i));
    write_file(dir.path("USERS"), pcb_file(names));
    ASSERT_EQ(convert(dir, dir.path("USERS"), dir.path("USERS.DAT"), std::string(21, '\n') + "x\n").status, 0);
    Bytes converted = read_file(dir.path("USERS.DAT"));
    converted[4 * 1000] = 40;               // record 5: a handle longer than its field
    converted[1499 * 1000 + 31 + 3] = 'X';  // record 1500: its location
    converted[2998 * 1000 + 652] = 7;       // record 2999: a permission flag
    write_file(dir.path("USERS.DAT"), converted);
    const std::string files = quoted(dir.path("USERS")) + " " + quoted(dir.path("USERS.DAT"));
    for (const std::string& arguments :
         {"--format=table " + files, "--format=csv " + files, "--format=json " + files, "--check " + files,
          "--compare " + files, "--compare --format=json " + files, "--compare --start=2 " + files, "--stats " + files,
          "--stats --format=json " + files}) {
        SCOPED_TRACE(arguments);
        const Result threaded = list(dir, arguments);
        const Result single = run_shell(dir, "taskset -c 0 " + std::string(KESTOVAN_LIST_BINARY) + " " + arguments);
        EXPECT_EQ(threaded.status, single.status);
        EXPECT_GT(threaded.out.size(), 100u);
        EXPECT_TRUE(threaded.out == single.out) << threaded.out.substr(0, 2000) << "\n---\n"
                                                << single.out.substr(0, 2000);
    }
}

TEST(ListProgram, APipeIsListedAsItComes) {
    TempDir dir;
    write_file(dir.path("USERS"), users_file());
    const Result piped = list(dir, "/dev/stdin < " + quoted(dir.path("USERS")) + " --format=json");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(lines_of(piped.out).size(), kNames.size());
    const Result table = run_shell(dir,
                                   "cat " + quoted(dir.path("USERS")) + " | " + KESTOVAN_LIST_BINARY + " /dev/stdin");
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(lines_of(table.out).size(), kNames.size() + 1) << table.out;
}

TEST(ListProgram, HandlesHeldTwiceInAPipeAreCounted) {
    TempDir dir;
    write_file(dir.path("USERS"), pcb_file({"MAX    HACKER", "ANNE", "MAX   HACKER", "anne", "BOB", "ANNE"}));
    ASSERT_EQ(convert(dir, dir.path("USERS"), dir.path("USERS.DAT"), std::string(21, '\n') + "x\n").status, 0);
    const Result piped = run_shell(dir, "cat " + quoted(dir.path("USERS.DAT")) + " | " + KESTOVAN_LIST_BINARY +
                                            " --check /dev/stdin");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out,
              "/dev/stdin: 2 handles are held by more than one user; a file names them, a pipe cannot\n"
              "/dev/stdin: 2 handles held by more than one user in 6 Zerova records\n");
    const Result source = run_shell(dir, "cat " + quoted(dir.path("USERS")) + " | " + KESTOVAN_LIST_BINARY +
                                             " --check /dev/stdin");
    EXPECT_EQ(source.status, 1);
    EXPECT_EQ(source.out,
              "/dev/stdin: 2 handles are held by more than one user once converted; a file names them, a pipe "
              "cannot\n"
              "/dev/stdin: 2 handles held by more than one user once converted, in 6 PCBoard records\n");
}

TEST(ListProgram, OutputThatCannotBeWrittenIsAFailureWithItsReason) {
    TempDir dir;
    write_file(dir.path("USERS"), users_file());
    for (const std::string& arguments :
         {quoted(dir.path("USERS")), "--check " + quoted(dir.path("USERS")), std::string("--help")}) {
        const Result full = run_shell(dir, "(" + std::string(KESTOVAN_LIST_BINARY) + " " + arguments + " >/dev/full)");
        EXPECT_EQ(full.status, 2) << arguments;
        EXPECT_EQ(full.out, "kestovan-list: cannot write the output: No space left on device\n") << arguments;
    }
}

// A caller that ignores SIGPIPE (as some services and script runners do) sees
// the run end as one that does not: by the signal, with nothing said.
TEST(ListProgram, AReaderGoneAwayEndsTheRunQuietlyWhetherOrNotSigpipeIsIgnored) {
    TempDir dir;
    write_file(dir.path("BIG"), pcb_file(std::vector<std::string>(3000, "JOHN DOE")));
    for (const std::string& arguments : {"--format=csv " + quoted(dir.path("BIG")), quoted(dir.path("BIG"))}) {
        for (const std::string& caller : {std::string("trap \"\" PIPE; "), std::string()}) {
            const std::string pipeline = std::string(KESTOVAN_LIST_BINARY) + " " + arguments + " 2>" +
                                         quoted(dir.path("err")) + " | head -c1 >/dev/null";
            const Result run = run_shell(dir, "bash -c " + quoted(caller + pipeline + "; exit ${PIPESTATUS[0]}"));
            EXPECT_EQ(run.status, 128 + SIGPIPE) << caller << arguments;
            EXPECT_TRUE(read_file(dir.path("err")).empty()) << caller << arguments;
        }
    }
}

}  // namespace
}  // namespace kestovan::testing
