// The source of a run: opened, and looked at before the first question.
#pragma once

#include <string>

#include "driver/open_file.h"
#include "driver/stage.h"

namespace kestovan {

struct Source {
    OpenFile file;
    FileInfo info;
};

// Opens the PCBoard users file; a path that does not exist is refused, one that
// cannot be opened or read is a runtime error.
[[nodiscard]] Staged<Source> open_source(const std::string& path, Console& console, FileSystem& files);

// Swapped arguments or a file that is no users file at all would "convert" into
// garbage users: says so before the first question. Returns whether it warned.
bool warn_unless_pcboard(const std::string& path, const Source& source, Console& console, FileSystem& files);

// Records and typed answers from one pipe or file would take each other's bytes.
[[nodiscard]] bool is_where_keys_come_from(const FileInfo& source, FileSystem& files);

}  // namespace kestovan
