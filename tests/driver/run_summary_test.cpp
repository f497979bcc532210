/*
 * Checks how shell_word writes a path as one word: bare where it can be, in single quotes for
 * blanks or shell characters, and in $'...' for control bytes.
 */
#include "driver/run_summary.h"

#include <gtest/gtest.h>

#include <map>

namespace kestovan {
namespace {

// The summary's command must run as shown when pasted into a shell.
TEST(RunSummary, APathInTheCommandIsOneShellWord) {
    // A leading dash gets "./", so no command takes the path for an option.
    const std::map<std::string, std::string> cases{
        {"USERS.DAT", "USERS.DAT"},
        {"/bbs/zerova/users-2,old:1@home%.dat", "/bbs/zerova/users-2,old:1@home%.dat"},
        {"my users.dat", "'my users.dat'"},
        {"it's", "'it'\\''s'"},
        {"$HOME/*.dat", "'$HOME/*.dat'"},
        {"-odd", "./-odd"},
        {"-o d", "'./-o d'"},
        {"Müller", "'Müller'"},
        {"new\nline's\\.dat", "$'new\\nline\\'s\\\\.dat'"},
        {"tab\tbell\a\x7f", "$'tab\\x09bell\\x07\\x7f'"},
    };
    for (const auto& [path, word] : cases) EXPECT_EQ(shell_word(path), word) << path;
}

}  // namespace
}  // namespace kestovan
