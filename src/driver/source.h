// The source of a run: opened, and looked at before the first question.
#pragma once

#include <optional>
#include <string>

#include "driver/file_name.h"
#include "driver/stage.h"
#include "files/open_file.h"
#include "files/record_files.h"

namespace kestovan {

struct Source {
    FileName name;
    OpenFile file;
    FileInfo info;
    // Every record is read through it, those looked at before the questions too:
    // a pipe cannot be read twice.
    std::optional<SourceRecords> records;
    // False for a file that reports no size yet holds bytes (those of /proc):
    // only reading it tells how many users it holds.
    bool sized = true;

    // How many records the source holds, when its size tells.
    std::optional<uint64_t> records_to_come() const;
};

// Opens the PCBoard users file; a path that does not exist, or a terminal, is
// refused; one that cannot be opened or read is a runtime error.
[[nodiscard]] Staged<Source> open_source(const FileName& name, Console& console, FileSystem& files);

// Swapped arguments or a file that is no users file at all would "convert" into
// garbage users: says so before the first question, judging by the bytes read,
// not by the size the system reports. A file is always looked at; a pipe or
// device only when `may_wait` (a look at it waits for its first records).
// Returns whether it warned; abandoned when a signal ends the wait.
[[nodiscard]] Staged<bool> warn_unless_pcboard(Source& source, bool may_wait, Console& console);

// Before the first question, what the source holds: "■ USERS: 200000 PCBoard
// users", and the bytes past the last whole one, which are not converted. A
// source that holds no whole user ends the run before anything is asked or
// touched ("■ USERS holds no whole user: nothing to convert"). A pipe, a
// device or a file that reports no size tells nothing before it is read.
[[nodiscard]] StageStatus tell_what_source_holds(Source& source, Console& console);

// Records and typed answers from one pipe or file would take each other's bytes.
[[nodiscard]] bool is_where_keys_come_from(const FileInfo& source, FileSystem& files);

}  // namespace kestovan
