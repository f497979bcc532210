// The destination of a run: refused, created, or chosen for by the operator.
// It is opened once: the file checked against the source, looked at and locked
// before the choice is the file written after it, whatever its name leads to
// meanwhile.
#pragma once

#include <optional>
#include <string>

#include "driver/command_line.h"
#include "files/open_file.h"
#include "driver/replacement.h"
#include "driver/stage.h"

namespace kestovan {

struct Destination {
    OpenFile file;             // locked from the choice to the end of the run
    FileInfo info;             // of that open file
    uint64_t start = 0;        // where the first record goes
    bool overwritten = false;  // its users, if any, give way to the new ones
    // The new file the records go to, put in the destination's place once all
    // are written; without one, an overwrite writes in place.
    std::optional<Replacement> replacement;
    bool written = false;            // the conversion has started writing it
    bool reserved = false;           // may hold disk blocks past its end for records to come
    bool created = false;            // new: its name is new in its folder too
    std::optional<uint64_t> end;     // where the records written end, once the record loop wrote
    bool users_thrown_away = false;  // the new users went with their file: the destination is as it was

    // Where the records are written.
    int records_fd() const { return replacement ? replacement->file.fd() : file.fd(); }
    // An overwrite that found no way to keep the old file until the new one is whole.
    bool overwritten_in_place() const { return overwritten && !replacement; }
};

// The file standard output or error goes to, named as source or destination,
// would take the dialogue's text into a users file: found before a word is written.
[[nodiscard]] std::optional<std::string> path_of_transcript(const RunRequest& request, FileSystem& files);

// Creates a destination that does not exist; asks what to do with one that does.
[[nodiscard]] Staged<Destination> settle_destination(const RunRequest& request, const FileInfo& source,
                                                     Console& console, FileSystem& files);

// The conversion starts: the space for `records_to_come` (when the source's size
// tells) is secured on the disk before the first record is written, and Esc or
// a signal that came while it was secured (on a large file that takes a while)
// calls the run off with the destination as it was.
[[nodiscard]] std::optional<Ending> begin_writing(Destination& destination, const std::string& path,
                                                  std::optional<uint64_t> records_to_come, Console& console,
                                                  FileSystem& files);

// Whatever ended the run (`so_far`: nothing when every record was converted):
// gives back the space reserved and not written. A new file of every new user
// is synced (when `sync`) and put in the destination's place, unless Esc or a
// signal came while it was synced; one of fewer goes. A file written in place
// is cut after the last record written, synced (when `sync`, unless the run
// failed already) and closed. Each failure is reported.
[[nodiscard]] std::optional<Ending> finish_writing(Destination& destination, const std::string& path, bool sync,
                                                   const std::optional<Ending>& so_far, Console& console,
                                                   FileSystem& files);

// Instead of the summary, once the new users went with their file:
// "■ stopped after N users: DEST is as it was"; with none, the source had no
// whole user: "■ no whole user to convert: DEST is as it was".
void report_users_thrown_away(Console& console, const std::string& path, const Destination& destination,
                              uint64_t converted);

}  // namespace kestovan
