/*
 * Walks the command line once from left to right and returns settings, a wish for help or a usage
 * error. Whatever settles the matter first is returned at once, so "--help" wins over mistakes
 * after it but not over those before it. Options and file names may be mixed until "--".
 */
#include "listing/arguments.h"

namespace kestovan {

namespace {

// Names match exactly and in lower case; anything else, an empty name included, gives nothing,
// which the caller reports as an error.
std::optional<OutputFormat> output_format_named(std::string_view name) {
    if (name == "table") return OutputFormat::Table;
    if (name == "csv") return OutputFormat::Csv;
    if (name == "json") return OutputFormat::Json;
    return std::nullopt;
}

// The equals sign belongs to the prefix, so "--formats" is refused as an unknown option.
constexpr std::string_view kFormatOption = "--format=";

}  // namespace

std::string_view usage_text() {
    return "usage: kestovan-list [--format=table|csv|json] [--pcboard|--zerova] [--check] FILE...\n"
           "Lists the users of PCBoard and Zerova users files, one line per user.\n"
           "\n"
           "  --format=table  aligned columns, fitted to the terminal (the default)\n"
           "  --format=csv    comma-separated values with a header row\n"
           "  --format=json   one JSON object per user and line\n"
           "  --pcboard       read every FILE as a PCBoard users file (400-byte records)\n"
           "  --zerova        read every FILE as a Zerova users file (1000-byte records)\n"
           "  --check         check every record instead of listing; exit 1 on a problem\n"
           "  --help          show this text\n"
           "\n"
           "Exit status: 0 done (with --check: no problems), 1 problems found, 2 usage or file error.\n";
}

ParsedArguments parse_arguments(std::span<const std::string> arguments) {
    ListerArguments parsed;
    bool options_done = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // After "--" even a name that begins with a dash is a file.
        if (options_done || !argument.starts_with("-")) {
            parsed.files.push_back(argument);
        } else if (argument == "--") {
            options_done = true;
        } else if (argument == "--help" || argument == "-h") {
            return HelpWanted{};
        } else if (argument == "--check") {
            parsed.check = true;
        } else if (argument == "--pcboard" || argument == "--zerova") {
            const UsersFormat format = argument == "--pcboard" ? UsersFormat::PCBoard : UsersFormat::Zerova;
            // Saying the same format twice is accepted; only two different ones clash.
            if (parsed.format && *parsed.format != format) return UsageError{"--pcboard and --zerova exclude each other"};
            parsed.format = format;
        } else if (argument.starts_with(kFormatOption) || argument == "--format") {
            std::string name;
            if (argument == "--format") {
                // Tested before the index moves on, so the next read stays in range. The following
                // argument is taken whatever it looks like: "--format --check" complains of an
                // unknown format '--check'.
                if (i + 1 == arguments.size()) return UsageError{"--format needs table, csv or json"};
                name = arguments[++i];
            } else {
                name = argument.substr(kFormatOption.size());
            }
            const std::optional<OutputFormat> output = output_format_named(name);
            if (!output) return UsageError{"unknown format '" + name + "': table, csv or json"};
            // A repeated --format replaces the earlier one, so the last counts.
            parsed.output = *output;
        } else {
            return UsageError{"unknown option '" + argument + "'"};
        }
    }
    if (parsed.files.empty()) return UsageError{"no FILE given"};
    return parsed;
}

}  // namespace kestovan
