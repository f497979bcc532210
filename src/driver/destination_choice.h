// The destination settled before the first question: refused, created, or
// chosen for by the operator. It is opened once: the file checked against the
// source, looked at and locked before the choice is the file written after it,
// whatever its name leads to meanwhile.
#pragma once

#include <optional>
#include <string>

#include "command/command_line.h"
#include "driver/destination.h"
#include "driver/file_name.h"

namespace kestovan {

// The file standard output or error goes to, named as source or destination,
// would take the dialogue's text into a users file: found before a word is written.
[[nodiscard]] std::optional<FileName> name_of_transcript(const RunRequest& request, FileSystem& files);

// Creates a destination that does not exist; asks what to do with one that does.
[[nodiscard]] Staged<Destination> settle_destination(const RunRequest& request, const FileInfo& source,
                                                     Console& console, FileSystem& files);

}  // namespace kestovan
