#include "driver/destination.h"

#include <cerrno>

#include "driver/checkpoints.h"
#include "records/user_records.h"

namespace kestovan {
namespace {

bool is_terminal(const std::string& path, const FileInfo& info, FileSystem& files) {
    if (!info.is_character_device) return false;
    const IoResult<bool> terminal = files.is_terminal(path);
    return terminal.ok() && terminal.value();
}

// Standard output or error, when that is a file or pipe the records would mix with.
bool is_transcript(const FileInfo& info, FileSystem& files) {
    if (info.is_character_device) return false;  // /dev/null takes both without harm
    for (int fd : {1, 2}) {
        const IoResult<FileInfo> stream = files.info(fd);
        if (stream.ok() && stream.value().same_file_as(info)) return true;
    }
    return false;
}

// Why records must not go to an existing destination, or nothing.
std::optional<std::string_view> refusal_for(const std::string& path, const FileInfo& source, FileSystem& files) {
    const IoResult<FileInfo> info = files.info(path);
    if (!info.ok()) return std::nullopt;  // a link to nowhere: the choice creates what it names
    // Overwriting would destroy the only copy of the users.
    if (info.value().same_file_as(source)) return " is the source file!";
    if (is_terminal(path, info.value(), files)) return " is a terminal!";
    return std::nullopt;
}

// A second run on the same file would mix its users with ours.
Staged<OpenFile> lock_existing(const std::string& path, Console& console, FileSystem& files) {
    const IoResult<FileInfo> info = files.info(path);
    if (!info.ok() || !info.value().is_regular) return OpenFile();
    IoResult<int> opened = files.open_for_reading(path);
    if (!opened.ok()) opened = files.open_for_writing(path);  // a file we may write but not read
    if (!opened.ok()) return OpenFile();  // the choice meets the same refusal and reports it
    OpenFile holder(files, opened.value());
    if (files.lock(holder.fd()).failed_with(EWOULDBLOCK)) {
        report_refusal(console, path, " is in use by another run");
        return refused();
    }
    return holder;
}

Staged<Destination> create_destination(const std::string& path, Console& console, FileSystem& files) {
    const IoResult<int> created = open_unless_interrupted(console, [&] { return files.create_new(path); });
    if (created.failed_with(EINTR)) return abandoned();
    if (!created.ok()) return failed(kExitWriteFailed, "creating", path, created.error());
    Destination destination;
    destination.file = OpenFile(files, created.value());
    [[maybe_unused]] const IoStatus locked = files.lock(created.value());  // nobody else can have it yet
    return destination;
}

Staged<Destination> open_existing(const std::string& path, bool append, Console& console, FileSystem& files) {
    const IoResult<int> opened = open_unless_interrupted(console, [&] { return files.open_for_writing(path); });
    if (opened.failed_with(EINTR)) return abandoned();
    if (!opened.ok()) return failed(kExitWriteFailed, "opening", path, opened.error());
    Destination destination;
    destination.file = OpenFile(files, opened.value());
    const IoResult<FileInfo> info = files.info(opened.value());
    if (!info.ok() || !info.value().is_regular) return destination;  // a device or pipe just takes what comes
    if (!append) {
        destination.empty_at_start = true;
        return destination;
    }
    // The existing records stay; new ones follow the last whole record.
    destination.start = info.value().size - info.value().size % zerova::kRecordSize;
    const IoStatus sought = files.seek(opened.value(), destination.start);
    if (!sought.ok()) return failed(kExitWriteFailed, "opening", path, sought.error());
    return destination;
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

Staged<Destination> choose_for_existing(const RunRequest& request, Console& console, FileSystem& files) {
    console.set_text_colour(kWhite);
    write_status_with_path(console, request.destination, " found");
    console.write("   (O)verwrite/(A)ppend/(Q)uit :");
    const uint8_t choice = destination_choice(request.destination_answer, console);
    console.set_text_colour(kLightBlue);
    if (choice == kEnterKey || choice == 'O') {
        write_line(console, "OverWrite");
        return open_existing(request.destination, false, console, files);
    }
    if (choice == 'A' || choice == 'U') {
        write_line(console, "Update");
        return open_existing(request.destination, true, console, files);
    }
    if (choice == 'Q') {
        write_line(console, "QUIT");
        console.set_text_colour(kWhite);
        report_abandoned(console);
    }
    return abandoned();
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
    if (const std::optional<std::string_view> refusal = refusal_for(path, source, files)) {
        report_refusal(console, path, *refusal);
        return refused();
    }
    Staged<OpenFile> lock = lock_existing(path, console, files);
    if (!lock.ok()) return std::move(lock).error();
    if (request.yes && request.destination_answer == DestinationAnswer::Ask) {
        // A script must say which; it never overwrites by default.
        report_refusal(console, path, " exists: give --overwrite or --append");
        return refused();
    }
    Staged<Destination> chosen = choose_for_existing(request, console, files);
    if (chosen.ok()) chosen.value().lock = std::move(lock).value();
    return chosen;
}

std::optional<Ending> begin_writing(const Destination& destination, const std::string& path, FileSystem& files) {
    if (!destination.empty_at_start) return std::nullopt;
    const IoStatus emptied = files.truncate(destination.file.fd(), 0);
    if (!emptied.ok()) return failed(kExitWriteFailed, "emptying", path, emptied.error());
    return std::nullopt;
}

}  // namespace kestovan
