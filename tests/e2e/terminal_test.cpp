// The real binary on a real (pseudo-)terminal: what only the terminal layer can get wrong.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "e2e/pty_session.h"
#include "e2e/record_feed.h"
#include "support/files.h"

namespace kestovan::testing {
namespace {

// The sequence a terminal sends for the up arrow. Its first byte is the one the Esc key sends
// alone, so a program that acts on that byte at once would take an arrow for an abort. DOS reports
// the same key as a zero and then 0x48, the letter 'H'.
constexpr std::string_view kUp = "\x1b[A";
// What most Unix terminals send for the Backspace key, rather than \b (0x08).
constexpr std::string_view kDel = "\x7f";

// Accepts the defaults from the given question to the 21st, both included: 17 Enters from question
// 5, 21 from question 1. It does not wait for the prompts, so the keys are typed ahead, and it
// leaves the start key to the caller.
void answer_all_with_enter(PtySession& session, int from_question) {
    for (int q = from_question; q <= 21; ++q) session.type("\r");
}

// Questions 1 to 3 take Enter and question 4 takes "n", which opens the prompt for a name; the
// helper then goes on from question 5. Both arrows are typed where a misread byte would show: at a
// yes/no question, and inside a text that is checked in the written file.
TEST(Terminal, SessionTypedAsAPersonWouldWithArrowsAndDel) {
    TempDir dir;
    // 0x89 and 0x9A are ë and Ü in code page 437. As they stand they are not valid UTF-8, so they
    // have to be translated for the screen.
    write_file(dir.path("users"), pcb_file({"JOHN  DOE", "ZO\x89 M\x9aLLER", "MARY"}));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.type(kUp);  // not Esc, not an answer
    session.type("\r");
    session.type("\r");
    session.type("\r");
    session.type("n");  // ACP name from the default name
    ASSERT_TRUE(session.wait_for("Enter default ACP name [NOR]:"));
    session.type("ab");
    session.type(kDel);
    session.type(kUp);  // must not type 'H'
    session.type("\r");
    answer_all_with_enter(session, 5);
    ASSERT_TRUE(session.wait_for("Press a key to start the conversion, press ESC to abort now"));
    session.type(" ");
    EXPECT_EQ(session.wait_for_exit(), 0);

    const std::string& out = session.output();
    EXPECT_NE(out.find("■ done. converted 3 users."), std::string::npos);
    EXPECT_NE(out.find("───────"), std::string::npos);
    // The byte 0xFE is ■ in code page 437 and occurs nowhere in valid UTF-8, so finding one proves
    // that a byte went out untranslated.
    EXPECT_EQ(out.find('\xFE'), std::string::npos) << "code page 437 bytes must reach a UTF-8 terminal as UTF-8";
    EXPECT_NE(out.find("Enter default ACP name [NOR]:"), std::string::npos);

    const Bytes written = read_file(dir.path("USERS.DAT"));
    // Three users of 1000 bytes each. The size is asserted before the bytes at 202 and 203 are
    // read, since a shorter file would put those iterators out of range.
    ASSERT_EQ(written.size(), 3000u);
    // The name is stored as a length byte and then its text: "ab" less the rubbed-out b, in
    // capitals, gives 1 and "A". The literal is in two pieces because a hex escape takes in every
    // hex digit after it, and "\x01A" would be the single byte 0x1A.
    EXPECT_EQ(std::string(written.begin() + 202, written.begin() + 204), std::string("\x01"
                                                                                     "A"));
    EXPECT_TRUE(session.terminal_given_back());
}

// The counterpart to the arrow keys: the same first byte with nothing after it must end the run,
// with status 1.
TEST(Terminal, LoneEscAbandonsTheRun) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.type("\x1b");
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_NE(session.output().find("■ aborted"), std::string::npos);
    EXPECT_TRUE(session.terminal_given_back());
}

// /dev/full can be opened, but each write to it fails for want of space, so the error comes only
// once the conversion is under way. The destination exists already, which brings up one more
// question before the usual 21; "o" answers it.
TEST(Terminal, FatalWriteErrorStillGivesTheTerminalBack) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN", "MARY"}));
    PtySession session({dir.path("users"), "/dev/full"});
    ASSERT_TRUE(session.wait_for("(Q)uit :"));
    session.type("o");
    answer_all_with_enter(session, 1);
    ASSERT_TRUE(session.wait_for("Press a key"));
    session.type(" ");
    // The exit status is the number the message gives.
    EXPECT_EQ(session.wait_for_exit(), 101);
    EXPECT_NE(session.output().find("Runtime error 101 at writing record 1 of /dev/full"), std::string::npos);
    EXPECT_TRUE(session.terminal_given_back());
}

// A whole run in one burst: 21 Enters for the defaults, then the key that starts the conversion.
// It is sent after the first prompt, so the later answers wait in the terminal's input and none
// may be dropped between questions. The count must follow the number of questions.
const std::string kAnswers = std::string(21, '\r') + " ";

std::string text_of(const std::string& path) {
    const Bytes bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

TEST(Terminal, AWindowTooLargeToShowIsTakenAsTheDefaultSizeAndMemoryStaysSmall) {
    // 65535 is the largest value the terminal's 16-bit size fields hold. At one byte a cell that
    // window would need about 4 GiB and the second one 400 MB; the third is too large in its width
    // alone.
    for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{65535, 65535}, {20000, 20000}, {20000, 30}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        TempDir dir;
        write_file(dir.path("users"), pcb_file({"JOHN", "MARY"}));
        PtySession session({dir.path("users"), dir.path("USERS.DAT")}, columns, rows);
        ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:", std::chrono::seconds(5)));
        // 32 MiB, measured once the first question is on the screen, so that the memory for
        // drawing the window is already counted.
        EXPECT_LT(session.peak_memory_kib(), 32 * 1024);
        session.type(kAnswers);
        EXPECT_EQ(session.wait_for_exit(), 0);
        EXPECT_NE(session.output().find("■ done. converted 2 users."), std::string::npos);
        EXPECT_EQ(read_file(dir.path("USERS.DAT")).size(), 2000u);
        EXPECT_TRUE(session.terminal_given_back());
    }
}

// `kestovan USERS OUT > convert.log`: the person answers on the terminal, the
// log gets what a run from a script writes, whatever the size of the window.
TEST(Terminal, WithOutputToAFileTheDialogueStaysOnTheTerminalAndTheFileGetsTheTranscript) {
    for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{80, 25}, {20, 10}, {3, 3}, {132, 50}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        TempDir dir;
        write_file(dir.path("users"), pcb_file({"JOHN", "MARY ELIZABETH WINTERS"}));
        PtySession session({dir.path("users"), dir.path("USERS.DAT")},
                           PtyOptions{.columns = columns, .rows = rows, .standard_output = dir.path("convert.log")});
        // The narrowest window has 3 columns, just enough for this word; the full prompt could not
        // stand there on one line.
        ASSERT_TRUE(session.wait_for("Use"));
        session.type(kAnswers);
        EXPECT_EQ(session.wait_for_exit(), 0);
        // The sequence that clears the screen. Standard output is a file here, so it can have
        // reached the terminal only if the dialogue is drawn there regardless.
        EXPECT_NE(session.output().find("\x1b[2J"), std::string::npos) << "drawn as on any terminal";
        EXPECT_TRUE(session.terminal_given_back());
        EXPECT_EQ(read_file(dir.path("USERS.DAT")).size(), 2000u);

        write_file(dir.path("keys"), Bytes(kAnswers.begin(), kAnswers.end()));
        // The reference run gets the same keys from a file and writes into a pipe, so it has no
        // terminal at either end. It needs a destination of its own: USERS.DAT exists by now and
        // would bring up a further question, which would shift all the answers.
        const std::string scripted = std::string(KESTOVAN_BINARY) + " '" + dir.path("users") + "' '" +
                                     dir.path("OUT2") + "' < '" + dir.path("keys") + "' | cat > '" +
                                     dir.path("scripted.log") + "'";
        ASSERT_EQ(std::system(scripted.c_str()), 0);
        const std::string log = text_of(dir.path("convert.log"));
        // The same but for the destination's name, which the line above the start key shows.
        std::string scripted_log = text_of(dir.path("scripted.log"));
        const size_t named = scripted_log.find("/OUT2\n");
        // Five characters, "/OUT2", are replaced and the newline after them stays. Both
        // destinations lie in the same directory, so the rest of the path agrees already.
        if (named != std::string::npos) scripted_log.replace(named, 5, "/USERS.DAT");
        EXPECT_EQ(log, scripted_log);
        EXPECT_NE(log.find("Use handle as netmail name [YES]:YES\n"), std::string::npos) << log;
        EXPECT_NE(log.find("\n■ converting MARY ELIZABETH WINTERS\n■ done. converted 2 users.\n"), std::string::npos)
            << log;
        EXPECT_EQ(log.find('\x1b'), std::string::npos);
    }
}

// The converted users are what matters, so the exit status stays 0; but a log
// that could not be written must not pass for the whole story.
TEST(Terminal, ATranscriptThatCannotBeWrittenIsReportedOnStandardError) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    // Room for the one record, not for the log.
    PtySession session({dir.path("users"), dir.path("USERS.DAT")},
                       PtyOptions{.standard_output = dir.path("convert.log"),
                                  .standard_error = dir.path("errors"),
                                  .file_size_limit = 1000});
    // The size limit holds for each file by itself: one user fills USERS.DAT to exactly 1000
    // bytes, while the transcript of the dialogue runs past that and fails with EFBIG.
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.type(kAnswers);
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(read_file(dir.path("USERS.DAT")).size(), 1000u);
    // The whole file is compared, so the report must come once and with nothing beside it.
    EXPECT_EQ(text_of(dir.path("errors")), "■ transcript not written: " + std::string(std::strerror(EFBIG)) + "\n");
}

TEST(Terminal, PlainTextThatCannotBeWrittenIsReportedUnlessItsReaderWentAway) {
    struct Case {
        std::string to;
        std::string errors;
    };
    // The first output has no room and fails with ENOSPC. In the second, true exits without
    // reading, as a pager does when it is quit early, and that must cause no complaint.
    for (const Case& c : {Case{"> /dev/full", "■ transcript not written: " + std::string(std::strerror(ENOSPC)) + "\n"},
                          Case{"| true", ""}}) {
        SCOPED_TRACE(c.to);
        TempDir dir;
        write_file(dir.path("users"), pcb_file({"JOHN"}));
        // Standard error is redirected before the pipe, so a report lands in the file in both
        // cases. PIPESTATUS gives the status of the converter rather than that of true; it belongs
        // to bash, so the command is run by bash instead of the plain sh that system() uses.
        const std::string command = std::string(KESTOVAN_BINARY) + " --yes '" + dir.path("users") + "' '" +
                                    dir.path("OUT") + "' < /dev/null 2> '" + dir.path("errors") + "' " + c.to +
                                    "\nexit ${PIPESTATUS[0]}\n";
        write_file(dir.path("run"), Bytes(command.begin(), command.end()));
        EXPECT_EQ(std::system(("bash '" + dir.path("run") + "'").c_str()), 0);
        EXPECT_EQ(read_file(dir.path("OUT")).size(), 1000u);
        EXPECT_EQ(text_of(dir.path("errors")), c.errors);
    }
}

TEST(Terminal, ADumbTerminalEchoesWhatIsTypedAsItIsTyped) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")}, PtyOptions{.environment = {{"TERM", "dumb"}}});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.type("\r\r\rn");
    ASSERT_TRUE(session.wait_for("Enter default ACP name [NOR]:"));
    // Marks the end of what has been shown so far, so that the searches below find only the echo
    // of the keys typed after it.
    const size_t before = session.output().size();
    session.type("ab");
    EXPECT_TRUE(session.wait_for_after(before, "AB", std::chrono::seconds(2))) << "shown before Enter";
    session.type(kDel);
    // The mark has not moved since "ab" was typed, so this match begins with the echoed B: back
    // one column, a space over the letter, and back again.
    EXPECT_TRUE(session.wait_for_after(before, "B\b \b", std::chrono::seconds(2)));
    session.type("\x1b");
    EXPECT_EQ(session.wait_for_exit(), 1) << "abandoned";
    EXPECT_EQ(session.output().find("\x1b["), std::string::npos) << "no escape sequences on a dumb terminal";
    // After the abort the terminal must echo again, or the shell would leave its user typing
    // blind.
    EXPECT_TRUE(session.modes().c_lflag & ECHO);
}

// `kestovan ... | tee log`: the dialogue reaches the terminal through tee, so
// what is typed must go that way too, as it is typed.
TEST(Terminal, ThroughTeeWhatIsTypedIsOnTheTerminalBeforeEnter) {
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"JOHN"}));
    PtySession session({dir.path("users"), dir.path("USERS.DAT")}, PtyOptions{.tee_to = dir.path("log")});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    // Five defaults lead to the sixth question, the ratio.
    session.type(std::string(5, '\r'));
    ASSERT_TRUE(session.wait_for("Enter default ratio [3]:"));
    size_t before = session.output().size();
    session.type("1");
    EXPECT_TRUE(session.wait_for_after(before, "1", std::chrono::seconds(2))) << "the first digit, before Enter";
    // The mark moves after each echo, so every key must produce output of its own and cannot be
    // satisfied by an earlier one.
    before = session.output().size();
    session.type("2");
    EXPECT_TRUE(session.wait_for_after(before, "2", std::chrono::seconds(2))) << "the second digit, before Enter";
    before = session.output().size();
    session.type(kDel);
    EXPECT_TRUE(session.wait_for_after(before, "\b \b", std::chrono::seconds(2))) << "rubbed out";
    session.type("5\r");
    ASSERT_TRUE(session.wait_for("Enter default BytesAvail [100000000]:"));
    before = session.output().size();
    session.type("7200");
    EXPECT_TRUE(session.wait_for_after(before, "7200", std::chrono::seconds(2)));
    // The first Enter ends the 7200 of question 7, the next 14 take questions 8 to 21, and the
    // space starts the conversion.
    session.type("\r" + std::string(14, '\r') + " ");
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.output().find("\x1b["), std::string::npos) << "plain text through a pipe";
    // The log holds what the terminal showed: the echoes, and the rewrite of a right-aligned field.
    const Bytes log = read_file(dir.path("log"));
    const std::string text(log.begin(), log.end());
    // 1 and 2 typed, the 2 rubbed out, 5 typed: the answer is 15, and the log keeps each step.
    EXPECT_NE(text.find("\nEnter default ratio [3]:12\b \b5\n"), std::string::npos) << text;
    // On Enter the four digits are rubbed out one by one and written again at the right of a field
    // ten columns wide: six spaces and 7200.
    EXPECT_NE(text.find("\nEnter default BytesAvail [100000000]:7200\b \b\b \b\b \b\b \b      7200\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("■ done. converted 1 users.\n"), std::string::npos) << text;
}

// Through `| tee` the log of a long run says how far it came, a line at most
// once a second, each as it stood, before the line it ends with; no line is
// rubbed out (no backspaces in a log nobody typed into).
TEST(Terminal, ThroughTeeALongRunLogsItsProgressOnceASecondBeforeDone) {
    TempDir dir;
    RecordFeed source(dir.path("users"));
    PtySession session({"--yes", dir.path("users"), dir.path("USERS.DAT")}, PtyOptions{.tee_to = dir.path("log")});
    source.open_for_writing();
    const auto started = std::chrono::steady_clock::now();
    for (const std::string name : {"JOHN", "MARY", "PETER"}) {
        // Each pause is longer than the second between two progress lines, so every batch of 100
        // leaves time for a new line.
        ASSERT_TRUE(source.write_records(100, name));
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }
    source.finish();
    EXPECT_EQ(session.wait_for_exit(), 0);
    // The cast drops the fraction, so the limit below adds one: a run of 3.7 seconds counts as 3
    // and may log 4 lines.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    const Bytes log = read_file(dir.path("log"));
    const std::string text(log.begin(), log.end());
    EXPECT_EQ(text.find('\b'), std::string::npos) << text;
    const size_t done = text.find("■ done. converted 300 users.\n");
    ASSERT_NE(done, std::string::npos) << text;
    const std::regex progress("■ converting (JOHN|MARY|PETER) +([0-9]+ users)?\n");
    std::vector<std::string> lines;
    // The search stops where the closing line begins, so only progress logged before it counts.
    // The count is optional in the pattern, since a line may show just the padded name.
    for (auto it = std::sregex_iterator(text.begin(), text.begin() + static_cast<long>(done), progress);
         it != std::sregex_iterator(); ++it)
        lines.push_back(it->str());
    ASSERT_GE(lines.size(), 3u) << text;
    EXPECT_LE(lines.size(), static_cast<size_t>(seconds.count()) + 1) << text;
    // The index is in range because at least three lines were asserted above.
    EXPECT_NE(lines[lines.size() - 2].find(" users"), std::string::npos) << "a count line before the last";
    // The name is padded to 30 columns, here 5 letters and 25 spaces, and the count is the full
    // total.
    EXPECT_EQ(lines.back(), "■ converting PETER" + std::string(25, ' ') + " 300 users\n");
}

// The warning reaches the terminal through tee; on standard error too it would stand there twice.
TEST(Terminal, ThroughTeeAWarningStandsOnTheTerminalOnce) {
    TempDir dir;
    // Ten times 400 bytes, a whole number of users, so only the content can raise the warning;
    // --force lets the run go on in spite of it.
    write_file(dir.path("users"), Bytes(4000, 'a'));
    PtySession session({"--yes", "--force", dir.path("users"), dir.path("USERS.DAT")},
                       PtyOptions{.tee_to = dir.path("log")});
    EXPECT_EQ(session.wait_for_exit(), 0);
    const std::string warning = "does not look like a PCBoard users file";
    const size_t first = session.output().find(warning);
    ASSERT_NE(first, std::string::npos) << session.output();
    // Searching from one byte past the first match finds a second copy if there is one.
    EXPECT_EQ(session.output().find(warning, first + 1), std::string::npos) << session.output();
    const Bytes log = read_file(dir.path("log"));
    EXPECT_NE(std::string(log.begin(), log.end()).find(warning), std::string::npos) << "and in the log";
}

// A code page 437 locale, made for the test, since few machines have one.
std::string make_cp437_locale(const TempDir& dir) {
    // The slash in the target makes localedef write a directory there instead of adding to the
    // system's own locales. The caller gets the parent directory, which is what LOCPATH expects,
    // or an empty string if the locale could not be made.
    const std::string command = "localedef -f IBM437 -i en_US '" + dir.path("en_US.IBM437") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(dir.path("en_US.IBM437/LC_CTYPE"))) return "";
    return dir.root().string();
}

TEST(Terminal, ACodePage437TerminalGetsTheBytesThemselves) {
    TempDir locales;
    const std::string locale_path = make_cp437_locale(locales);
    if (locale_path.empty()) GTEST_SKIP() << "localedef cannot make an IBM437 locale here";
    TempDir dir;
    write_file(dir.path("users"), pcb_file({"ZO\x89"}));
    // LC_ALL outranks the other locale variables, so the language settings of the machine running
    // the test do not matter.
    PtySession session({dir.path("users"), dir.path("USERS.DAT")},
                       PtyOptions{.environment = {{"LOCPATH", locale_path}, {"LC_ALL", "en_US.IBM437"}, {"LANG", ""}}});
    ASSERT_TRUE(session.wait_for("Use handle as netmail name [YES]:"));
    session.type(kAnswers);
    EXPECT_EQ(session.wait_for_exit(), 0);
    const std::string& out = session.output();
    // 0xC4 is ─ and 0xFE is ■ in code page 437, one byte each where UTF-8 takes three.
    EXPECT_NE(out.find(std::string(75, '\xC4')), std::string::npos);
    EXPECT_NE(out.find("\xFE done. converted 1 users."), std::string::npos);
    EXPECT_NE(out.find("ZO\x89"), std::string::npos);
    EXPECT_EQ(out.find("─"), std::string::npos) << "no UTF-8 for a code page 437 terminal";
}

}  // namespace
}  // namespace kestovan::testing
