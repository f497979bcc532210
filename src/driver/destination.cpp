#include "driver/destination.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "driver/checkpoints.h"
#include "records/record_check.h"
#include "records/user_records.h"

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

// Writing over or after something that is no Zerova users file (the PCBoard file
// itself, a copy of it, a text) would destroy it: says so before the choice.
bool warn_unless_zerova(const std::string& path, const Destination& destination, Console& console, FileSystem& files) {
    // A disk or partition named by mistake: its file system would be written over
    // from its first byte, and its head (mostly zeros) can pass for Zerova records.
    if (destination.info.is_block_device) {
        warn_of_doubt(console, path, "Zerova", "a block device");
        return true;
    }
    if (!destination.info.is_regular) return false;
    std::vector<uint8_t> head(
        static_cast<size_t>(std::min<uint64_t>(destination.info.size, kRecordsLookedAt * zerova::kRecordSize)));
    const IoResult<size_t> read = files.read_at(destination.file.fd(), 0, head);
    if (!read.ok()) return false;  // a file we may write but not read: nothing to judge by
    head.resize(read.value());
    const std::optional<std::string> doubt = zerova_file_doubt(head, destination.info.size);
    if (!doubt) return false;
    warn_of_doubt(console, path, "Zerova", *doubt);
    return true;
}

uint8_t read_destination_choice(Console& console) {
    for (;;) {
        const std::optional<uint8_t> key = read_character_key(console);
        if (!key) continue;
        const uint8_t choice = upper_case(*key);
        if (choice == kEnterKey || choice == 'O' || choice == 'A' || choice == 'U' || choice == 'Q' ||
            choice == kEscKey)
            return choice;
    }
}

uint8_t destination_choice(DestinationAnswer answer, Console& console) {
    switch (answer) {
        case DestinationAnswer::Overwrite: return 'O';
        case DestinationAnswer::Append: return 'A';
        case DestinationAnswer::Ask: break;
    }
    return read_destination_choice(console);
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
    if (warn_unless_zerova(request.destination, destination, console, files) && request.yes && !request.force) {
        refuse_unattended(console);
        return refused();
    }
    console.set_text_colour(kWhite);
    console.write("   (O)verwrite/(A)ppend/(Q)uit :");
    const uint8_t choice = destination_choice(request.destination_answer, console);
    console.set_text_colour(kLightBlue);
    if (choice == kEnterKey || choice == 'O') {
        write_line(console, "OverWrite");
        destination.empty_at_start = destination.info.is_regular;
        return std::move(destination);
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

// Where the file system can, the blocks are reserved; where it cannot, the free
// space is counted, with what the old users of an overwritten file give back.
IoStatus secure_space(Destination& destination, uint64_t bytes, FileSystem& files) {
    const int fd = destination.file.fd();
    destination.reserved = true;  // even a reservation that failed may have taken some blocks
    const IoStatus reserved = files.reserve(fd, destination.start, bytes);
    // Some file systems say EINVAL for a reservation they do not offer.
    if (!reserved.failed_with(EOPNOTSUPP) && !reserved.failed_with(EINVAL)) return reserved;
    destination.reserved = false;
    const IoResult<uint64_t> free = files.free_space(fd);
    if (!free.ok()) return {};  // nothing to tell by: the writes will say
    const uint64_t given_back = destination.empty_at_start ? destination.info.allocated : 0;
    if (free.value() + given_back < bytes) return io_status(ENOSPC);
    return {};
}

// Whether the name still leads to the file the run opened.
bool still_named(const Destination& destination, const std::string& path, FileSystem& files) {
    const IoResult<FileInfo> named = files.info(path);
    return named.ok() && named.value().same_file_as(destination.info);
}

// Cutting a file at its own size lets go of the blocks reserved past it.
void give_back_reserved_space(const Destination& destination, FileSystem& files) {
    if (!destination.reserved) return;
    const IoResult<FileInfo> info = files.info(destination.file.fd());
    if (!info.ok()) return;
    [[maybe_unused]] const IoStatus given_back = files.truncate(destination.file.fd(), info.value().size);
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
    if (!exists.value()) return create_destination(path, console, files);
    const IoResult<FileInfo> info = files.info(path);
    if (info.ok() && info.value().is_directory) {
        report_refusal(console, path, " is a directory");
        return refused();
    }
    // A link that leads nowhere: the file it names is created by the open, as a
    // new destination is, with nothing found and nothing to ask about.
    const bool link_to_nothing = info.failed_with(ENOENT);
    Staged<Destination> opened = open_existing(path, source, console, files);
    if (!opened.ok()) return opened;
    if (link_to_nothing && opened.value().info.size == 0) return opened;
    if (request.yes && request.destination_answer == DestinationAnswer::Ask) {
        // A script must say which; it never overwrites by default.
        report_refusal(console, path, " exists: give --overwrite or --append");
        return refused();
    }
    return choose_for_existing(std::move(opened).value(), request, console, files);
}

std::optional<Ending> begin_writing(Destination& destination, const std::string& path,
                                    std::optional<uint64_t> records_to_come, Console& console, FileSystem& files) {
    const int fd = destination.file.fd();
    if (const IoResult<FileInfo> info = files.info(fd); info.ok()) destination.info = info.value();
    if (!still_named(destination, path, files)) {
        // Records written now would go to a file nobody can find by that name.
        if (console.where_x() != 1) console.write(kLineBreak);
        report_refusal(console, path, " was removed or replaced while the run waited");
        return refused();
    }
    destination.written = true;
    const uint64_t bytes = records_to_come.value_or(0) * zerova::kRecordSize;
    const bool reserving = destination.info.is_regular && bytes > 0;
    if (reserving) {
        const IoStatus secured = secure_space(destination, bytes, files);
        if (!secured.ok()) return failed(kExitWriteFailed, "reserving", path, secured.error());
        if (escape_pressed(console)) return abandoned();
    }
    if (!destination.empty_at_start) return std::nullopt;
    const IoStatus emptied = files.truncate(fd, 0);
    if (!emptied.ok()) return failed(kExitWriteFailed, "emptying", path, emptied.error());
    // Emptying gave the reserved blocks back with the old ones: they are free now, take them again.
    if (destination.reserved) {
        [[maybe_unused]] const IoStatus again = files.reserve(fd, 0, bytes);
    }
    return std::nullopt;
}

std::optional<Ending> finish_writing(Destination& destination, const std::string& path, bool sync, bool failed_already,
                                     FileSystem& files) {
    give_back_reserved_space(destination, files);
    if (failed_already) return std::nullopt;  // the file closes with the run; the first failure is the one told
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

}  // namespace kestovan
