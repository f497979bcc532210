// What a run says after its last record: how many users it converted, and what
// a sysop must know of the file before the board goes live: a source tail that
// was no whole user, new users whose handle the file held already, handles that
// more than one user holds (and the command that names them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"
#include "files/file_system.h"
#include "records/handle_tally.h"

namespace kestovan {

struct RunSummary {
    uint64_t converted = 0;
    uint64_t source_tail = 0;                    // bytes after the last whole user, once the source was read to its end
    std::optional<HandleTally::Counts> handles;  // nothing: not known (the file could not be read back)
    bool appended = false;
    std::string destination;  // as typed
};

// The handles of the first `records` users of a Zerova users file, read from the
// open file in blocks.
[[nodiscard]] IoStatus read_held_handles(FileSystem& files, int fd, uint64_t records, HandleTally& tally);

// "■ done. converted N users." when there are any, and the lines that follow it.
void show_summary(Console& console, const RunSummary& summary);

// A path as a shell takes it back: quoted where it holds anything but letters,
// digits and . _ - / + , : @ %, in $'...' with escapes where it holds a control
// byte (a line feed); a name that starts with - made ./-name.
std::string shell_word(const std::string& path);

}  // namespace kestovan
