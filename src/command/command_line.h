// What the command line asks for: the two paths, and answers given in advance so
// that a script need not type keys whose number depends on what it cannot see.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/version.h"
#include "questionnaire/questionnaire.h"

namespace kestovan {

enum class DestinationAnswer { Ask, Overwrite, Append };

struct RunRequest {
    std::string source;
    std::string destination;
    PresetAnswers answers;  // keys for the questions answered by options
    DestinationAnswer destination_answer = DestinationAnswer::Ask;
    bool yes = false;      // defaults for every question not given, no start key
    bool force = false;    // with yes: on past a warning that the files are not what they should be
    bool sync = true;      // the destination on the disk before the run says it is done
    bool dry_run = false;  // everything up to the start key, nothing created or written (with yes)
};

struct CommandLine {
    enum class Kind { Run, TooFewArguments, Help, Version, Invalid };
    Kind kind = Kind::Run;
    RunRequest request;
    std::string problem;  // Invalid: the option or path and what is accepted
};

// Options may come before, between and after the two paths; "--" ends them. A
// third path is refused. "-" as source is standard input; as destination it is
// refused.
[[nodiscard]] CommandLine parse_command_line(std::span<const std::string> arguments);

// The options, one per line (an option with much to say on more), as --help
// lists them, from the option table.
[[nodiscard]] std::string option_summary();
// All of --help: the usage, the options, the exit statuses and where to read on.
// Lines end in "\n", none wider than 79 columns.
[[nodiscard]] std::string help_text();

}  // namespace kestovan
