// The destination of a run: refused, created, or chosen for by the operator,
// and locked against a second run from the choice to the end.
#pragma once

#include <optional>
#include <string>

#include "driver/command_line.h"
#include "driver/open_file.h"
#include "driver/stage.h"

namespace kestovan {

struct Destination {
    OpenFile file;
    OpenFile lock;                // an existing file's lock, held from the choice to the end
    uint64_t start = 0;           // where the first record goes
    bool empty_at_start = false;  // overwritten: emptied when the conversion starts, not before
};

// The file standard output or error goes to, named as source or destination,
// would take the dialogue's text into a users file: found before a word is written.
[[nodiscard]] std::optional<std::string> path_of_transcript(const RunRequest& request, FileSystem& files);

// Creates a destination that does not exist; asks what to do with one that does.
[[nodiscard]] Staged<Destination> settle_destination(const RunRequest& request, const FileInfo& source,
                                                     Console& console, FileSystem& files);

// The old contents of an overwritten file go only now that the conversion starts.
[[nodiscard]] std::optional<Ending> begin_writing(const Destination& destination, const std::string& path,
                                                  FileSystem& files);

}  // namespace kestovan
