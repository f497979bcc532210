// The lister's command line:
//   kestovan-list [--format=table|csv|json] [--fields=LIST] [--pcboard|--zerova] FILE...
//   kestovan-list --check [--format=text|csv|json] [--pcboard|--zerova] FILE...
//   kestovan-list --stats [--format=text|json] [--pcboard|--zerova] FILE...
//   kestovan-list --compare [--start=N] [--pcboard] [--zerova] [--format=text|json] PCBOARD ZEROVA
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "output/row_format.h"
#include "reading/users_format.h"

namespace kestovan {

// What a run does with its files: one of these, named by an option or not.
enum class ListerMode { List, Check, Compare, Stats };

// The option that names a mode ("--check"); empty for the listing.
[[nodiscard]] std::string_view mode_option(ListerMode mode);

struct ListerArguments {
    ListerMode mode = ListerMode::List;
    OutputFormat output = OutputFormat::Table;
    std::optional<UsersFormat> format;  // forced by --pcboard or --zerova
    // With --compare: the first file is read as PCBoard (--pcboard), the
    // second as Zerova (--zerova), whatever they look like.
    bool pcboard_named = false;
    bool zerova_named = false;
    std::optional<uint64_t> start;                   // --start: the Zerova record of the first converted user
    std::optional<std::vector<std::string>> fields;  // --fields, in the order given
    std::vector<std::string> files;
};

struct HelpWanted {};
struct VersionWanted {};

struct UsageError {
    std::string message;  // UTF-8, without the program name
};

using ParsedArguments = std::variant<ListerArguments, HelpWanted, VersionWanted, UsageError>;

// `arguments` excludes the program name. "--" ends the options. An option's
// mistake is told after the option as it was given ("--fields=,name: ...").
[[nodiscard]] ParsedArguments parse_arguments(std::span<const std::string> arguments);

[[nodiscard]] std::string_view usage_text();
// Its lines of synopsis, shown after a usage error.
[[nodiscard]] std::string_view usage_synopsis();

}  // namespace kestovan
