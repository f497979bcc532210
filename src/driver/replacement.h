// The new users file of an overwrite (or of a new destination), written beside
// the destination in its folder and put in its place with one rename once every
// user is on the disk: until then the destination's name leads to the old file
// as it was, after it to every new user, whatever ends the run. A run killed
// before the rename leaves the new file under a name a person knows, and the
// next run on that destination removes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/open_file.h"
#include "driver/stage.h"

namespace kestovan {

struct Replacement {
    OpenFile file;       // locked while it is written
    std::string path;    // beside the destination
    std::string target;  // the destination's own name, its links followed
};

// "USERS.DAT" becomes "USERS.DAT.kestovan-new", in the same folder.
[[nodiscard]] std::string replacement_path_for(const std::string& target);

// Why there is no new file: another run writes one for the same destination,
// a file of its name is there that no run holds and this one cannot take away,
// or a rename could not keep the file as it was, which is then written in place.
struct NoReplacement {
    bool in_use = false;
    std::string in_the_way;     // the new file's path, when something else has it
    std::string_view in_place;  // "it has more than one hard link"
};

// The new file beside the destination `path`, which is `old` open as `old_fd`:
// created and locked, with the old file's mode, owner, group and access list.
[[nodiscard]] Result<Replacement, NoReplacement> make_replacement(const std::string& path, int old_fd,
                                                                  const FileInfo& old, FileSystem& files);

// A new file left beside the destination by a run that was killed, or lost its
// power, is removed, and the run says so. One that another run still writes
// (it holds its lock) is left alone.
void remove_leftover(const std::string& path, Console& console, FileSystem& files);

// Closes the new file and puts it in the destination's place, then (when `sync`)
// waits until the folder's new entry is on the disk.
[[nodiscard]] std::optional<Ending> put_in_place(Replacement& replacement, const std::string& path, bool sync,
                                                 FileSystem& files);

// Every ending before the rename: the new file goes, the destination stays as it was.
void discard(Replacement& replacement, FileSystem& files);

}  // namespace kestovan
