/*
 * Turns the argument list into a CommandLine, and writes the --help text from the same option
 * tables that parsing searches. parse_command_line walks the arguments once: Parser stores a flag
 * in the request at once, and stores an answer option as the keystrokes that would answer its
 * question. Paths, the two change lists and the ACP choice are held back, because they can be
 * judged only when every argument has been seen. The settling steps then run in a fixed order,
 * paths first and defaults last, since the defaults fill whatever answers are still empty. The
 * first problem found ends parsing with kind Invalid and a message.
 */
#include "command/command_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/exit_status.h"

#include "questionnaire/option_table.h"
#include "text/cp437.h"

namespace kestovan {
namespace {

// The options of the run itself; the options that answer questions are in the
// questionnaire's option table.
enum class Flag { Overwrite, Append, Yes, Force, NoSync, DryRun, Help, Version };

struct FlagOption {
    std::string_view name;
    std::string_view short_name;  // empty when there is none
    Flag flag;
    std::string_view help;
};

// Searched from the top by take_option and printed in this order by option_summary, so a new row
// shows up in both; its Flag also needs a case in take_flag.
constexpr std::array kFlagOptions{
    FlagOption{"--overwrite", "", Flag::Overwrite, "write over an existing destination"},
    FlagOption{"--append", "", Flag::Append, "add to an existing destination"},
    FlagOption{"--yes", "-y", Flag::Yes, "defaults for the rest, start without a key"},
    FlagOption{"--force", "", Flag::Force, "on past a warning or a PCBoard destination"},
    FlagOption{"--no-sync", "", Flag::NoSync, "no sync before done: a crash may lose the file"},
    FlagOption{"--dry-run", "", Flag::DryRun, "say what a run would do, writing nothing"},
    FlagOption{"--help", "-h", Flag::Help, "this text"},
    FlagOption{"--version", "", Flag::Version, "the version"},
};

// Standard input as the source; it is then refused or taken as that device is.
constexpr std::string_view kStandardInputPath = "/dev/stdin";
// A lone "-" reaches take_paths as a path because is_option wants at least two characters. A file
// of that name can still be given as "./-".
constexpr std::string_view kStandardStreamName = "-";

// Changes ASCII letters alone, whatever the locale: 'Y' (89) becomes 'y' (121), and bytes of a
// UTF-8 sequence stay as they are.
std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lower;
}

// "a, b or c"; with a separator "a|b|c".
template <class Items>
std::string joined(const Items& items, std::string_view separator, std::string_view last_separator) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // The last separator stands before the final item: three items with ", " and " or " give
        // "a, b or c". A single item gets no separator, and no items give an empty text.
        if (i > 0) text += i + 1 == items.size() ? last_separator : separator;
        text += items[i];
    }
    return text;
}

// Numbers count from 1 by position in kRatioTypeNames, the same numbering ratio_type_key accepts,
// so the help and the parser agree.
std::array<std::string, kRatioTypeNames.size()> ratio_type_numbers() {
    std::array<std::string, kRatioTypeNames.size()> numbers;
    for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = std::to_string(i + 1);
    return numbers;
}

// Upper and lower case are both taken, so "YES" and "y" mean the same; anything else, the empty
// value included, is refused.
std::optional<bool> yes_or_no(std::string_view value) {
    const std::string word = lower_case(value);
    if (word == "yes" || word == "y") return true;
    if (word == "no" || word == "n") return false;
    return std::nullopt;
}

std::optional<uint64_t> whole_number(std::string_view value, uint64_t maximum) {
    // Ten digits reach at most 9,999,999,999, which a uint64_t holds with room to spare, so the
    // loop below cannot overflow. Leading zeros count towards the ten.
    if (value.empty() || value.size() > 10) return std::nullopt;
    uint64_t number = 0;
    for (char c : value) {
        // Refuses signs, spaces and decimal points too, so "+5" and "5 " are not numbers here.
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number < kLeastNumber || number > maximum) return std::nullopt;
    return number;
}

// The key is one character, '1' plus the position, so the table may hold at most nine names. The
// value is lower-cased before comparing, hence a table name must be in lower case to be found.
std::optional<char> ratio_type_key(std::string_view value) {
    const std::string name = lower_case(value);
    for (size_t i = 0; i < kRatioTypeNames.size(); ++i)
        if (name == kRatioTypeNames[i] || name == std::to_string(i + 1)) return static_cast<char>('1' + i);
    return std::nullopt;
}

// The name as the ACP name field takes it: code page 437, upper-cased, at most
// as long as the field; a character the field would not take is refused.
std::optional<std::string> acp_name_keys(std::string_view utf8) {
    std::string bytes;
    // Works on characters, not on the UTF-8 bytes of the argument, so each one becomes a single
    // code page 437 byte.
    for (char32_t cell : host_text_to_cells(utf8)) {
        const std::optional<uint8_t> byte = unicode_to_cp437(cell);
        // Control codes are refused because the result is played as keys: a byte 13 inside the
        // name would be an Enter in the middle of it.
        if (!byte || *byte < 32 || *byte == 0x7F) return std::nullopt;
        bytes += static_cast<char>(ascii_upper_case(*byte));
    }
    // Characters a terminal would draw wider than one column come back as '?'.
    if (std::count(bytes.begin(), bytes.end(), '?') != std::count(utf8.begin(), utf8.end(), '?')) return std::nullopt;
    // The length is that of the code page 437 bytes: "é" is two bytes as typed in UTF-8 but counts
    // as one here.
    if (bytes.size() > kAcpNameLength) return std::nullopt;
    // Enter ends the field. An empty name passes every check and becomes Enter alone.
    return bytes + "\r";
}

// What a refused value should have been.
std::string accepted_values(const AnswerOption& option) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when an OptionValue is added.
    switch (option.value) {
        case OptionValue::YesNo: return "yes or no";
        case OptionValue::Phone: return "1 or 2";
        case OptionValue::AcpName: return "at most " + std::to_string(kAcpNameLength) + " characters of code page 437";
        // Numbers first, then names, since either is accepted: with three types it reads "1, 2, 3,
        // a, b or c".
        case OptionValue::RatioType:
            return joined(ratio_type_numbers(), ", ", ", ") + ", " + joined(kRatioTypeNames, ", ", " or ");
        // The limit comes from the field the question itself uses, the same one answer_keys checks
        // against. A Number option must therefore have its field pointer set.
        case OptionValue::Number:
            return "a whole number from " + std::to_string(kLeastNumber) + " to " +
                   std::to_string(option.field->maximum);
        case OptionValue::MayChange:
        case OptionValue::NoChange: return "a comma-separated list of " + joined(kChangeableNames, ",", ",");
    }
    return {};
}

// How --help writes the value, and what it says of it.
std::string value_name(const AnswerOption& option) {
    switch (option.value) {
        case OptionValue::YesNo: return "yes|no";
        case OptionValue::Phone: return "1|2";
        case OptionValue::AcpName: return "TEXT";
        case OptionValue::RatioType: return joined(ratio_type_numbers(), "|", "|");
        case OptionValue::Number: return "N";
        case OptionValue::MayChange:
        case OptionValue::NoChange: return "LIST";
    }
    return {};
}

// An empty result means there is nothing to add to the value's name; add_help_lines skips empty
// parts.
std::string values_help(const AnswerOption& option) {
    switch (option.value) {
        case OptionValue::AcpName: return "0 to " + std::to_string(kAcpNameLength) + " characters";
        case OptionValue::RatioType: return "by name: " + joined(kRatioTypeNames, "|", "|");
        case OptionValue::Number: {
            std::string range = std::to_string(kLeastNumber) + " to " + std::to_string(option.field->maximum);
            return option.unit.empty() ? range : range + " " + std::string(option.unit);
        }
        default: return {};
    }
}

// The state of one parse. Its steps return true to go on and false after fail() has filled in the
// result, so a caller can pass the false straight up.
struct Parser {
    CommandLine result;
    // Empty until a list names the item, then true from --may-change or false from --no-change.
    // Keeping the three states apart is what lets take_change_list notice a contradiction.
    std::array<std::optional<bool>, kChangeableCount> changeable;
    std::vector<std::string> paths;
    // Empty unless --acp-from-level was given, so settle_acp can tell an explicit yes from
    // silence.
    std::optional<bool> acp_from_level;
    std::string given;  // the option being taken, as typed: "--ratio=0", or "--ratio 0"

    // Replaces whatever kind was set before: "--help --bogus" ends as Invalid, because parsing
    // goes on after --help.
    bool fail(std::string problem) {
        result.kind = CommandLine::Kind::Invalid;
        result.problem = std::move(problem);
        return false;
    }
    bool bad_value(const AnswerOption& option) { return fail(given + ": give " + accepted_values(option)); }
    // Names the one item at fault, since the list may be long; "a,,b" is reported as having an
    // empty item.
    bool bad_item(const AnswerOption& option, std::string_view item) {
        const std::string what = item.empty() ? "an empty item" : std::string(item) + " is not an item";
        return fail(given + ": " + what + "; give " + accepted_values(option));
    }
    // Overwrites an earlier answer, so when an option is repeated the last one counts.
    void answer(Question question, std::string keys) {
        result.request.answers[static_cast<size_t>(question)] = std::move(keys);
    }

    // Marks the items in `changeable` without answering anything yet; settle_changeable does that
    // after the last argument. Items must match a name exactly, case included. An empty list is
    // accepted and changes nothing.
    bool take_change_list(const AnswerOption& option, std::string_view value) {
        const bool may = option.value == OptionValue::MayChange;
        while (!value.empty()) {
            // Without a further comma find() returns npos, and the minimum makes the rest of the
            // value the last item.
            const size_t comma = std::min(value.find(','), value.size());
            const std::string_view item = value.substr(0, comma);
            const auto found = std::find(kChangeableNames.begin(), kChangeableNames.end(), item);
            if (found == kChangeableNames.end()) return bad_item(option, item);
            std::optional<bool>& slot = changeable[static_cast<size_t>(found - kChangeableNames.begin())];
            // Naming an item twice on the same side is harmless; naming it on both sides is
            // refused, whichever option came first.
            if (slot && *slot != may) return fail(std::string(item) + " is in both --may-change and --no-change");
            slot = may;
            // Drops the item and its comma. For the last item the minimum keeps this within the
            // text, so the loop ends; a trailing comma, as in "a,", is accepted for the same
            // reason.
            value.remove_prefix(std::min(comma + 1, value.size()));
        }
        return true;
    }

    // The keys that answer the option's question, or nothing for a bad value.
    static std::optional<std::string> answer_keys(const AnswerOption& option, std::string_view value) {
        switch (option.value) {
            case OptionValue::YesNo: {
                const std::optional<bool> yes = yes_or_no(value);
                if (!yes) return std::nullopt;
                // One key without Enter, like the phone and ratio type answers below; names and
                // numbers vary in length and get "\r" at their end.
                return *yes ? "Y" : "N";
            }
            case OptionValue::Phone:
                if (value != "1" && value != "2") return std::nullopt;
                return std::string(value);
            case OptionValue::AcpName: return acp_name_keys(value);
            case OptionValue::RatioType: {
                const std::optional<char> key = ratio_type_key(value);
                if (!key) return std::nullopt;
                return std::string(1, *key);
            }
            case OptionValue::Number: {
                const std::optional<uint64_t> number = whole_number(value, option.field->maximum);
                if (!number) return std::nullopt;
                // Written anew from the number, so leading zeros are not typed: "007" becomes "7"
                // and Enter.
                return std::to_string(*number) + "\r";
            }
            // A list answers several questions, not one, so take_value sends these two kinds to
            // take_change_list before coming here.
            case OptionValue::MayChange:
            case OptionValue::NoChange: break;
        }
        return std::nullopt;
    }

    bool take_value(const AnswerOption& option, std::string_view value) {
        if (option.value == OptionValue::MayChange || option.value == OptionValue::NoChange)
            return take_change_list(option, value);
        std::optional<std::string> keys = answer_keys(option, value);
        if (!keys) return bad_value(option);
        // Must come before the next line, which moves the keys away.
        if (option.question == Question::AcpFromSecurityLevel) acp_from_level = *keys == "Y";
        answer(option.question, std::move(*keys));
        return true;
    }

    bool take_flag(Flag flag) {
        RunRequest& request = result.request;
        switch (flag) {
            case Flag::Overwrite:
            case Flag::Append: {
                const DestinationAnswer wanted = flag == Flag::Overwrite ? DestinationAnswer::Overwrite
                                                                         : DestinationAnswer::Append;
                // Repeating the same choice is fine. The test is against Ask and the wanted value,
                // so the opposite choice is refused in either order.
                if (request.destination_answer != DestinationAnswer::Ask && request.destination_answer != wanted)
                    return fail("--overwrite and --append exclude each other");
                request.destination_answer = wanted;
                return true;
            }
            case Flag::Yes: request.yes = true; return true;
            case Flag::Force: request.force = true; return true;
            case Flag::NoSync: request.sync = false; return true;
            case Flag::DryRun:
                request.dry_run = true;
                request.yes = true;  // nobody answers a run that only says what it would do
                return true;
            // Parsing goes on after this, so a later mistake is still reported, and of --help and
            // --version the last one given wins.
            case Flag::Help: result.kind = CommandLine::Kind::Help; return true;
            case Flag::Version: result.kind = CommandLine::Kind::Version; return true;
        }
        return true;
    }

    // Returns false when parsing must stop.
    bool take_option(std::span<const std::string> arguments, size_t& at) {
        const std::string& argument = arguments[at];
        const size_t equals = argument.find('=');
        // With no '=' the position is npos and the name is the whole argument.
        const std::string_view name = std::string_view(argument).substr(0, equals);
        given = argument;
        // The name holds at least the leading '-', which is_option has checked, so the empty
        // short_name of a row matches nothing.
        const auto flag = std::find_if(kFlagOptions.begin(), kFlagOptions.end(), [&](const FlagOption& option) {
            return option.name == name || option.short_name == name;
        });
        if (flag != kFlagOptions.end()) {
            // Refused even with nothing after the sign: "--yes=" is an error like "--yes=no",
            // which would otherwise look as if it switched the flag off.
            if (equals != std::string::npos) return fail(given + ": " + std::string(name) + " takes no value");
            return take_flag(flag->flag);
        }
        const auto option = std::find_if(kAnswerOptions.begin(), kAnswerOptions.end(),
                                         [&](const AnswerOption& candidate) { return candidate.name == name; });
        if (option == kAnswerOptions.end()) return fail("unknown option " + given + " (--help lists them)");
        // Split at the first '=', so a value may hold more of them: "--acp-name=A=B" gives "A=B".
        if (equals != std::string::npos) return take_value(*option, std::string_view(argument).substr(equals + 1));
        if (at + 1 >= arguments.size()) return fail(given + " needs a value: " + accepted_values(*option));
        // The next argument is the value whatever it looks like, even "--" or another option's
        // name. `given` grows first so that a message quotes both words.
        given += " " + arguments[++at];
        return take_value(*option, arguments[at]);
    }

    // "-" stands for the standard streams. Standard output carries the dialogue,
    // so it can never be the destination.
    bool take_paths() {
        // The caller has made sure of at least two paths, so the indexing below is within range.
        if (paths.size() > 2) return fail("a third path " + paths[2] + ": give one source and one destination");
        if (paths[1] == kStandardStreamName)
            return fail("- as destination: give a file (standard output carries the dialogue)");
        result.request.source = paths[0] == kStandardStreamName ? std::string(kStandardInputPath) : paths[0];
        result.request.destination = paths[1];
        return true;
    }

    // An item in neither list keeps its answer empty: it is asked later, or gets Enter when
    // settle_defaults runs under --yes.
    void settle_changeable() {
        for (size_t i = 0; i < kChangeableCount; ++i)
            if (changeable[i]) answer(may_change_question(i), *changeable[i] ? "Y" : "N");
    }

    // A name of our own for the ACP only matters when the security level does not give it.
    bool settle_acp() {
        // Tells whether --acp-name was given. This holds only before settle_defaults, which under
        // --yes would fill the name too and make every run look as if it had one.
        if (!result.request.answers[static_cast<size_t>(Question::AcpName)]) return true;
        // An empty optional does not equal true, so the name is refused after an explicit yes
        // alone; with nothing said, the next line answers no on the user's behalf.
        if (acp_from_level == true) return fail("--acp-name goes with --acp-from-level=no");
        answer(Question::AcpFromSecurityLevel, "N");
        return true;
    }

    // Everything not given gets the answer Enter gives.
    void settle_defaults() {
        // Without --yes the empty answers stay empty, which marks the questions still to be asked.
        if (!result.request.yes) return;
        for (std::optional<std::string>& keys : result.request.answers)
            if (!keys) keys = "\r";
    }
};

// "-" and the empty text count as paths. Anything longer with a leading '-' is an option, so a
// file called "-x" has to follow "--" or be written "./-x".
bool is_option(std::string_view argument) { return argument.size() > 1 && argument[0] == '-'; }

constexpr size_t kHelpWidth = 79;
constexpr size_t kOptionAboutColumn = 33;
constexpr size_t kStatusAboutColumn = 9;

// The lines of --help for one option (or status): the option and its value,
// then from `about_column` on what it says of it, its parts joined by "; " on as
// few lines as fit, each further line under the first.
void add_help_lines(std::string& help, std::string_view option, const std::vector<std::string>& about,
                    size_t about_column = kOptionAboutColumn) {
    std::string line = "  " + std::string(option);
    bool line_has_about = false;
    for (const std::string& part : about) {
        if (part.empty()) continue;
        // Where the next part would begin: two further on for "; ", or for the first part at the
        // column, though at least one space after the option. A 40-character option text thus
        // starts its description at 41.
        const size_t start = line_has_about ? line.size() + 2 : std::max(line.size() + 1, about_column);
        // From a 70-character line the part starts at 72, so 7 characters just fit in 79 and 8 go
        // to a new line. The first part is not wrapped, however long.
        if (line_has_about && start + part.size() > kHelpWidth) {
            help += line + ";\n";
            line = std::string(about_column, ' ');
        } else if (line_has_about) {
            line += "; ";
        } else {
            line.resize(start, ' ');
        }
        line += part;
        line_has_about = true;
    }
    help += line + "\n";
}

// The items of a list option, wrapped to fit 80 columns.
void add_change_list_help(std::string& help) {
    constexpr size_t kWidth = 72;
    std::string line = "      LIST: ";
    const size_t indent = line.size();
    for (size_t i = 0; i < kChangeableNames.size(); ++i) {
        // The comma belongs to its item and is measured with it, so a wrapped line does not begin
        // with one.
        const std::string item = std::string(kChangeableNames[i]) + (i + 1 < kChangeableNames.size() ? "," : "");
        if (line.size() + item.size() > kWidth) {
            help += line + "\n";
            line = std::string(indent, ' ');
        }
        line += item;
    }
    help += line + "\n";
}

// What the option does, the values it takes, then its note; those that are empty leave no trace in
// the help.
std::vector<std::string> answer_option_help(const AnswerOption& option) {
    return {std::string(option.what), values_help(option), std::string(option.note)};
}

// What a script can tell from the status a run ends with.
void add_exit_statuses(std::string& help) {
    help += "Exit status:\n";
    const auto status = [&help](const std::string& number, std::string_view meaning) {
        add_help_lines(help, number, {std::string(meaning)}, kStatusAboutColumn);
    };
    status(std::to_string(kExitConverted), "every user of the source converted; also --help, --version");
    status(std::to_string(kExitAbandoned), "called off: Esc, Q, the end of scripted keys");
    status(std::to_string(kExitRefused), "a usage error, no source, a refused destination, a warning with --yes");
    status(std::to_string(kExitNothingConverted), "the source held no whole user: nothing converted");
    status(std::to_string(kExitReadFailed), "opening or reading the source failed");
    status(std::to_string(kExitWriteFailed), "creating, writing or syncing the destination failed");
    // Signal deaths follow the shell's convention, so Ctrl-C, signal 2, shows as 130.
    status("128+N", "signal N ended the run (Ctrl-C, a hang-up)");
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string> arguments) {
    Parser parser;
    bool options_ended = false;
    // Options may stand anywhere among the paths, so a wrapper can add its own
    // after the user's; only "--" ends them.
    for (size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        // Only the first "--" is swallowed; a second one is a path like everything else after it.
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && is_option(argument)) {
            if (!parser.take_option(arguments, at)) return parser.result;
        } else {
            parser.paths.push_back(argument);
        }
    }
    CommandLine& result = parser.result;
    // Help and version need no paths, so they leave before the paths are counted.
    if (result.kind != CommandLine::Kind::Run) return result;
    if (parser.paths.size() < 2) {
        result.kind = CommandLine::Kind::TooFewArguments;
        return result;
    }
    // The order matters: settle_acp reads which answers were given by options, and settle_defaults
    // must come last because it fills all that are left.
    if (!parser.take_paths()) return result;
    parser.settle_changeable();
    if (!parser.settle_acp()) return result;
    parser.settle_defaults();
    return result;
}

std::string option_summary() {
    std::string help = "Options (each answers its question; the rest are asked):\n";
    for (const AnswerOption& option : kAnswerOptions) {
        add_help_lines(help, std::string(option.name) + "=" + value_name(option), answer_option_help(option));
        // The items are listed once, under the --no-change kind, and serve both list options.
        if (option.value == OptionValue::NoChange) add_change_list_help(help);
    }
    for (const FlagOption& option : kFlagOptions) {
        const std::string names = option.short_name.empty()
                                      ? std::string(option.name)
                                      : std::string(option.short_name) + ", " + std::string(option.name);
        add_help_lines(help, names, {std::string(option.help)});
    }
    // These two are handled outside the tables, by parse_command_line and take_paths, so their
    // lines are added by hand.
    add_help_lines(help, "--", {"ends the options"});
    add_help_lines(help, std::string(kStandardStreamName), {"as source: standard input"});
    return help;
}

std::string help_text() {
    std::string help =
        "Usage: kestovan [OPTION]... SOURCE DESTINATION\n"
        "Converts SOURCE, a PCBoard users file (400-byte records), into DESTINATION,\n"
        "a Zerova users file (1000-byte records), after asking what no option answers.\n"
        "\n";
    help += option_summary() + "\n";
    add_exit_statuses(help);
    return help + "\nSee man kestovan for the questions, the files written and examples.\n";
}

}  // namespace kestovan
