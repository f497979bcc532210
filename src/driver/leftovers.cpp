#include "driver/leftovers.h"

#include <cstring>

#include "driver/file_name.h"
#include "driver/run_summary.h"
#include "files/open_file.h"
#include "files/replacement.h"
#include "text/cp437.h"

namespace kestovan {
namespace {

// The sysop is to remove it: named as a shell takes it back, not upper-cased.
void report_unremoved(Console& console, const FileName& leftover, int error) {
    console.set_text_colour(kWhite);
    console.write_warning_line(status_line(shell_word(leftover.typed()) +
                                           " was left by a run that was cut short and could not be removed (" +
                                           std::string(std::strerror(error)) + ")"));
}

bool is_plain_file(const FileInfo& entry, const KnownFiles& known) {
    return entry.is_regular && entry.links == 1 && !entry.same_file_as(known.source) &&
           !entry.same_file_as(known.destination) && !entry.same_file_as(known.replacement);
}

// What the open file says: its lock and its mark. A lock the system cannot take
// (ENOLCK on some network file systems) tells nothing, so the file is not ours to take.
Leftover judge_open(const OpenFile& file, const KnownFiles& known, FileSystem& files) {
    const IoStatus locked = files.lock(file.fd());
    if (locked.failed_with(EWOULDBLOCK)) return Leftover::Held;
    if (!locked.ok()) return Leftover::NotOurs;
    const IoResult<std::string> mark = files.mark(file.fd(), std::string(kReplacementMark));
    if (!mark.ok()) return Leftover::NotOurs;
    return mark.value() == replacement_mark_for(known.destination) ? Leftover::Ours : Leftover::Stale;
}

void report_stale(Console& console, const std::string& path) {
    console.set_text_colour(kWhite);
    console.write_warning_line(status_line(shell_word(path) +
                                           " was left by a run for a file this name no longer leads to: it holds "
                                           "users, passwords among them; remove it if no run writes it"));
}

// Removes one leftover, and says so; one of an earlier destination is only named.
void take_away(const std::string& path, Leftover verdict, Console& console, FileSystem& files) {
    if (verdict == Leftover::Stale) return report_stale(console, path);
    const FileName leftover(path);
    if (const IoStatus removed = files.remove(leftover.typed()); !removed.ok())
        return report_unremoved(console, leftover, removed.error());
    console.set_text_colour(kWhite);
    leftover.write_status(console, " removed: left by a run that was cut short");
}

}  // namespace

Leftover judge_leftover(const std::string& folder, const std::string& name, const KnownFiles& known,
                        FileSystem& files) {
    const std::string path = folder + "/" + name;
    const IoResult<FileInfo> entry = files.entry_info(path);
    if (!entry.ok() || !is_plain_file(entry.value(), known)) return Leftover::NotOurs;
    const IoResult<int> opened = files.open_entry_for_reading(path);
    if (!opened.ok()) return Leftover::NotOurs;
    const OpenFile file(files, opened.value());
    // The name may lead to another file by now: what is judged is what was opened.
    const IoResult<FileInfo> info = files.info(file.fd());
    if (!info.ok() || !info.value().same_file_as(entry.value()) || !is_plain_file(info.value(), known))
        return Leftover::NotOurs;
    return judge_open(file, known, files);
}

void remove_leftovers(const std::string& target, const KnownFiles& known, Console& console, FileSystem& files) {
    const std::string folder = folder_of(target);
    const IoResult<std::vector<std::string>> entries = files.folder_entries(folder);
    if (!entries.ok()) return;  // a folder that cannot be listed has no leftover this run can find
    const std::string target_name = name_in_folder(target);
    for (const std::string& name : entries.value()) {
        if (!named_as_replacement_for(name, target_name)) continue;
        const Leftover verdict = judge_leftover(folder, name, known, files);
        if (verdict == Leftover::Ours || verdict == Leftover::Stale)
            take_away(folder + "/" + name, verdict, console, files);
    }
}

}  // namespace kestovan
