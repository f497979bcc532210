/*
 * Turns command lines, given as lists of words, into parsed results and checks which of four
 * outcomes comes back: a ListerArguments, a HelpWanted, a VersionWanted or a UsageError. Command
 * lines that should be accepted go through parsed(), which unwraps the ListerArguments so that a
 * test can compare single members; the others look at the variant itself. Mistakes are checked
 * twice over, first for their kind alone and then for their exact wording. The tests create none
 * of the files they name, so parsing has to succeed without them.
 */
#include "lister/arguments.h"

#include <gtest/gtest.h>

#include "listing/field_catalogue.h"

namespace kestovan {
namespace {

// A refused command line is recorded as a failure and yields a default ListerArguments, so the
// caller's comparisons still run and std::get never throws. EXPECT is needed here: ASSERT returns
// without a value, which a function with a result can't do.
ListerArguments parsed(const std::vector<std::string>& arguments) {
    const ParsedArguments result = parse_arguments(arguments);
    EXPECT_TRUE(std::holds_alternative<ListerArguments>(result));
    return std::holds_alternative<ListerArguments>(result) ? std::get<ListerArguments>(result) : ListerArguments{};
}

TEST(Arguments, OptionsInAnyOrderAmongTheFiles) {
    const ListerArguments arguments = parsed({"USERS", "--stats", "--format=json", "--zerova", "OTHER"});
    EXPECT_EQ(arguments.output, OutputFormat::Json);
    EXPECT_EQ(arguments.format, UsersFormat::Zerova);
    EXPECT_EQ(arguments.mode, ListerMode::Stats);
    EXPECT_EQ(arguments.files, (std::vector<std::string>{"USERS", "OTHER"}));
}

TEST(Arguments, DefaultsAndSpellings) {
    const ListerArguments plain = parsed({"USERS"});
    EXPECT_EQ(plain.output, OutputFormat::Table);
    EXPECT_EQ(plain.format, std::nullopt);
    EXPECT_EQ(plain.mode, ListerMode::List);
    EXPECT_EQ(parsed({"--format", "csv", "USERS"}).output, OutputFormat::Csv);
    EXPECT_EQ(parsed({"--format=table", "USERS"}).output, OutputFormat::Table);
    // Naming the same kind twice is accepted; only two different kinds contradict each other.
    EXPECT_EQ(parsed({"--pcboard", "--pcboard", "USERS"}).format, UsersFormat::PCBoard);
    // After "--" every word is a file name as it stands: "--check" sets no mode, and "-" is not
    // turned into /dev/stdin as it is without the "--".
    EXPECT_EQ(parsed({"--", "--check", "-"}).files, (std::vector<std::string>{"--check", "-"}));
    EXPECT_EQ(parsed({"--", "--check"}).mode, ListerMode::List);
}

TEST(Arguments, HelpEndsTheCommandLine) {
    // Parsing stops at the request for help: the unknown --bogus behind it is no mistake, and
    // neither is a missing file.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"USERS", "--help"}, {"--check", "-h", "--bogus"}}) {
        EXPECT_TRUE(std::holds_alternative<HelpWanted>(parse_arguments(arguments))) << arguments.front();
    }
    EXPECT_TRUE(std::holds_alternative<VersionWanted>(parse_arguments(std::vector<std::string>{"--version"})));
    EXPECT_TRUE(std::holds_alternative<VersionWanted>(
        parse_arguments(std::vector<std::string>{"--check", "--version", "--bogus"})));
}

TEST(Arguments, MistakesAreUsageErrors) {
    // Only the kind of result is checked here. "--format=CSV" shows that the formats' names are
    // matched by case.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"--check"},
                                               {"-x", "USERS"},
                                               {"--format=", "USERS"},
                                               {"--format=CSV", "USERS"},
                                               {"--zerova", "--pcboard", "USERS"},
                                               {"--format"}}) {
        // front() on an empty vector is undefined, hence the separate label for the case without
        // words.
        EXPECT_TRUE(std::holds_alternative<UsageError>(parse_arguments(arguments)))
            << (arguments.empty() ? "(none)" : arguments.front());
    }
}

TEST(Arguments, FieldsComparingAndWhereToStart) {
    EXPECT_EQ(parsed({"--fields=name,phone_1", "USERS"}).fields, (std::vector<std::string>{"name", "phone_1"}));
    EXPECT_EQ(parsed({"--fields", "permissions", "USERS"}).fields, (std::vector<std::string>{"permissions"}));
    EXPECT_EQ(parsed({"USERS"}).fields, std::nullopt);
    const ListerArguments compare = parsed({"USERS", "--compare", "USERS.DAT", "--start=12", "--format=json"});
    EXPECT_EQ(compare.mode, ListerMode::Compare);
    EXPECT_EQ(compare.start, 12u);
    // The largest record number taken: with records of 1000 bytes this one begins at
    // 9223372036854775000, just below the signed 64-bit limit of 9223372036854775807.
    EXPECT_EQ(parsed({"--compare", "--start=9223372036854776", "A", "B"}).start, 9223372036854776u);
    EXPECT_EQ(compare.output, OutputFormat::Json);
    EXPECT_EQ(compare.files, (std::vector<std::string>{"USERS", "USERS.DAT"}));
    EXPECT_EQ(parsed({"--compare", "USERS", "-"}).files, (std::vector<std::string>{"USERS", "/dev/stdin"}));
    EXPECT_EQ(parsed({"-"}).files, (std::vector<std::string>{"/dev/stdin"}));
    EXPECT_EQ(parsed({"--compare", "--format=text", "A", "B"}).output, OutputFormat::Table);
    EXPECT_EQ(parsed({"--format=csv", "--check", "USERS"}).output, OutputFormat::Csv);
    const ListerArguments stats = parsed({"--stats", "--format=json", "--zerova", "A", "B"});
    EXPECT_EQ(stats.mode, ListerMode::Stats);
    EXPECT_EQ(stats.output, OutputFormat::Json);
}

TEST(Arguments, EachMistakeIsNamed) {
    // Built from the catalogue, so a field added there doesn't break the expected messages.
    const std::string names = "PCBoard fields are " + field_names(UsersFormat::PCBoard) + "; Zerova fields are " +
                              field_names(UsersFormat::Zerova);
    // A message quotes the option as it was typed, with "=" or with a space. Two modes that
    // exclude each other are named in a fixed order, whichever came first: "--stats --check" is
    // told as "--check and --stats". For the start that wraps, 2305843009213693954 records of 1000
    // bytes come before it, which is 2000 modulo 2^64.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--fields=name,nope", "USERS"}, "--fields=name,nope: unknown field 'nope'; " + names},
        {{"--fields=", "USERS"}, "--fields=: unknown field ''; " + names},
        {{"--fields=,handle", "USERS"}, "--fields=,handle: unknown field ''; " + names},
        {{"--fields", "name,record,name", "USERS"}, "--fields name,record,name: field 'name' named twice"},
        {{"--format=xml", "USERS"}, "--format=xml: unknown format 'xml': table, csv or json"},
        {{"--check=yes", "USERS"}, "unknown option '--check=yes'"},
        {{"--start"}, "--start needs a record number"},
        {{"--compare", "--start=x", "A", "B"}, "--start=x: not a record number from 1 to 9223372036854776"},
        {{"--compare", "--start=0", "A", "B"}, "--start=0: not a record number from 1 to 9223372036854776"},
        // Its records' offset would wrap around 64 bits and land inside the file.
        {{"--compare", "--start=2305843009213693955", "A", "B"},
         "--start=2305843009213693955: not a record number from 1 to 9223372036854776"},
        {{"--start=3", "USERS"}, "--start goes with --compare"},
        {{"--compare", "A"}, "--compare takes two files: the PCBoard file, then the Zerova file"},
        {{"--compare", "--fields=name", "A", "B"}, "--fields goes with a listing, not --compare"},
        {{"--compare", "-", "-"}, "--compare reads standard input as one of its files, not both"},
        {{"--stats", "--check", "USERS"}, "--check and --stats exclude each other"},
        {{"--stats", "--compare", "A", "B"}, "--compare and --stats exclude each other"},
        {{"--compare", "--check", "--check", "A", "B"}, "--check and --compare exclude each other"},
        {{"--stats", "--format=csv", "USERS"}, "--stats writes text or json"},
        {{"--stats", "--fields=name", "USERS"}, "--fields goes with a listing, not --stats"},
        {{"--check", "--fields=name", "USERS"}, "--fields goes with a listing, not --check"},
    };
    for (const auto& [arguments, message] : cases) {
        const ParsedArguments result = parse_arguments(arguments);
        // ASSERT, since std::get on another alternative would throw; the first case of the wrong
        // kind therefore ends the test and leaves the later ones unchecked.
        ASSERT_TRUE(std::holds_alternative<UsageError>(result)) << message;
        EXPECT_EQ(std::get<UsageError>(result).message, message);
    }
}

}  // namespace
}  // namespace kestovan
