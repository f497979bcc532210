#include "console/console.h"

#include <gtest/gtest.h>

namespace kestovan {
namespace {

TEST(FitWarning, ALongWarningBreaksAtAWordAndGoesOnIndented) {
    const std::string source_warning =
        "\u25A0 USERS does not look like a PCBoard users file (a Zerova users file of 12 users)";  // 81 columns
    std::string accented;  // 70 columns, 140 bytes
    for (int i = 0; i < 70; ++i) accented += "\u00e9";
    struct Case {
        const char* name;
        std::string warning;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"short", "\u25A0 USERS looks odd", {"\u25A0 USERS looks odd"}},
        {"the source warning",
         source_warning,
         {"\u25A0 USERS does not look like a PCBoard users file (a Zerova users file of 12", "  users)"}},
        {"exactly a line", std::string(77, 'a') + " b", {std::string(77, 'a') + " b"}},
        {"one column over", std::string(78, 'a') + " bc", {std::string(78, 'a'), "  bc"}},
        {"a word longer than a line is never cut",
         "x " + std::string(90, 'p') + " y",
         {"x", "  " + std::string(90, 'p'), "  y"}},
        {"each character one column", "\u25A0 " + accented + " c", {"\u25A0 " + accented + " c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(fit_warning(c.warning, 79), c.lines) << c.name;
}

// An 80-column terminal wraps a line of 80 columns by itself, before the
// program's own line break: a warning is kept out of the last column.
TEST(FitWarning, AWarningAsWideAsAnOrdinaryTerminalIsBroken) {
    EXPECT_EQ(fit_warning(std::string(78, 'a') + " b"), (std::vector<std::string>{std::string(78, 'a'), "  b"}));
}

}  // namespace
}  // namespace kestovan
