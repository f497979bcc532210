// New users files that runs left beside a destination when they were killed or
// lost their power before the rename. A run removes them once it begins to
// write (never a run that ends before it writes: Q, Esc, keys that ran out),
// and says so for each.
//
// A file is taken for such a leftover only when everything says so: it is named
// as a new file for this destination, it is a regular file with no second name
// (no link, FIFO or folder), it is neither the source nor the destination, no
// run holds its lock, and it carries the mark that names this very destination
// (which only a run of this program sets, and only on the new file it makes).
// Anything else is left as it is; a run's new file for a file the name no longer
// leads to (another tool replaced the destination since) is named, for the sysop
// to remove: it holds users, passwords among them.
#pragma once

#include <string>

#include "console/console.h"
#include "files/file_system.h"

namespace kestovan {

// What a file beside the destination turned out to be.
enum class Leftover {
    Ours,     // left by a run that was cut short: to be removed
    Held,     // another run is writing it
    Stale,    // a run's new file, but for a file the destination's name no longer leads to
    NotOurs,  // anything else: a file of the sysop's, a link, a FIFO, the source
};

// The files the run must never take for a leftover, whatever their names.
struct KnownFiles {
    FileInfo destination;
    FileInfo source;
    FileInfo replacement;  // the run's own new file
};

// Judges the entry `name` in `folder` without following a link or waiting on a FIFO.
[[nodiscard]] Leftover judge_leftover(const std::string& folder, const std::string& name, const KnownFiles& known,
                                      FileSystem& files);

// Removes every leftover beside `target` (the destination, links followed).
void remove_leftovers(const std::string& target, const KnownFiles& known, Console& console, FileSystem& files);

}  // namespace kestovan
