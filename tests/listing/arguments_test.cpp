/*
 * Parses lists of command-line words and checks that they give settings for a listing, a wish for
 * help, or a usage error. parsed() unwraps the settings so that accepted lines can be compared
 * value by value; the tests of help and of mistakes look only at which alternative came back, not
 * at its text.
 */
#include "listing/arguments.h"

#include <gtest/gtest.h>

namespace kestovan {
namespace {

// After a wrong alternative the caller gets default settings, because std::get would throw and cut
// the test short.
ListerArguments parsed(const std::vector<std::string>& arguments) {
    const ParsedArguments result = parse_arguments(arguments);
    EXPECT_TRUE(std::holds_alternative<ListerArguments>(result));
    return std::holds_alternative<ListerArguments>(result) ? std::get<ListerArguments>(result) : ListerArguments{};
}

TEST(Arguments, OptionsInAnyOrderAmongTheFiles) {
    const ListerArguments arguments = parsed({"USERS", "--check", "--format=json", "--zerova", "OTHER"});
    EXPECT_EQ(arguments.output, OutputFormat::Json);
    EXPECT_EQ(arguments.format, UsersFormat::Zerova);
    EXPECT_TRUE(arguments.check);
    EXPECT_EQ(arguments.files, (std::vector<std::string>{"USERS", "OTHER"}));
}

TEST(Arguments, DefaultsAndSpellings) {
    const ListerArguments plain = parsed({"USERS"});
    EXPECT_EQ(plain.output, OutputFormat::Table);
    EXPECT_EQ(plain.format, std::nullopt);
    EXPECT_FALSE(plain.check);
    EXPECT_EQ(parsed({"--format", "csv", "USERS"}).output, OutputFormat::Csv);
    EXPECT_EQ(parsed({"--format=table", "USERS"}).output, OutputFormat::Table);
    EXPECT_EQ(parsed({"--pcboard", "--pcboard", "USERS"}).format, UsersFormat::PCBoard);
    // Behind -- a dash is kept as a file name, although on its own it is a usage error below.
    EXPECT_EQ(parsed({"--", "--check", "-"}).files, (std::vector<std::string>{"--check", "-"}));
    EXPECT_FALSE(parsed({"--", "--check"}).check);
}

TEST(Arguments, HelpEndsTheCommandLine) {
    // Help wins even with the unknown --bogus behind it.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"USERS", "--help"}, {"--check", "-h", "--bogus"}}) {
        EXPECT_TRUE(std::holds_alternative<HelpWanted>(parse_arguments(arguments))) << arguments.front();
    }
}

TEST(Arguments, MistakesAreUsageErrors) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"--check"}, {"-x", "USERS"}, {"--format=", "USERS"}, {"--format=CSV", "USERS"},
             {"--zerova", "--pcboard", "USERS"}, {"--format"}, {"-"}}) {
        // The first list is empty and has no front() to print.
        EXPECT_TRUE(std::holds_alternative<UsageError>(parse_arguments(arguments)))
            << (arguments.empty() ? "(none)" : arguments.front());
    }
}

}  // namespace
}  // namespace kestovan
