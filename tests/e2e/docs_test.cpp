// The README's session and the man pages' examples, run on the real programs: a
// line the programs no longer write, or an example they no longer take, fails here
// before it reaches a reader.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command/command_line.h"
#include "e2e/list_terminal.h"
#include "questionnaire/option_table.h"
#include "support/files.h"
#include "support/text.h"

namespace kestovan::testing {
namespace {

const std::string kSourceDir = KESTOVAN_SOURCE_DIR;
const std::string kSample = kSourceDir + "/sample/USERS";
constexpr size_t kSampleUsers = 12;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string without_trailing_spaces(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string upper_cased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Runs of spaces and line breaks as one space: the words as a reader meets them,
// however a line is broken to fit the screen.
std::string words(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    return without_trailing_spaces(out);
}

struct Ran {
    int status;
    std::string output;
    std::string errors;
};

// A shell command run in `folder`, its input, output and errors kept in `scratch`.
Ran run_shell(const std::string& folder, const std::string& command, const std::string& input = "",
              const std::string& scratch = "") {
    const std::string kept = scratch.empty() ? folder : scratch;
    const std::string keys = kept + "/.keys", out = kept + "/.out", err = kept + "/.err";
    write_file(keys, Bytes(input.begin(), input.end()));
    const std::string line = "cd '" + folder + "' && { " + command + " ; } < '" + keys + "' > '" + out + "' 2> '" +
                             err + "'";
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
}

// ---- The README's session ----

// "⟨new Enter⟩" as the keys it names.
std::string keys_named(const std::string& names) {
    std::string keys;
    std::string last;
    std::istringstream in(names);
    for (std::string word; in >> word;) {
        if (word.rfind("×", 0) == 0) {
            const int times = std::stoi(word.substr(std::string("×").size()));
            for (int i = 1; i < times; ++i) keys += last;
            continue;
        }
        last = word == "Enter" ? "\r" : word == "space" ? " " : word == "Esc" ? "\x1b" : word;
        keys += last;
    }
    return keys;
}

struct Session {
    std::string command;             // after "$ "
    std::vector<std::string> lines;  // the screen, without the keys
    std::string keys;
};

Session readme_session() {
    const std::vector<std::string> readme = lines_of(read_text(kSourceDir + "/README.md"));
    Session session;
    size_t at = 0;
    while (at < readme.size() && readme[at].rfind("A complete session", 0) != 0) ++at;
    while (at < readme.size() && readme[at].rfind("    $ ", 0) != 0) ++at;
    if (at == readme.size()) return session;
    session.command = readme[at].substr(6);
    for (++at; at < readme.size() && (readme[at].empty() || readme[at].rfind("    ", 0) == 0); ++at) {
        std::string line = readme[at].empty() ? "" : readme[at].substr(4);
        if (const size_t open = line.find("⟨"); open != std::string::npos) {
            const size_t names = open + std::string("⟨").size();
            session.keys += keys_named(line.substr(names, line.find("⟩") - names));
            line.erase(open);
        }
        session.lines.push_back(without_trailing_spaces(line));
    }
    while (!session.lines.empty() && session.lines.back().empty()) session.lines.pop_back();
    return session;
}

// Compares the README's lines with the screen's; a README line "..." stands for
// the screen lines up to the one that matches the README's next line.
void expect_same_lines(const std::vector<std::string>& shown, const std::vector<std::string>& screen) {
    size_t on_screen = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == "...") {
            ASSERT_LT(i + 1, shown.size());
            const size_t first = on_screen;
            while (on_screen < screen.size() && screen[on_screen] != shown[i + 1]) ++on_screen;
            EXPECT_GT(on_screen, first) << "\"...\" before \"" << shown[i + 1] << "\" stands for no line";
            continue;
        }
        ASSERT_LT(on_screen, screen.size()) << "the screen ends before: " << shown[i];
        EXPECT_EQ(screen[on_screen], shown[i]) << "README line " << i + 1 << " of the session";
        ++on_screen;
    }
    EXPECT_EQ(on_screen, screen.size()) << "the screen goes on after the README's last line";
}

TEST(Docs, TheReadmesSessionIsWhatARunOfTheSampleShows) {
    const Session session = readme_session();
    ASSERT_EQ(session.command, "./build/kestovan sample/USERS try/USERS.DAT");
    // A scratch file stands in for try/USERS.DAT; it exists, as after the set-up's run.
    // Its folder's name is short, so that no line is longer for it than the README's.
    TempDir dir("kv-");
    const std::string destination = dir.path("USERS.DAT");
    write_file(destination, converted_file(read_file(kSourceDir + "/sample/USERS")));
    const Ran run = run_shell(kSourceDir, std::string(KESTOVAN_BINARY) + " sample/USERS '" + destination + "'",
                              session.keys, dir.root().string());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(read_file(destination).size(), kSampleUsers * 1000);
    std::vector<std::string> screen;
    // Status lines show the path upper-cased; the command to run next, as typed.
    const std::string output = replaced(replaced(run.output, upper_cased(destination), "TRY/USERS.DAT"), destination,
                                        "try/USERS.DAT");
    for (const std::string& line : lines_of(output)) screen.push_back(without_trailing_spaces(line));
    while (!screen.empty() && screen.back().empty()) screen.pop_back();
    expect_same_lines(session.lines, screen);
}

// What the README moved out (the benchmarks' figures, the development notes) is
// a link away: every link between the tree's documents leads to a file of it.
TEST(Docs, EveryLinkBetweenTheDocumentsLeadsToAFileOfTheTree) {
    size_t links = 0;
    for (const std::string document : {"README.md", "bench/README.md", "docs/development.md"}) {
        const std::string text = read_text(kSourceDir + "/" + document);
        ASSERT_FALSE(text.empty()) << document;
        const std::filesystem::path folder = std::filesystem::path(kSourceDir + "/" + document).parent_path();
        for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 1)) {
            const std::string target = text.substr(at + 2, text.find(')', at) - at - 2);
            if (target.starts_with("http")) continue;
            ++links;
            EXPECT_TRUE(std::filesystem::is_regular_file(folder / target)) << document << " links to " << target;
        }
    }
    EXPECT_GE(links, 4u);
}

// ---- The README's move of a board ----

struct Step {
    std::string command;
    int status;  // "# exit N" in its comment, else 0
};

// The commands of the README's "Moving a board", in order.
std::vector<Step> readme_move_steps() {
    const std::vector<std::string> readme = lines_of(read_text(kSourceDir + "/README.md"));
    size_t at = 0;
    while (at < readme.size() && readme[at] != "## Moving a board") ++at;
    std::vector<Step> steps;
    for (++at; at < readme.size() && !readme[at].starts_with("#"); ++at) {
        const std::string& line = readme[at];
        if (!line.starts_with("    ")) {
            if (!steps.empty()) break;
            continue;
        }
        const size_t comment = line.find(" # ");
        const std::string note = comment == std::string::npos ? "" : line.substr(comment);
        const std::string exit_note = "# exit ";
        const size_t status_at = note.find(exit_note);
        const int status = status_at == std::string::npos ? 0 : std::stoi(note.substr(status_at + exit_note.size()));
        const size_t length = comment == std::string::npos ? std::string::npos : comment - 4;
        steps.push_back({without_trailing_spaces(line.substr(4, length)), status});
    }
    return steps;
}

// The README says the sample is what make_users writes for 12 users; every compiler
// that builds it must write those bytes.
TEST(Docs, TheSampleIsWhatMakeUsersWritesForTwelveUsers) {
    TempDir dir;
    const Ran run = run_shell(dir.root().string(), std::string(KESTOVAN_MAKE_USERS_BINARY) + " 12 USERS");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(read_file(dir.path("USERS")) == read_file(kSample)) << "make_users 12 is not sample/USERS";
}

// ---- The man pages ----

// The text of a man page's section, from its .SH line to the next.
std::string man_section(const std::string& page, const std::string& name) {
    const std::string text = read_text(kSourceDir + "/docs/" + page);
    const size_t start = text.find(".SH " + name + "\n");
    if (start == std::string::npos) return {};
    const size_t end = text.find("\n.SH ", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// What a man page's escapes show: \- as -, \e as \, \[uXXXX] as the character.
std::string shown_from_roff(const std::string& roff) {
    std::string out;
    for (size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] != '\\' || i + 1 == roff.size()) {
            out += roff[i];
        } else if (roff[i + 1] == '-') {
            out += '-';
            ++i;
        } else if (roff[i + 1] == 'e') {
            out += '\\';
            ++i;
        } else if (roff.compare(i + 1, 2, "[u") == 0) {
            const size_t close = roff.find(']', i);
            const auto code = static_cast<char32_t>(std::stoul(roff.substr(i + 3, close - i - 3), nullptr, 16));
            if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
            } else {
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            }
            out += static_cast<char>(0x80 | (code & 0x3F));
            i = close;
        } else {
            out += roff[i];
        }
    }
    return out;
}

// The lines of each .nf block of a section, escapes shown, a line ending in \e
// joined with the next as the shell joins them.
std::vector<std::vector<std::string>> man_examples(const std::string& page, const std::string& section) {
    std::vector<std::vector<std::string>> blocks;
    bool in_block = false;
    std::string pending;
    for (const std::string& line : lines_of(man_section(page, section))) {
        if (line == ".nf") {
            blocks.emplace_back();
            in_block = true;
        } else if (line == ".fi") {
            in_block = false;
        } else if (in_block) {
            std::string shown = shown_from_roff(line);
            if (!shown.empty() && shown.back() == '\\') {
                pending += shown.substr(0, shown.size() - 1);
                continue;
            }
            blocks.back().push_back(pending + shown);
            pending.clear();
        }
    }
    return blocks;
}

std::string trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? "" : line.substr(first);
}

// The paragraphs of a man page's OPTIONS, escapes shown, one for each .TP.
std::vector<std::string> option_paragraphs(const std::string& page) {
    std::vector<std::string> paragraphs;
    for (const std::string& line : lines_of(man_section(page, "OPTIONS"))) {
        if (line == ".TP" || line == ".PP") paragraphs.emplace_back();
        else if (!paragraphs.empty())
            paragraphs.back() += shown_from_roff(line) + "\n";
    }
    return paragraphs;
}

// The paragraph whose heading names the option, or nothing.
std::string paragraph_naming(const std::vector<std::string>& paragraphs, const std::string& name) {
    for (const std::string& paragraph : paragraphs) {
        const std::string heading = paragraph.substr(0, paragraph.find('\n'));
        for (size_t at = heading.find(name); at != std::string::npos; at = heading.find(name, at + 1)) {
            const size_t end = at + name.size();
            if (end == heading.size() || heading[end] == '=' || heading[end] == ' ' || heading[end] == '"' ||
                heading[end] == ',')
                return paragraph;
        }
    }
    return {};
}

TEST(Docs, EveryOptionHelpListsIsInTheManPageWithItsRange) {
    const std::vector<std::string> paragraphs = option_paragraphs("kestovan.1");
    const auto paragraph_of = [&](const std::string& name) { return paragraph_naming(paragraphs, name); };
    std::istringstream help(option_summary());
    for (std::string word; help >> word;) {
        if (word.size() < 2 || word[0] != '-' || word == "--" || word[1] == ' ') continue;
        const std::string name = word.substr(0, std::min(word.find('='), word.find(',')));
        EXPECT_FALSE(paragraph_of(name).empty()) << name << " is missing from the man page's OPTIONS";
    }
    for (const AnswerOption& option : kAnswerOptions) {
        if (option.value != OptionValue::Number) continue;
        const std::string range = std::to_string(kLeastNumber) + ".." + std::to_string(option.field->maximum);
        EXPECT_NE(paragraph_of(std::string(option.name)).find(range), std::string::npos)
            << option.name << " is not given as " << range;
    }
}

// The lister's --help is made from its table of options: each option it shows
// has its paragraph in the man page's OPTIONS, and each option there is one it
// shows.
TEST(Docs, EveryListerOptionHelpShowsIsInTheManPageAndNoOther) {
    const std::vector<std::string> paragraphs = option_paragraphs("kestovan-list.1");
    TempDir dir;
    const Ran help = run_shell(dir.root().string(), std::string(KESTOVAN_LIST_BINARY) + " --help");
    ASSERT_EQ(help.status, 0);
    std::set<std::string> shown;
    for (const std::string& line : lines_of(help.output)) {
        if (!line.starts_with("  -")) continue;
        const std::string option = trimmed(line);
        const std::string name = option.substr(0, std::min(option.find('='), option.find(' ')));
        shown.insert(name);
        EXPECT_FALSE(paragraph_naming(paragraphs, name).empty()) << name << " is missing from the man page's OPTIONS";
    }
    for (const std::string& paragraph : paragraphs) {
        std::string heading = paragraph.substr(0, paragraph.find('\n'));
        if (heading.starts_with(".")) heading.erase(0, heading.find(' ') + 1);  // .B, .BI or .BR
        if (!heading.starts_with("--") || heading.starts_with("-- ") || heading == "--") continue;
        const std::string name = heading.substr(0, heading.find_first_of("=, \""));
        EXPECT_TRUE(shown.count(name)) << name << " is in the man page's OPTIONS but not in --help";
    }
}

// A folder holding the sample as USERS and USERS.gz, where the examples' paths
// under /bbs lead.
class Examples : public ::testing::Test {
protected:
    Examples() {
        write_file(dir.path("USERS"), read_file(kSample));
        EXPECT_EQ(std::system(("gzip -c '" + kSample + "' > '" + dir.path("USERS.gz") + "'").c_str()), 0);
    }

    // The example's command with the programs as built and every /bbs or try/ path in the folder.
    static std::string runnable(std::string command) {
        for (const std::string folder : {"/bbs/pcb/", "/bbs/zerova/", "try/"}) command = replaced(command, folder, "");
        command = replaced(command, "kestovan-list ", std::string(KESTOVAN_LIST_BINARY) + " ");
        return replaced(command, "kestovan ", std::string(KESTOVAN_BINARY) + " ");
    }

    TempDir dir;
};

TEST_F(Examples, EveryConverterExampleConvertsTheSample) {
    const auto examples = man_examples("kestovan.1", "EXAMPLES");
    ASSERT_GE(examples.size(), 3u);
    // Enter at every question and a key to start, for the examples that ask.
    const std::string keys = std::string(21, '\r') + " ";
    for (const std::vector<std::string>& example : examples) {
        for (const std::string& command : example) {
            SCOPED_TRACE(command);
            std::filesystem::remove(dir.path("USERS.DAT"));
            const Ran run = run_shell(dir.root().string(), runnable(command), keys);
            EXPECT_EQ(run.status, 0) << run.output << run.errors;
            EXPECT_EQ(read_file(dir.path("USERS.DAT")).size(), kSampleUsers * 1000);
        }
    }
}

TEST_F(Examples, EveryListerExampleTakesTheSampleAndItsConversion) {
    ASSERT_EQ(run_shell(dir.root().string(), runnable("kestovan --yes USERS USERS.DAT")).status, 0);
    const auto examples = man_examples("kestovan-list.1", "EXAMPLES");
    ASSERT_EQ(examples.size(), 1u);
    for (const std::string& command : examples.front()) {
        SCOPED_TRACE(command);
        const Ran run = run_shell(dir.root().string(), runnable(trimmed(command)));
        // The sample's users hold two handles twice once converted, which its check names.
        EXPECT_EQ(run.status, command.find("--check") == std::string::npos ? 0 : 1) << run.output << run.errors;
        EXPECT_TRUE(run.errors.empty()) << run.errors;
    }
}

// The README's move, on the sample and a Zerova file that exists: each command
// ends as its comment says, and the check names the sample's two shared handles.
TEST_F(Examples, TheReadmesMoveOfABoardRunsAsItSays) {
    write_file(dir.path("USERS.DAT"), {});
    const std::vector<Step> steps = readme_move_steps();
    ASSERT_GE(steps.size(), 4u);
    // Overwrite, Enter at every question, and a key to start.
    const std::string keys = "o" + std::string(21, '\r') + " ";
    std::string last_output;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        const Ran run = run_shell(dir.root().string(), runnable(step.command), keys);
        EXPECT_EQ(run.status, step.status) << run.output << run.errors;
        last_output = run.output;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path("USERS.bak")));
    EXPECT_EQ(read_file(dir.path("USERS.DAT")).size(), kSampleUsers * 1000);
    EXPECT_TRUE(steps.back().command.find("--check") != std::string::npos);
    for (const std::string handle : {"'THE RIDER'", "'MAX HACKER'"})
        EXPECT_NE(last_output.find(handle), std::string::npos) << last_output;
}

// The README's lister lines, comments left off, on the sample and its conversion:
// none is a usage mistake (a field or option misnamed, status 2). The sample
// holds handles twice, so a check of its conversion ends with 1.
TEST_F(Examples, EveryListerLineOfTheReadmeRuns) {
    ASSERT_EQ(run_shell(dir.root().string(), runnable("kestovan --yes USERS USERS.DAT")).status, 0);
    size_t commands = 0;
    for (const std::string& line : lines_of(read_text(kSourceDir + "/README.md"))) {
        const size_t program = line.find("kestovan-list ");
        if (!line.starts_with("    ") || program == std::string::npos || line.find("cmake") != std::string::npos)
            continue;
        const std::string command = trimmed(line.substr(0, line.find(" #")));
        SCOPED_TRACE(command);
        ++commands;
        const Ran run = run_shell(dir.root().string(), runnable(command));
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.output << run.errors;
        EXPECT_EQ(run.errors.find("usage"), std::string::npos) << run.errors;
    }
    EXPECT_GE(commands, 5u);
}

// The warning's example: a Zerova users file of three users given as the source.
TEST_F(Examples, TheWarningIsTheLineTheManPageShows) {
    const Bytes sample = read_file(kSample);
    write_file(dir.path("THREE"), Bytes(sample.begin(), sample.begin() + 3 * 400));
    ASSERT_EQ(run_shell(dir.root().string(), runnable("kestovan --yes THREE USERS.DAT")).status, 0);
    const auto examples = man_examples("kestovan.1", "THE WARNING");
    ASSERT_EQ(examples.size(), 1u);
    std::string shown;
    for (const std::string& line : examples.front()) shown += line + "\n";
    // Esc at the first question: the warning is all standard error gets.
    const Ran run = run_shell(dir.root().string(), runnable("printf '\\033' | kestovan USERS.DAT OUT"));
    EXPECT_EQ(words(run.errors), words(shown));
}

// The check's examples: forty users, twenty of them with a broken date (half
// of a file damaged leaves it a PCBoard file) and one of those with a broken
// time as well.
TEST_F(Examples, TheChecksReportTheLinesTheListersManPageShows) {
    const Bytes sample = read_file(kSample);
    Bytes users(40 * 400);
    for (size_t record = 0; record < 40; ++record)
        std::memcpy(users.data() + record * 400, sample.data() + record % kSampleUsers * 400, 400);
    write_file(dir.path("CLEAN"), users);
    ASSERT_EQ(run_shell(dir.root().string(), runnable("kestovan --yes CLEAN USERS.DAT")).status, 0);
    constexpr size_t kLastDate = 87, kLastTime = 93;
    for (size_t record = 2; record < 22; ++record) std::memcpy(users.data() + record * 400 + kLastDate, "96x225", 6);
    std::memcpy(users.data() + 2 * 400 + kLastTime, "25:00", 5);
    write_file(dir.path("USERS"), users);

    const Ran run = run_shell(dir.root().string(), runnable("kestovan-list --check USERS USERS.DAT"));
    EXPECT_EQ(run.status, 1);
    const auto examples = man_examples("kestovan-list.1", "CHECKS");
    ASSERT_EQ(examples.size(), 2u);
    for (const auto& example : examples)
        for (const std::string& line : example)
            EXPECT_NE(("\n" + run.output).find("\n" + trimmed(line) + "\n"), std::string::npos)
                << "not in the check's output: " << line << "\n"
                << run.output;
}

// The statistics' example: the sample on a terminal 64 columns wide, line for line.
TEST_F(Examples, TheStatisticsAreTheBlockTheListersManPageShows) {
    const auto examples = man_examples("kestovan-list.1", "STATISTICS");
    ASSERT_EQ(examples.size(), 1u);
    const std::string output = replaced(list_on_terminal({"--stats", dir.path("USERS")}, 64), "\r\n", "\n");
    std::string shown;
    for (const std::string& line : examples.front()) shown += line.substr(std::min<size_t>(2, line.size())) + "\n";
    EXPECT_EQ(replaced(output, dir.path("USERS"), "USERS"), shown);
}

}  // namespace
}  // namespace kestovan::testing
