#include "driver/command_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "text/cp437.h"

namespace kestovan {
namespace {

enum class Takes { YesNo, Phone, AcpName, RatioType, Number, ChangeList, Nothing };
enum class Flag { None, Overwrite, Append, Yes, Force, NoSync, Help, Version, MayChange, NoChange };

struct OptionRule {
    std::string_view name;
    Takes takes;
    Question question = Question::NetmailFromHandle;
    uint64_t maximum = 0;  // Number: from 1 to this
    Flag flag = Flag::None;
};

constexpr std::array kOptions{
    OptionRule{"--netmail-from-handle", Takes::YesNo, Question::NetmailFromHandle},
    OptionRule{"--real-name-from-handle", Takes::YesNo, Question::RealNameFromHandle},
    OptionRule{"--phone", Takes::Phone, Question::Phone},
    OptionRule{"--acp-from-level", Takes::YesNo, Question::AcpFromSecurityLevel},
    OptionRule{"--acp-name", Takes::AcpName, Question::AcpName},
    OptionRule{"--ratio-type", Takes::RatioType, Question::RatioType},
    OptionRule{"--ratio", Takes::Number, Question::Ratio, 255},
    OptionRule{"--bytes-avail", Takes::Number, Question::BytesAvail, 2000000000},
    OptionRule{"--time-a-day", Takes::Number, Question::TimeADay, 2000000000},
    OptionRule{"--menu-set", Takes::Number, Question::MenuSet, 255},
    OptionRule{"--protocol", Takes::Number, Question::Protocol, 255},
    OptionRule{"--may-change", Takes::ChangeList, {}, 0, Flag::MayChange},
    OptionRule{"--no-change", Takes::ChangeList, {}, 0, Flag::NoChange},
    OptionRule{"--eall", Takes::YesNo, Question::MayEnterEall},
    OptionRule{"--overwrite", Takes::Nothing, {}, 0, Flag::Overwrite},
    OptionRule{"--append", Takes::Nothing, {}, 0, Flag::Append},
    OptionRule{"--yes", Takes::Nothing, {}, 0, Flag::Yes},
    OptionRule{"-y", Takes::Nothing, {}, 0, Flag::Yes},
    OptionRule{"--force", Takes::Nothing, {}, 0, Flag::Force},
    OptionRule{"--no-sync", Takes::Nothing, {}, 0, Flag::NoSync},
    OptionRule{"--help", Takes::Nothing, {}, 0, Flag::Help},
    OptionRule{"-h", Takes::Nothing, {}, 0, Flag::Help},
    OptionRule{"--version", Takes::Nothing, {}, 0, Flag::Version},
};

// The items of --may-change and --no-change, in the order of their questions.
constexpr std::array<std::string_view, kChangeableCount> kChangeableNames{
    "handle", "real-name", "netmail-name", "location", "phone",
    "password", "screen-length", "cpu-type", "menu-set", "protocol",
};
constexpr std::string_view kChangeableList =
    "handle,real-name,netmail-name,location,phone,password,screen-length,cpu-type,menu-set,protocol";

constexpr std::array<std::string_view, 4> kRatioTypeNames{"files-and-bytes", "files", "bytes", "disabled"};

// Changes ASCII letters only; the bytes of other UTF-8 characters pass through as they are.
std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lower;
}

std::optional<bool> yes_or_no(std::string_view value) {
    const std::string word = lower_case(value);
    if (word == "yes" || word == "y") return true;
    if (word == "no" || word == "n") return false;
    return std::nullopt;
}

std::optional<uint64_t> whole_number(std::string_view value, uint64_t maximum) {
    if (value.empty() || value.size() > 10) return std::nullopt;
    uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number < 1 || number > maximum) return std::nullopt;
    return number;
}

std::optional<char> ratio_type_key(std::string_view value) {
    if (value.size() == 1 && value[0] >= '1' && value[0] <= '4') return value[0];
    const std::string name = lower_case(value);
    for (size_t i = 0; i < kRatioTypeNames.size(); ++i)
        if (name == kRatioTypeNames[i]) return static_cast<char>('1' + i);
    return std::nullopt;
}

// The name as the ACP name field takes it: code page 437, upper-cased, at most
// three characters; a character the field would not take is refused.
std::optional<std::string> acp_name_keys(std::string_view utf8) {
    std::string bytes;
    for (char32_t cell : host_text_to_cells(utf8)) {
        const std::optional<uint8_t> byte = unicode_to_cp437(cell);
        if (!byte || *byte < 32 || *byte == 0x7F) return std::nullopt;
        bytes += static_cast<char>(*byte >= 'a' && *byte <= 'z' ? *byte - 32 : *byte);
    }
    // Characters a terminal would draw wider than one column come back as '?'.
    if (std::count(bytes.begin(), bytes.end(), '?') != std::count(utf8.begin(), utf8.end(), '?')) return std::nullopt;
    if (bytes.size() > 3) return std::nullopt;
    return bytes + "\r";
}

std::string accepted_values(const OptionRule& rule) {
    switch (rule.takes) {
        case Takes::YesNo: return "yes or no";
        case Takes::Phone: return "1 or 2";
        case Takes::AcpName: return "at most 3 characters of code page 437";
        case Takes::RatioType: return "1, 2, 3, 4, files-and-bytes, files, bytes or disabled";
        case Takes::Number: return "a whole number from 1 to " + std::to_string(rule.maximum);
        case Takes::ChangeList: return "a comma-separated list of " + std::string(kChangeableList);
        case Takes::Nothing: return "no value";
    }
    return {};
}

struct Parser {
    CommandLine result;
    std::array<std::optional<bool>, kChangeableCount> changeable;
    std::vector<std::string> paths;
    std::optional<bool> acp_from_level;

    bool fail(std::string problem) {
        result.kind = CommandLine::Kind::Invalid;
        result.problem = std::move(problem);
        return false;
    }
    bool bad_value(const OptionRule& rule, std::string_view value) {
        return fail(std::string(rule.name) + "=" + std::string(value) + ": give " + accepted_values(rule));
    }
    void answer(Question question, std::string keys) {
        result.request.answers[static_cast<size_t>(question)] = std::move(keys);
    }

    bool take_change_list(const OptionRule& rule, std::string_view value) {
        const bool may = rule.flag == Flag::MayChange;
        while (!value.empty()) {
            const size_t comma = std::min(value.find(','), value.size());
            const std::string_view item = value.substr(0, comma);
            const auto found = std::find(kChangeableNames.begin(), kChangeableNames.end(), item);
            if (found == kChangeableNames.end()) return bad_value(rule, item);
            std::optional<bool>& slot = changeable[static_cast<size_t>(found - kChangeableNames.begin())];
            if (slot && *slot != may) return fail(std::string(item) + " is in both --may-change and --no-change");
            slot = may;
            value.remove_prefix(std::min(comma + 1, value.size()));
        }
        return true;
    }

    bool take_value(const OptionRule& rule, std::string_view value) {
        switch (rule.takes) {
            case Takes::YesNo: {
                const std::optional<bool> yes = yes_or_no(value);
                if (!yes) return bad_value(rule, value);
                if (rule.question == Question::AcpFromSecurityLevel) acp_from_level = *yes;
                answer(rule.question, *yes ? "Y" : "N");
                return true;
            }
            case Takes::Phone:
                if (value != "1" && value != "2") return bad_value(rule, value);
                answer(rule.question, std::string(value));
                return true;
            case Takes::AcpName: {
                std::optional<std::string> keys = acp_name_keys(value);
                if (!keys) return bad_value(rule, value);
                answer(rule.question, std::move(*keys));
                return true;
            }
            case Takes::RatioType: {
                const std::optional<char> key = ratio_type_key(value);
                if (!key) return bad_value(rule, value);
                answer(rule.question, std::string(1, *key));
                return true;
            }
            case Takes::Number: {
                const std::optional<uint64_t> number = whole_number(value, rule.maximum);
                if (!number) return bad_value(rule, value);
                answer(rule.question, std::to_string(*number) + "\r");
                return true;
            }
            case Takes::ChangeList: return take_change_list(rule, value);
            case Takes::Nothing: break;
        }
        return true;
    }

    bool take_flag(const OptionRule& rule) {
        RunRequest& request = result.request;
        switch (rule.flag) {
            case Flag::Overwrite:
            case Flag::Append: {
                const DestinationAnswer wanted =
                    rule.flag == Flag::Overwrite ? DestinationAnswer::Overwrite : DestinationAnswer::Append;
                if (request.destination_answer != DestinationAnswer::Ask && request.destination_answer != wanted)
                    return fail("--overwrite and --append exclude each other");
                request.destination_answer = wanted;
                return true;
            }
            case Flag::Yes: request.yes = true; return true;
            case Flag::Force: request.force = true; return true;
            case Flag::NoSync: request.sync = false; return true;
            case Flag::Help: result.kind = CommandLine::Kind::Help; return true;
            case Flag::Version: result.kind = CommandLine::Kind::Version; return true;
            default: return true;
        }
    }

    // Returns false when parsing must stop.
    bool take_option(std::span<const std::string> arguments, size_t& at) {
        const std::string& argument = arguments[at];
        const size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const auto rule = std::find_if(kOptions.begin(), kOptions.end(),
                                       [&](const OptionRule& option) { return option.name == name; });
        if (rule == kOptions.end()) return fail("unknown option " + std::string(name) + " (--help lists them)");
        if (rule->takes == Takes::Nothing) {
            if (equals != std::string::npos) return fail(std::string(name) + " takes no value");
            return take_flag(*rule);
        }
        if (equals != std::string::npos) return take_value(*rule, std::string_view(argument).substr(equals + 1));
        if (at + 1 >= arguments.size()) return fail(std::string(name) + " needs a value: " + accepted_values(*rule));
        return take_value(*rule, arguments[++at]);
    }

    void settle_changeable() {
        for (size_t i = 0; i < kChangeableCount; ++i)
            if (changeable[i]) answer(static_cast<Question>(static_cast<size_t>(Question::MayChangeHandle) + i),
                                      *changeable[i] ? "Y" : "N");
    }

    // A name of our own for the ACP only matters when the security level does not give it.
    bool settle_acp() {
        // A given name implies "N" for the question before it, so --acp-name alone is enough. Only
        // an explicit yes contradicts it; an option left out or answered with no passes.
        if (!result.request.answers[static_cast<size_t>(Question::AcpName)]) return true;
        if (acp_from_level == true) return fail("--acp-name goes with --acp-from-level=no");
        answer(Question::AcpFromSecurityLevel, "N");
        return true;
    }

    // Everything not given gets the answer Enter gives.
    void settle_defaults() {
        // Without --yes the open answers stay empty, which is what marks a question as still to be
        // asked.
        if (!result.request.yes) return;
        for (std::optional<std::string>& keys : result.request.answers)
            if (!keys) keys = "\r";
    }
};

}  // namespace

CommandLine parse_command_line(std::span<const std::string> arguments) {
    Parser parser;
    bool options_ended = false;
    // Past the second path everything is ignored, options too, as it always was.
    for (size_t at = 0; at < arguments.size() && parser.paths.size() < 2; ++at) {
        const std::string& argument = arguments[at];
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
            if (!parser.take_option(arguments, at)) return parser.result;
        } else {
            parser.paths.push_back(argument);
        }
    }
    CommandLine& result = parser.result;
    if (result.kind != CommandLine::Kind::Run) return result;
    if (parser.paths.size() < 2) {
        result.kind = CommandLine::Kind::TooFewArguments;
        return result;
    }
    result.request.source = parser.paths[0];
    result.request.destination = parser.paths[1];
    parser.settle_changeable();
    if (!parser.settle_acp()) return parser.result;
    parser.settle_defaults();
    return result;
}

std::string_view option_summary() {
    return "Options (each answers its question; the rest are asked):\n"
           "  --netmail-from-handle=yes|no   --real-name-from-handle=yes|no\n"
           "  --phone=1|2                    --acp-from-level=yes|no\n"
           "  --acp-name=TEXT                0 to 3 characters; implies --acp-from-level=no\n"
           "  --ratio-type=1|2|3|4           or files-and-bytes|files|bytes|disabled\n"
           "  --ratio=N                      1 to 255\n"
           "  --bytes-avail=N                1 to 2000000000\n"
           "  --time-a-day=N                 1 to 2000000000\n"
           "  --menu-set=N  --protocol=N     1 to 255\n"
           "  --may-change=LIST  --no-change=LIST\n"
           "      LIST: handle,real-name,netmail-name,location,phone,password,\n"
           "            screen-length,cpu-type,menu-set,protocol\n"
           "  --eall=yes|no\n"
           "  --overwrite, --append          what to do with an existing destination\n"
           "  -y, --yes                      defaults for the rest, start without a key\n"
           "  --force                        with --yes: past a warning about either file\n"
           "  --no-sync                      no sync before done: a crash may lose the file\n"
           "  -h, --help     --version       --  ends the options\n";
}

}  // namespace kestovan
