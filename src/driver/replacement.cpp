#include "driver/replacement.h"

#include <cerrno>

namespace kestovan {
namespace {

NoReplacement in_place(std::string_view why) { return {false, why}; }

}  // namespace

std::string replacement_path_for(const std::string& target) { return target + ".kestovan-new"; }

Result<Replacement, NoReplacement> make_replacement(const std::string& path, const FileInfo& old, FileSystem& files) {
    if (!old.is_regular) return failure(in_place("it is not a regular file"));
    // A rename would take this name from the file and leave the others with the old users.
    if (old.links > 1) return failure(in_place("it has more than one hard link"));
    const IoResult<std::string> target = files.resolved_path(path);
    if (!target.ok()) return failure(in_place("its folder takes no new file"));
    Replacement replacement;
    replacement.target = target.value();
    replacement.path = replacement_path_for(replacement.target);
    const IoResult<int> created = files.create_new(replacement.path);
    if (created.failed_with(EEXIST)) return failure(NoReplacement{true, {}});
    if (!created.ok()) return failure(in_place("its folder takes no new file"));
    replacement.file = OpenFile(files, created.value());
    [[maybe_unused]] const IoStatus locked = files.lock(created.value());  // made just now: nobody else has it
    if (!files.copy_owner_and_mode(created.value(), old).ok()) {
        discard(replacement, files);
        return failure(in_place("its owner cannot be kept"));
    }
    return replacement;
}

void remove_leftover(const std::string& path, Console& console, FileSystem& files) {
    const IoResult<std::string> target = files.resolved_path(path);
    if (!target.ok()) return;
    const std::string leftover = replacement_path_for(target.value());
    const IoResult<FileInfo> entry = files.entry_info(leftover);
    if (!entry.ok() || !entry.value().is_regular) return;
    const IoResult<int> opened = files.open_for_reading(leftover);
    if (!opened.ok()) return;
    const OpenFile file(files, opened.value());
    if (!files.lock(opened.value()).ok()) return;  // still being written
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
