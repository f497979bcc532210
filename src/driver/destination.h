// The destination of a run: refused, created, or chosen for by the operator.
// It is opened once: the file checked against the source, looked at and locked
// before the choice is the file written after it, whatever its name leads to
// meanwhile.
#pragma once

#include <optional>
#include <string>

#include "driver/command_line.h"
#include "driver/open_file.h"
#include "driver/stage.h"

namespace kestovan {

struct Destination {
    OpenFile file;                // locked from the choice to the end of the run
    FileInfo info;                // of that open file
    uint64_t start = 0;           // where the first record goes
    bool empty_at_start = false;  // overwritten: emptied when the conversion starts, not before
    bool written = false;         // the conversion has started writing it
    bool reserved = false;        // may hold disk blocks past its end for records to come
    bool created = false;         // new: its name is new in its folder too
};

// The file standard output or error goes to, named as source or destination,
// would take the dialogue's text into a users file: found before a word is written.
[[nodiscard]] std::optional<std::string> path_of_transcript(const RunRequest& request, FileSystem& files);

// Creates a destination that does not exist; asks what to do with one that does.
[[nodiscard]] Staged<Destination> settle_destination(const RunRequest& request, const FileInfo& source,
                                                     Console& console, FileSystem& files);

// The conversion starts: the space for `records_to_come` (when the source's size
// tells) is secured on the disk before the old users of an overwritten file go,
// or before the first record is appended; only then is an overwritten file
// emptied, unless Esc or a signal came while the space was being secured (on a
// large file that takes a while): then the file stays as it was.
[[nodiscard]] std::optional<Ending> begin_writing(Destination& destination, const std::string& path,
                                                  std::optional<uint64_t> records_to_come, Console& console,
                                                  FileSystem& files);

// Whatever ended the run: gives back the space reserved and not written, then,
// unless the run failed already, waits for the records to be on the disk (when
// `sync`) and closes the file, reporting either failure.
[[nodiscard]] std::optional<Ending> finish_writing(Destination& destination, const std::string& path, bool sync,
                                                   bool failed_already, FileSystem& files);

}  // namespace kestovan
