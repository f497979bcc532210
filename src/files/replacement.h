// The new users file of a run, written beside the destination in its folder and
// put in its place with one rename once every user is on the disk: until then
// the destination's name leads to the old file as it was, after it to every new
// user, whatever ends the run.
//
// Its name is hidden and never collides: ".USERS.DAT.kestovan-Ab3xY9", the
// destination's name shortened where the folder's names cannot hold it whole,
// and a random part. While it is written it carries a mark that names the file
// it is to replace, so that a run which finds it after a kill or a power cut can
// tell it for a leftover of this program (see leftovers.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "files/file_system.h"
#include "files/open_file.h"

namespace kestovan {

struct Replacement {
    OpenFile file;       // locked while it is written
    std::string path;    // beside the destination
    std::string target;  // the destination's own name, its links followed
};

// The name of the mark, and what it holds for a destination: its device and inode.
inline constexpr std::string_view kReplacementMark = "kestovan.replaces";
[[nodiscard]] std::string replacement_mark_for(const FileInfo& destination);

// "." + the target's name, cut to fit + ".kestovan-" + `random`, in at most
// `longest` bytes.
[[nodiscard]] std::string replacement_name(std::string_view target_name, std::string_view random, size_t longest);
// Whether a folder entry is named as a new file for `target_name` would be,
// whatever its random part and however far the name was cut.
[[nodiscard]] bool named_as_replacement_for(std::string_view entry, std::string_view target_name);
// The folder a path's file stands in, and the file's own name.
[[nodiscard]] std::string folder_of(const std::string& path);
[[nodiscard]] std::string name_in_folder(const std::string& path);

// Why the users are written in place instead: "it has more than one hard link";
// or, with none, why a folder that takes new files could not take this one
// (a full disk or quota): the run fails rather than write over the old users.
struct NoReplacement {
    std::string_view in_place;
    int error = 0;
};

// The new file beside the destination `path`, which is `old` open as `old_fd`:
// created, locked and marked, with the old file's mode, owner, group and access list.
[[nodiscard]] Result<Replacement, NoReplacement> make_replacement(const std::string& path, int old_fd,
                                                                  const FileInfo& old, FileSystem& files);

// What kept the new file from its place, or (`placed`) what failed once it was there.
struct PlacementFailure {
    std::string action;  // "closing", "replacing", "syncing the folder of"
    int error = 0;
    bool placed = false;
};

// Closes the new file and puts it in the destination's place, then (when `sync`)
// waits until the folder's new entry is on the disk. A failure before the
// rename discards the new file.
[[nodiscard]] Status<PlacementFailure> put_in_place(Replacement& replacement, bool sync, FileSystem& files);

// Every ending before the rename: the new file goes, the destination stays as it was.
void discard(Replacement& replacement, FileSystem& files);

}  // namespace kestovan
