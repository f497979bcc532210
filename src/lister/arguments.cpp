#include "lister/arguments.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string>

#include "listing/field_catalogue.h"
#include "records/user_records.h"

namespace kestovan {

namespace {

using Applied = std::optional<UsageError>;  // nothing when the option was taken

std::string field_names_text() {
    return "PCBoard fields are " + field_names(UsersFormat::PCBoard) + "; Zerova fields are " +
           field_names(UsersFormat::Zerova);
}

Applied set_format(ListerArguments& parsed, std::string_view name) {
    if (name == "table" || name == "text") parsed.output = OutputFormat::Table;
    else if (name == "csv")
        parsed.output = OutputFormat::Csv;
    else if (name == "json")
        parsed.output = OutputFormat::Json;
    else
        return UsageError{"unknown format '" + std::string(name) + "': table, csv or json"};
    return std::nullopt;
}

// Both may be named for --compare, one for each of its files; the listing's
// files are all of one kind.
Applied set_users_format(ListerArguments& parsed, UsersFormat format) {
    parsed.format = format;
    (format == UsersFormat::PCBoard ? parsed.pcboard_named : parsed.zerova_named) = true;
    return std::nullopt;
}

Applied set_fields(ListerArguments& parsed, std::string_view list) {
    std::vector<std::string> names;
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string name(list.substr(start, comma - start));
        if (!is_field_name(name)) return UsageError{"unknown field '" + name + "'; " + field_names_text()};
        // A JSON object with a key twice is read differently by every reader.
        if (std::find(names.begin(), names.end(), name) != names.end())
            return UsageError{"field '" + name + "' named twice"};
        names.push_back(name);
        start = comma + 1;
    }
    parsed.fields = std::move(names);
    return std::nullopt;
}

// The records before the first converted one are skipped by their offset,
// which a file offset must hold.
constexpr uint64_t kLastStart = std::numeric_limits<int64_t>::max() / zerova::kRecordSize + 1;

Applied set_start(ListerArguments& parsed, std::string_view number) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || value == 0 || value > kLastStart)
        return UsageError{"not a record number from 1 to " + std::to_string(kLastStart)};
    parsed.start = value;
    return std::nullopt;
}

// One line of --help: the option as written there, and what it does (an
// option's further lines show nothing before their text).
struct HelpLine {
    std::string_view shown;
    std::string_view text;
};

// Each option with its value, what it does to the arguments, and its lines of
// --help (one a value, for an option whose values do different things).
struct Option {
    std::string_view name;
    std::string_view value_wanted;  // empty for an option without a value
    Applied (*apply)(ListerArguments& parsed, std::string_view value);
    std::array<HelpLine, 4> help;
};

// A run does one thing: a second mode is refused, named in the order of the modes.
Applied set_mode(ListerArguments& parsed, ListerMode mode) {
    if (parsed.mode != ListerMode::List && parsed.mode != mode) {
        const auto [first, second] = std::minmax(parsed.mode, mode);
        return UsageError{std::string(mode_option(first)) + " and " + std::string(mode_option(second)) +
                          " exclude each other"};
    }
    parsed.mode = mode;
    return std::nullopt;
}

template <ListerMode mode>
Applied set_mode_of(ListerArguments& parsed, std::string_view) {
    return set_mode(parsed, mode);
}

// In the order --help shows them.
constexpr std::array<Option, 9> kOptions{{
    {"--format",
     "table, csv or json",
     set_format,
     {{{"--format=table", "aligned columns, fitted to the terminal (the default)"},
       {"--format=csv", "comma-separated values of every field, with a header row;"},
       {"", "with --check, a row for every finding"},
       {"--format=json", "one JSON object of every field per user and line"}}}},
    {"--fields",
     "a list of field names",
     set_fields,
     {{{"--fields=LIST", "these fields, comma-separated, in this order (see the manual)"}}}},
    {"--pcboard",
     "",
     [](ListerArguments& parsed, std::string_view) { return set_users_format(parsed, UsersFormat::PCBoard); },
     {{{"--pcboard", "read every FILE as a PCBoard users file (400-byte records);"},
       {"", "with --compare, PCBOARD whatever it looks like"}}}},
    {"--zerova",
     "",
     [](ListerArguments& parsed, std::string_view) { return set_users_format(parsed, UsersFormat::Zerova); },
     {{{"--zerova", "read every FILE as a Zerova users file (1000-byte records);"},
       {"", "with --compare, ZEROVA whatever it looks like"}}}},
    {"--check",
     "",
     set_mode_of<ListerMode::Check>,
     {{{"--check", "check every record instead of listing; exit 1 on a problem"}}}},
    {"--compare",
     "",
     set_mode_of<ListerMode::Compare>,
     {{{"--compare", "check a Zerova file against the PCBoard file it came from"}}}},
    {"--start",
     "a record number",
     set_start,
     {{{"--start=N", "with --compare: the Zerova record of the first converted user"}}}},
    // Taken before the options, as --help is, so that it answers beside any other.
    {"--version", "", nullptr, {{{"--version", "show the version"}}}},
    {"--stats",
     "",
     set_mode_of<ListerMode::Stats>,
     {{{"--stats", "the users at a glance: figures, charts by year and by level"}}}},
}};

constexpr HelpLine kHelpHelp{"--help", "show this text"};

constexpr std::string_view kSynopsis =
    "usage: kestovan-list [--format=table|csv|json] [--fields=LIST]\n"
    "                     [--pcboard|--zerova] FILE...\n"
    "       kestovan-list --check [--format=text|csv|json] [--pcboard|--zerova]\n"
    "                     FILE...\n"
    "       kestovan-list --compare [--start=N] [--pcboard] [--zerova]\n"
    "                     [--format=text|json] PCBOARD ZEROVA\n"
    "       kestovan-list --stats [--format=text|json] [--pcboard|--zerova] FILE...\n";

constexpr std::string_view kDescription =
    "Lists the users of PCBoard and Zerova users files, one line per user.\n"
    "A FILE of - is standard input.\n";

constexpr std::string_view kExitStatuses =
    "Exit status: 0 done (with --check: no problems; with --compare: all match),\n"
    "1 problems or differences found, 2 usage, file or output error.\n";

// Where the help texts of the options begin.
constexpr size_t kHelpColumn = 16;

void append_help_line(std::string& text, const HelpLine& line) {
    text += "  ";
    text += line.shown;
    text.append(kHelpColumn - std::min(kHelpColumn - 1, line.shown.size()), ' ');
    text += line.text;
    text += '\n';
}

std::string help_text() {
    std::string text = std::string(kSynopsis) + "\n" + std::string(kDescription) + "\n";
    for (const Option& option : kOptions)
        for (const HelpLine& line : option.help)
            if (!line.text.empty()) append_help_line(text, line);
    append_help_line(text, kHelpHelp);
    return text + "\n" + std::string(kExitStatuses);
}

bool is_help(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// The option as it was given, before what is wrong with it.
Applied told_after(std::string_view given, Applied error) {
    if (error) error->message = std::string(given) + ": " + error->message;
    return error;
}

const Option* option_named(std::string_view name) {
    const auto found = std::find_if(kOptions.begin(), kOptions.end(),
                                    [name](const Option& option) { return option.name == name; });
    return found == kOptions.end() ? nullptr : &*found;
}

// Takes the option at `arguments[i]`, and its value after it when it has no
// "=VALUE"; `i` ends on the last argument used.
Applied take_option(std::span<const std::string> arguments, size_t& i, ListerArguments& parsed) {
    const std::string_view argument = arguments[i];
    const size_t equals = argument.find('=');
    const Option* option = option_named(argument.substr(0, equals));
    // --version has no apply: it is taken before the options, and never with a value.
    if (!option || !option->apply || (equals != std::string_view::npos && option->value_wanted.empty()))
        return UsageError{"unknown option '" + std::string(argument) + "'"};
    if (option->value_wanted.empty()) return option->apply(parsed, {});
    if (equals != std::string_view::npos)
        return told_after(argument, option->apply(parsed, argument.substr(equals + 1)));
    if (i + 1 == arguments.size())
        return UsageError{std::string(option->name) + " needs " + std::string(option->value_wanted)};
    ++i;
    return told_after(std::string(argument) + " " + arguments[i], option->apply(parsed, arguments[i]));
}

// What --compare asks of its two files.
Applied check_compared_files(const ListerArguments& parsed) {
    if (parsed.files.size() != 2)
        return UsageError{"--compare takes two files: the PCBoard file, then the Zerova file"};
    // The first would read all of it and leave the second nothing to pair.
    if (parsed.files[0] == "/dev/stdin" && parsed.files[1] == "/dev/stdin")
        return UsageError{"--compare reads standard input as one of its files, not both"};
    return std::nullopt;
}

// What the options ask of each other and of the files.
Applied check_combination(const ListerArguments& parsed) {
    const ListerMode mode = parsed.mode;
    const std::string named(mode_option(mode));
    if (parsed.files.empty()) return UsageError{"no FILE given"};
    if (parsed.pcboard_named && parsed.zerova_named && mode != ListerMode::Compare)
        return UsageError{"--pcboard and --zerova exclude each other"};
    if (parsed.start && mode != ListerMode::Compare) return UsageError{"--start goes with --compare"};
    // A statistic or a comparison is no table of records.
    if (parsed.output == OutputFormat::Csv && (mode == ListerMode::Stats || mode == ListerMode::Compare))
        return UsageError{named + " writes text or json"};
    if (parsed.fields && mode != ListerMode::List) return UsageError{"--fields goes with a listing, not " + named};
    if (mode == ListerMode::Compare) return check_compared_files(parsed);
    return std::nullopt;
}
}  // namespace

std::string_view mode_option(ListerMode mode) {
    switch (mode) {
        case ListerMode::Check: return "--check";
        case ListerMode::Compare: return "--compare";
        case ListerMode::Stats: return "--stats";
        case ListerMode::List: break;
    }
    return "";
}

std::string_view usage_synopsis() { return kSynopsis; }

std::string_view usage_text() {
    static const std::string text = help_text();
    return text;
}

ParsedArguments parse_arguments(std::span<const std::string> arguments) {
    ListerArguments parsed;
    std::optional<UsageError> error;
    bool options_done = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-" && !options_done) {
            parsed.files.push_back("/dev/stdin");
        } else if (options_done || !argument.starts_with("-")) {
            parsed.files.push_back(argument);
        } else if (argument == "--") {
            options_done = true;
        } else if (is_help(argument)) {
            return HelpWanted{};
        } else if (argument == "--version") {
            return VersionWanted{};
        } else if (!error) {
            error = take_option(arguments, i, parsed);
        }
    }
    if (!error) error = check_combination(parsed);
    if (error) return *error;
    return parsed;
}

}  // namespace kestovan
