#include "driver/replacement.h"

#include <cerrno>

namespace kestovan {
namespace {

NoReplacement in_place(std::string_view why) { return {false, {}, why}; }

// What a new file left at `path` says of the run that made it: Held while that
// run has it locked, Free once it ended (and then `file` holds it, locked, so
// that no other run takes it meanwhile). One this run cannot open or lock (a
// folder, a file of another user) tells nothing, and only a regular file is
// opened: a FIFO would wait for a writer.
enum class Leftover { Unknown, Held, Free };

Leftover look_at_leftover(const std::string& path, FileSystem& files, OpenFile& file) {
    const IoResult<FileInfo> entry = files.entry_info(path);
    if (!entry.ok() || !entry.value().is_regular) return Leftover::Unknown;
    const IoResult<int> opened = files.open_for_reading(path);
    if (!opened.ok()) return Leftover::Unknown;
    file = OpenFile(files, opened.value());
    const IoStatus locked = files.lock(opened.value());
    if (locked.failed_with(EWOULDBLOCK)) return Leftover::Held;
    return locked.ok() ? Leftover::Free : Leftover::Unknown;
}

}  // namespace

std::string replacement_path_for(const std::string& target) { return target + ".kestovan-new"; }

Result<Replacement, NoReplacement> make_replacement(const std::string& path, int old_fd, const FileInfo& old,
                                                    FileSystem& files) {
    if (!old.is_regular) return failure(in_place("it is not a regular file"));
    if (old.is_mount_point) return failure(in_place("it is a mount point"));
    // A rename would take this name from the file and leave the others with the old users.
    if (old.links > 1) return failure(in_place("it has more than one hard link"));
    const IoResult<std::string> target = files.resolved_path(path);
    if (!target.ok()) return failure(in_place("its folder takes no new file"));
    Replacement replacement;
    replacement.target = target.value();
    replacement.path = replacement_path_for(replacement.target);
    const IoResult<int> created = files.create_new(replacement.path);
    if (created.failed_with(EEXIST)) {
        OpenFile leftover;
        if (look_at_leftover(replacement.path, files, leftover) == Leftover::Held)
            return failure(NoReplacement{true, {}, {}});
        return failure(NoReplacement{false, replacement.path, {}});
    }
    if (created.failed_with(ENAMETOOLONG)) return failure(in_place("its name leaves no room for the new file's"));
    if (!created.ok()) return failure(in_place("its folder takes no new file"));
    replacement.file = OpenFile(files, created.value());
    [[maybe_unused]] const IoStatus locked = files.lock(created.value());  // made just now: nobody else has it
    if (!files.copy_owner_and_mode(created.value(), old).ok()) {
        discard(replacement, files);
        return failure(in_place("its owner cannot be kept"));
    }
    if (!files.copy_access_list(old_fd, created.value()).ok()) {
        discard(replacement, files);
        return failure(in_place("its access list cannot be kept"));
    }
    return replacement;
}

void remove_leftover(const std::string& path, Console& console, FileSystem& files) {
    const IoResult<std::string> target = files.resolved_path(path);
    if (!target.ok()) return;
    const std::string leftover = replacement_path_for(target.value());
    OpenFile file;
    if (look_at_leftover(leftover, files, file) != Leftover::Free) return;  // still being written, or not ours to judge
    if (!files.remove(leftover).ok()) return;
    console.set_text_colour(kWhite);
    write_status_with_path(console, leftover, " removed: left by a run that was cut short");
}

std::optional<Ending> put_in_place(Replacement& replacement, const std::string& path, bool sync, FileSystem& files) {
    // Closed first: a failure the close reports must keep the old users.
    if (const IoStatus closed = replacement.file.close(); !closed.ok()) {
        discard(replacement, files);
        return failed(kExitWriteFailed, "closing", path, closed.error());
    }
    if (const IoStatus renamed = files.rename(replacement.path, replacement.target); !renamed.ok()) {
        discard(replacement, files);
        return failed(kExitWriteFailed, "replacing", path, renamed.error());
    }
    replacement.path.clear();
    if (!sync) return std::nullopt;
    const IoStatus named = files.sync_folder_of(replacement.target);
    if (!named.ok() && !named.failed_with(EINVAL))
        return failed(kExitWriteFailed, "syncing the folder of", path, named.error());
    return std::nullopt;
}

void discard(Replacement& replacement, FileSystem& files) {
    [[maybe_unused]] const IoStatus closed = replacement.file.close();
    if (replacement.path.empty()) return;
    [[maybe_unused]] const IoStatus removed = files.remove(replacement.path);
    replacement.path.clear();
}

}  // namespace kestovan
