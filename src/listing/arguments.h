// The lister's command line:
//   kestovan-list [--format=table|csv|json] [--pcboard|--zerova] [--check] FILE...
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "listing/users_format.h"

namespace kestovan {

enum class OutputFormat { Table, Csv, Json };

struct ListerArguments {
    OutputFormat output = OutputFormat::Table;
    std::optional<UsersFormat> format;  // forced by --pcboard or --zerova
    bool check = false;
    std::vector<std::string> files;
};

struct HelpWanted {};

struct UsageError {
    std::string message;  // UTF-8, without the program name
};

using ParsedArguments = std::variant<ListerArguments, HelpWanted, UsageError>;

// `arguments` excludes the program name. "--" ends the options.
[[nodiscard]] ParsedArguments parse_arguments(std::span<const std::string> arguments);

[[nodiscard]] std::string_view usage_text();

}  // namespace kestovan
