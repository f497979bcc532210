#include "files/replacement.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>

namespace kestovan {
namespace {

constexpr std::string_view kHidden = ".";
constexpr std::string_view kInfix = ".kestovan-";
constexpr size_t kRandomLength = 6;
constexpr std::string_view kRandomAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The longest name most file systems take; one that takes fewer says so.
constexpr size_t kLongestName = 255;
// A name that would be shorter than this is no name a person can tell.
constexpr size_t kShortestName = kHidden.size() + 1 + kInfix.size() + kRandomLength;
// A new name is drawn this often before the folder is taken to be full of them.
constexpr int kTries = 64;

std::string random_part() {
    static std::random_device device;
    std::uniform_int_distribution<size_t> pick(0, kRandomAlphabet.size() - 1);
    std::string part(kRandomLength, ' ');
    for (char& c : part) c = kRandomAlphabet[pick(device)];
    return part;
}

bool is_random_part(std::string_view part) {
    return part.size() == kRandomLength && std::all_of(part.begin(), part.end(), [](char c) {
               return kRandomAlphabet.find(c) != std::string_view::npos;
           });
}

NoReplacement in_place(std::string_view why) { return {why}; }

// A folder the user may not create files in; a name that never fitted or was
// always taken tells the same. Anything else (no room, no inode left, a quota)
// would leave the old users to a write in place on a disk that is full.
bool takes_no_new_file(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG || error == EEXIST ||
           error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// A new, empty file of a name of its own beside the target; a name too long
// for the folder is cut shorter until it fits.
IoResult<int> create_beside(const std::string& target, std::string& path, FileSystem& files) {
    const std::string folder = folder_of(target);
    const std::string name = name_in_folder(target);
    size_t longest = kLongestName;
    IoResult<int> created = failure(EEXIST);
    for (int tries = 0; tries < kTries && longest >= kShortestName; ++tries) {
        path = folder + "/" + replacement_name(name, random_part(), longest);
        created = files.create_new(path);
        if (created.failed_with(ENAMETOOLONG)) {
            longest /= 2;
            continue;
        }
        if (!created.failed_with(EEXIST)) break;
    }
    return created;
}

}  // namespace

std::string replacement_mark_for(const FileInfo& destination) {
    return std::to_string(destination.device) + ":" + std::to_string(destination.inode);
}

std::string replacement_name(std::string_view target_name, std::string_view random, size_t longest) {
    const size_t room = longest - std::min(longest, kHidden.size() + kInfix.size() + random.size());
    return std::string(kHidden) + std::string(target_name.substr(0, std::max<size_t>(room, 1))) + std::string(kInfix) +
           std::string(random);
}

bool named_as_replacement_for(std::string_view entry, std::string_view target_name) {
    if (!entry.starts_with(kHidden) || entry.size() < kShortestName) return false;
    const std::string_view random = entry.substr(entry.size() - kRandomLength);
    const std::string_view rest = entry.substr(0, entry.size() - kRandomLength);
    if (!is_random_part(random) || !rest.ends_with(kInfix)) return false;
    const std::string_view kept = rest.substr(kHidden.size(), rest.size() - kHidden.size() - kInfix.size());
    return !kept.empty() && target_name.starts_with(kept);
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_in_folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
    const IoResult<int> created = create_beside(replacement.target, replacement.path, files);
    if (!created.ok()) {
        replacement.path.clear();
        if (takes_no_new_file(created.error())) return failure(in_place("its folder takes no new file"));
        // An empty file has no users to lose: the new ones go into it.
        if (old.size == 0) return failure(in_place("there is no room beside it for a new file"));
        return failure(NoReplacement{{}, created.error()});
    }
    replacement.file = OpenFile(files, created.value());
    [[maybe_unused]] const IoStatus locked = files.lock(created.value());  // made just now: nobody else has it
    // Where the file system keeps no marks, a leftover of this file is never taken for one.
    [[maybe_unused]] const IoStatus marked = files.set_mark(created.value(), std::string(kReplacementMark),
                                                            replacement_mark_for(old));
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

Status<PlacementFailure> put_in_place(Replacement& replacement, bool sync, FileSystem& files) {
    // In its place, the file is the board's users file: it names no other.
    [[maybe_unused]] const IoStatus unmarked = files.remove_mark(replacement.file.fd(), std::string(kReplacementMark));
    // Closed first: a failure the close reports must keep the old users.
    if (const IoStatus closed = replacement.file.close(); !closed.ok()) {
        discard(replacement, files);
        return PlacementFailure{"closing", closed.error(), false};
    }
    if (const IoStatus renamed = files.rename(replacement.path, replacement.target); !renamed.ok()) {
        discard(replacement, files);
        return PlacementFailure{"replacing", renamed.error(), false};
    }
    replacement.path.clear();
    if (!sync) return {};
    const IoStatus named = files.sync_folder_of(replacement.target);
    // A folder that cannot be synced (EINVAL) has nothing that could be lost.
    if (!named.ok() && !named.failed_with(EINVAL))
        return PlacementFailure{"syncing the folder of", named.error(), true};
    return {};
}

void discard(Replacement& replacement, FileSystem& files) {
    [[maybe_unused]] const IoStatus closed = replacement.file.close();
    if (replacement.path.empty()) return;
    [[maybe_unused]] const IoStatus removed = files.remove(replacement.path);
    replacement.path.clear();
}

}  // namespace kestovan
