#include "driver/destination.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "driver/checkpoints.h"
#include "records/record_check.h"
#include "records/user_records.h"
#include "text/cp437.h"

namespace kestovan {
namespace {

// Standard output or error, when that is a file or pipe the records would mix with.
bool is_transcript(const FileInfo& info, FileSystem& files) {
    if (info.is_character_device) return false;  // /dev/null takes both without harm
    for (int fd : {1, 2}) {
        const IoResult<FileInfo> stream = files.info(fd);
        if (stream.ok() && stream.value().same_file_as(info)) return true;
    }
    return false;
}

// Why records must not go to the file just opened, or nothing.
std::optional<std::string_view> refusal_for(int fd, const FileInfo& info, const FileInfo& source, FileSystem& files) {
    // Overwriting would destroy the only copy of the users.
    if (info.same_file_as(source)) return " is the source file!";
    if (info.is_character_device && files.is_terminal(fd)) return " is a terminal!";
    if (is_transcript(info, files)) return " is where the transcript goes!";
    return std::nullopt;
}

Staged<Destination> create_destination(const std::string& path, Console& console, FileSystem& files) {
    const IoResult<int> created = open_unless_interrupted(console, [&] { return files.create_new(path); });
    if (created.failed_with(EINTR)) return abandoned();
    if (created.failed_with(EISDIR)) {  // a name ending in a slash
        report_refusal(console, path, " is a directory");
        return refused();
    }
    if (!created.ok()) return failed(kExitWriteFailed, "creating", path, created.error());
    Destination destination;
    destination.file = OpenFile(files, created.value());
    destination.created = true;
    const IoResult<FileInfo> info = files.info(created.value());
    if (info.ok()) destination.info = info.value();
    [[maybe_unused]] const IoStatus locked = files.lock(created.value());  // nobody else can have it yet
    return destination;
}

// The one open of an existing destination, checked and locked through its descriptor.
Staged<Destination> open_existing(const std::string& path, const FileInfo& source, Console& console,
                                  FileSystem& files) {
    const IoResult<int> opened = open_unless_interrupted(console, [&] { return files.open_for_writing(path); });
    if (opened.failed_with(EINTR)) return abandoned();
    if (opened.failed_with(EISDIR)) {
        report_refusal(console, path, " is a directory");
        return refused();
    }
    if (!opened.ok()) return failed(kExitWriteFailed, "opening", path, opened.error());
    Destination destination;
    destination.file = OpenFile(files, opened.value());
    const IoResult<FileInfo> info = files.info(opened.value());
    if (!info.ok()) return failed(kExitWriteFailed, "opening", path, info.error());
    destination.info = info.value();
    if (const std::optional<std::string_view> refusal = refusal_for(opened.value(), destination.info, source, files)) {
        report_refusal(console, path, *refusal);
        return refused();
    }
    // A second run on the same file would mix its users with ours.
    if (destination.info.is_regular && files.lock(opened.value()).failed_with(EWOULDBLOCK)) {
        report_refusal(console, path, " is in use by another run");
        return refused();
    }
    return destination;
}

// What the destination looks like, judged by its first records.
enum class Looks { Zerova, Doubtful, PcBoard };

// Writing over or after something that is no Zerova users file (the PCBoard file
// itself, a copy of it, a text) would destroy it: says so before the choice.
// A PCBoard users file is not warned of unless `force`: the run is refused.
Looks judge_destination(const std::string& path, const Destination& destination, bool force, Console& console,
                        FileSystem& files) {
    // A disk or partition named by mistake: its file system would be written over
    // from its first byte, and its head (mostly zeros) can pass for Zerova records.
    if (destination.info.is_block_device) {
        warn_of_doubt(console, path, "Zerova", "a block device");
        return Looks::Doubtful;
    }
    if (!destination.info.is_regular) return Looks::Zerova;
    std::vector<uint8_t> head(
        static_cast<size_t>(std::min<uint64_t>(destination.info.size, kRecordsLookedAt * zerova::kRecordSize)));
    const IoResult<size_t> read = files.read_at(destination.file.fd(), 0, head);
    if (!read.ok()) return Looks::Zerova;  // a file we may write but not read: nothing to judge by
    head.resize(read.value());
    const std::optional<std::string> doubt = zerova_file_doubt(head, destination.info.size);
    if (!doubt) return Looks::Zerova;
    // The two paths swapped: the PCBoard users file would be written over.
    if (!force && !pcboard_file_doubt(head, destination.info.size)) return Looks::PcBoard;
    warn_of_doubt(console, path, "Zerova", *doubt);
    return Looks::Doubtful;
}

// On a doubtful destination Enter is no answer: overwriting must be asked for.
uint8_t read_destination_choice(Console& console, bool doubtful) {
    for (;;) {
        const std::optional<uint8_t> key = read_character_key(console);
        if (!key) continue;
        const uint8_t choice = upper_case(*key);
        if ((choice == kEnterKey && !doubtful) || choice == 'O' || choice == 'A' || choice == 'U' || choice == 'Q' ||
            choice == kEscKey)
            return choice;
    }
}

uint8_t destination_choice(DestinationAnswer answer, bool doubtful, Console& console) {
    switch (answer) {
        case DestinationAnswer::Overwrite: return 'O';
        case DestinationAnswer::Append: return 'A';
        case DestinationAnswer::Ask: break;
    }
    return read_destination_choice(console, doubtful);
}

// The records take the place of the destination's users: in a new file put in
// its place at the end or, where a rename could not keep the file as it was,
// in place, which the operator is told.
Staged<Destination> replace_users(Destination&& destination, const std::string& path, Console& console,
                                  FileSystem& files) {
    destination.overwritten = true;
    Result<Replacement, NoReplacement> made = make_replacement(path, destination.file.fd(), destination.info, files);
    if (made.ok()) {
        destination.replacement = std::move(made).value();
        return std::move(destination);
    }
    if (made.error().in_use) {
        report_refusal(console, path, " is in use by another run");
        return refused();
    }
    if (!made.error().in_the_way.empty()) {
        report_refusal(console, made.error().in_the_way, " is in the way of the new users: remove it to go on");
        return refused();
    }
    // A pipe or a device such as /dev/null just takes what comes: there is nothing to keep.
    if (destination.info.is_character_device || destination.info.is_fifo) return std::move(destination);
    console.set_text_colour(kWhite);
    console.write_warning_line(
        status_line(shown_path(path) + " is written in place: " + std::string(made.error().in_place)));
    return std::move(destination);
}

// The existing records stay; new ones follow the last whole record, as the file
// stands when the key is pressed.
Staged<Destination> position_after_last_record(Destination&& destination, const std::string& path, FileSystem& files) {
    if (!destination.info.is_regular) return std::move(destination);  // a device or pipe just takes what comes
    const int fd = destination.file.fd();
    const IoResult<FileInfo> info = files.info(fd);
    if (!info.ok()) return failed(kExitWriteFailed, "opening", path, info.error());
    destination.info = info.value();
    destination.start = info.value().size - info.value().size % zerova::kRecordSize;
    const IoStatus sought = files.seek(fd, destination.start);
    if (!sought.ok()) return failed(kExitWriteFailed, "opening", path, sought.error());
    return std::move(destination);
}

Staged<Destination> choose_for_existing(Destination&& destination, const RunRequest& request, Console& console,
                                        FileSystem& files) {
    console.set_text_colour(kWhite);
    write_status_with_path(console, request.destination, " found");
    const Looks looks = judge_destination(request.destination, destination, request.force, console, files);
    if (looks == Looks::PcBoard) {
        report_refusal(console, request.destination, " looks like a PCBoard users file: are the two paths swapped?");
        return refused();
    }
    if (looks != Looks::Zerova && request.yes && !request.force) {
        refuse_unattended(console);
        return refused();
    }
    console.set_text_colour(kWhite);
    console.write("   (O)verwrite/(A)ppend/(Q)uit :");
    const uint8_t choice = destination_choice(request.destination_answer, looks != Looks::Zerova, console);
    console.set_text_colour(kLightBlue);
    if (choice == kEnterKey || choice == 'O') {
        write_line(console, "OverWrite");
        return replace_users(std::move(destination), request.destination, console, files);
    }
    if (choice == 'A' || choice == 'U') {
        write_line(console, "Update");
        return position_after_last_record(std::move(destination), request.destination, files);
    }
    if (choice == 'Q') {
        write_line(console, "QUIT");
        console.set_text_colour(kWhite);
        report_abandoned(console);
    }
    return abandoned();
}

// What the file system needs of its own beside the records (indirect blocks and
// the like, on file systems that count free space rather than reserve it).
uint64_t file_system_margin(uint64_t bytes) { return bytes / 64 + (uint64_t{64} << 10); }

// Where the file system can, the blocks are reserved; where it cannot, the free
// space is counted, with the blocks of the old users an overwrite in place
// writes over.
IoStatus secure_space(Destination& destination, uint64_t bytes, FileSystem& files) {
    const int fd = destination.records_fd();
    destination.reserved = true;  // even a reservation that failed may have taken some blocks
    const IoStatus reserved = files.reserve(fd, destination.start, bytes);
    // Some file systems say EINVAL for a reservation they do not offer.
    if (!reserved.failed_with(EOPNOTSUPP) && !reserved.failed_with(EINVAL)) return reserved;
    destination.reserved = false;
    const IoResult<uint64_t> free = files.free_space(fd);
    if (!free.ok()) return {};  // nothing to tell by: the writes will say
    const bool in_place = destination.overwritten_in_place();
    const uint64_t written_over = in_place ? destination.info.allocated : 0;
    if (free.value() + written_over < bytes + file_system_margin(bytes)) return io_status(ENOSPC);
    return {};
}

// Whether the name still leads to the file the run opened.
bool still_named(const Destination& destination, const std::string& path, FileSystem& files) {
    const IoResult<FileInfo> named = files.info(path);
    return named.ok() && named.value().same_file_as(destination.info);
}

// Cutting a file at its own size lets go of the blocks reserved past it; an
// overwrite in place is cut after its last record, the old users past it go.
void give_back_reserved_space(const Destination& destination, int fd, FileSystem& files) {
    const bool in_place = destination.overwritten_in_place();
    if (in_place && destination.end && destination.info.is_regular) {
        [[maybe_unused]] const IoStatus cut = files.truncate(fd, *destination.end);
        return;
    }
    if (!destination.reserved) return;
    const IoResult<FileInfo> info = files.info(fd);
    if (!info.ok()) return;
    [[maybe_unused]] const IoStatus given_back = files.truncate(fd, info.value().size);
}

// The records on the disk, and a new file's name in its folder. A pipe or a
// device has nothing to sync (EINVAL).
std::optional<Ending> sync_records_and_name(const Destination& destination, const std::string& path,
                                            FileSystem& files) {
    const IoStatus synced = files.sync(destination.file.fd());
    if (!synced.ok() && !synced.failed_with(EINVAL)) return failed(kExitWriteFailed, "syncing", path, synced.error());
    if (!destination.created || !destination.info.is_regular) return std::nullopt;
    const IoStatus named = files.sync_folder_of(path);
    if (!named.ok() && !named.failed_with(EINVAL))
        return failed(kExitWriteFailed, "syncing the folder of", path, named.error());
    return std::nullopt;
}

}  // namespace

std::optional<std::string> path_of_transcript(const RunRequest& request, FileSystem& files) {
    for (const std::string* path : {&request.source, &request.destination}) {
        const IoResult<FileInfo> info = files.info(*path);
        if (info.ok() && is_transcript(info.value(), files)) return *path;
    }
    return std::nullopt;
}

Staged<Destination> settle_destination(const RunRequest& request, const FileInfo& source, Console& console,
                                       FileSystem& files) {
    const std::string& path = request.destination;
    const IoResult<bool> exists = files.entry_exists(path);
    if (!exists.ok()) return failed(kExitWriteFailed, "opening", path, exists.error());
    Staged<Destination> opened = abandoned();
    if (!exists.value()) {
        opened = create_destination(path, console, files);
    } else {
        const IoResult<FileInfo> info = files.info(path);
        if (info.ok() && info.value().is_directory) {
            report_refusal(console, path, " is a directory");
            return refused();
        }
        opened = open_existing(path, source, console, files);
    }
    if (!opened.ok()) return opened;
    Destination& destination = opened.value();
    remove_leftover(path, console, files);
    // Nothing to lose: an empty file (a link that led nowhere, a run called off
    // before its first user) is filled as a new destination is, without a question.
    if (destination.created || (destination.info.is_regular && destination.info.size == 0))
        return replace_users(std::move(destination), path, console, files);
    if (request.yes && request.destination_answer == DestinationAnswer::Ask) {
        // A script must say which; it never overwrites by default.
        report_refusal(console, path, " exists: give --overwrite or --append");
        return refused();
    }
    return choose_for_existing(std::move(destination), request, console, files);
}

std::optional<Ending> begin_writing(Destination& destination, const std::string& path,
                                    std::optional<uint64_t> records_to_come, Console& console, FileSystem& files) {
    if (const IoResult<FileInfo> info = files.info(destination.file.fd()); info.ok()) destination.info = info.value();
    if (!still_named(destination, path, files)) {
        // Records written now would go to a file nobody can find by that name.
        if (console.where_x() != 1) console.write(kLineBreak);
        report_refusal(console, path, " was removed or replaced while the run waited");
        return refused();
    }
    destination.written = true;
    const uint64_t bytes = records_to_come.value_or(0) * zerova::kRecordSize;
    const bool reserving = (destination.replacement || destination.info.is_regular) && bytes > 0;
    if (reserving) {
        const IoStatus secured = secure_space(destination, bytes, files);
        if (!secured.ok()) return failed(kExitWriteFailed, "reserving", path, secured.error());
        if (escape_pressed_meanwhile(console)) return abandoned();
    }
    return std::nullopt;
}

namespace {

// A source without a whole user (an empty file, a pipe whose writer failed) has
// no users to take the place of those the destination held.
bool no_user_came(const Destination& destination, const std::optional<Ending>& so_far) {
    return !so_far && destination.written && !destination.created && destination.end == destination.start;
}

// Every user on the disk, then the new file in the destination's place; any
// ending before that leaves the destination as it was.
std::optional<Ending> finish_replacement(Destination& destination, const std::string& path, bool sync,
                                         const std::optional<Ending>& so_far, Console& console, FileSystem& files) {
    Replacement& replacement = *destination.replacement;
    const auto thrown_away = [&](std::optional<Ending> ending) {
        discard(replacement, files);
        destination.users_thrown_away = destination.written;
        return ending;
    };
    if (so_far || !destination.written) return thrown_away(std::nullopt);
    if (no_user_came(destination, so_far)) return thrown_away(std::nullopt);
    give_back_reserved_space(destination, replacement.file.fd(), files);
    if (sync) {
        const IoStatus synced = files.sync(replacement.file.fd());
        if (!synced.ok()) return thrown_away(failed(kExitWriteFailed, "syncing", path, synced.error()));
        // Syncing a large file takes a while: Esc or a signal meanwhile still keeps the old users.
        if (escape_pressed_meanwhile(console)) return thrown_away(abandoned());
    }
    // A name that leads elsewhere now is someone else's: it is not taken.
    if (!still_named(destination, path, files)) return thrown_away(failed(kExitWriteFailed, "replacing", path, ENOENT));
    if (std::optional<Ending> unplaced = put_in_place(replacement, path, sync, files)) return unplaced;
    destination.file = OpenFile();  // the old file, only read: nothing to report
    return std::nullopt;
}

}  // namespace

std::optional<Ending> finish_writing(Destination& destination, const std::string& path, bool sync,
                                     const std::optional<Ending>& so_far, Console& console, FileSystem& files) {
    if (destination.replacement) return finish_replacement(destination, path, sync, so_far, console, files);
    // Written in place, the old users are cut off only where new ones took their place.
    if (no_user_came(destination, so_far) && destination.overwritten) {
        destination.end.reset();
        destination.users_thrown_away = true;
    }
    give_back_reserved_space(destination, destination.file.fd(), files);
    if (so_far && so_far->fatal)
        return std::nullopt;  // the file closes with the run; the first failure is the one told
    if (sync && destination.written) {
        if (std::optional<Ending> unsynced = sync_records_and_name(destination, path, files)) return unsynced;
    }
    // The users written are only where the summary says if the name still leads to them.
    if (destination.written && !still_named(destination, path, files))
        return failed(kExitWriteFailed, "closing", path, ENOENT);
    const IoStatus closed = destination.file.close();
    if (!closed.ok()) return failed(kExitWriteFailed, "closing", path, closed.error());
    return std::nullopt;
}

void report_users_thrown_away(Console& console, const std::string& path, const Destination& destination,
                              uint64_t converted) {
    console.write(kStatusMark);
    console.write(converted > 0 ? "stopped after " + std::to_string(converted) + " users: "
                                : std::string("no whole user to convert: "));
    console.write_host_text(shown_path(path));
    write_line(console, destination.created ? " is left empty" : " is as it was");
}

}  // namespace kestovan
