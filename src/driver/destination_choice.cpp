#include "driver/destination_choice.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "driver/checkpoints.h"
#include "files/replacement.h"
#include "records/record_check.h"
#include "records/user_records.h"
#include "text/counted.h"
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

Staged<OpenedDestination> create_destination(const FileName& name, const FileInfo& source, Console& console,
                                             FileSystem& files) {
    const IoResult<int> created = open_unless_interrupted(console, [&] { return files.create_new(name.typed()); });
    if (created.failed_with(EINTR)) return abandoned_by_signal(console);
    if (created.failed_with(EISDIR)) return name.refuse(console, " is a directory");  // a name ending in a slash
    if (!created.ok()) return name.failed(kExitWriteFailed, "creating", created.error());
    OpenedDestination opened{name, OpenFile(files, created.value()), {}, source, true};
    if (const IoResult<FileInfo> info = files.info(created.value()); info.ok()) opened.info = info.value();
    [[maybe_unused]] const IoStatus locked = files.lock(created.value());  // nobody else can have it yet
    return opened;
}

// What a dry run does not open it judges by its name alone, as the run would
// find it: a FIFO, which would keep it waiting for a writer, and a file its
// user may write but not read.
Staged<OpenedDestination> judged_by_name(const FileName& name, const FileInfo& source, Console& console,
                                         FileSystem& files) {
    const IoResult<FileInfo> info = files.info(name.typed());
    if (!info.ok()) return name.failed(kExitWriteFailed, "opening", info.error());
    if (const std::optional<std::string_view> refusal = refusal_for(-1, info.value(), source, files))
        return name.refuse(console, *refusal);
    return OpenedDestination{name, OpenFile(), info.value(), source, false};
}

// The one open of an existing destination, checked and locked through its descriptor.
Staged<OpenedDestination> open_existing(const FileName& name, const FileInfo& source, bool dry_run, Console& console,
                                        FileSystem& files) {
    const IoResult<int> opened = open_unless_interrupted(console, [&] {
        return dry_run ? files.open_for_reading(name.typed()) : files.open_for_writing(name.typed());
    });
    if (opened.failed_with(EINTR)) return abandoned_by_signal(console);
    if (opened.failed_with(EISDIR)) return name.refuse(console, " is a directory");
    if (opened.failed_with(EACCES) && dry_run) return judged_by_name(name, source, console, files);
    if (!opened.ok()) return name.failed(kExitWriteFailed, "opening", opened.error());
    OpenedDestination destination{name, OpenFile(files, opened.value()), {}, source, false};
    const IoResult<FileInfo> info = files.info(opened.value());
    if (!info.ok()) return name.failed(kExitWriteFailed, "opening", info.error());
    destination.info = info.value();
    if (const std::optional<std::string_view> refusal = refusal_for(opened.value(), destination.info, source, files))
        return name.refuse(console, *refusal);
    // A second run on the same file would mix its users with ours; a lock the
    // system cannot take at all (ENOLCK) is no other run's.
    if (destination.info.is_regular && files.lock(opened.value()).failed_with(EWOULDBLOCK))
        return name.refuse(console, " is in use by another run");
    return destination;
}

// What the destination looks like, judged by its first records, and why it is in doubt.
enum class Looks { Zerova, Doubtful, PcBoard };
struct Judgement {
    Looks looks = Looks::Zerova;
    std::string doubt;
};

// The first records of a regular file, or nothing where it cannot be read.
std::optional<std::vector<uint8_t>> head_of(const OpenedDestination& destination, FileSystem& files) {
    std::vector<uint8_t> head(
        static_cast<size_t>(std::min<uint64_t>(destination.info.size, kRecordsLookedAt * zerova::kRecordSize)));
    const IoResult<size_t> read = files.read_at(destination.file.fd(), 0, head);
    if (!read.ok()) return std::nullopt;
    head.resize(read.value());
    return head;
}

// Writing over or after something that is no Zerova users file (the PCBoard file
// itself, a copy of it, a text) would destroy it. A PCBoard users file is not
// taken for a doubtful one unless `force`: the run is refused.
Judgement judge_destination(const OpenedDestination& destination, bool force, FileSystem& files) {
    // A disk or partition named by mistake: its file system would be written over
    // from its first byte, and its head (mostly zeros) can pass for Zerova records.
    if (destination.info.is_block_device) return {Looks::Doubtful, "a block device"};
    if (!destination.info.is_regular) return {};
    const std::optional<std::vector<uint8_t>> head = head_of(destination, files);
    if (!head) return {};  // a file we may write but not read: nothing to judge by
    std::optional<std::string> doubt = zerova_file_doubt(*head, destination.info.size);
    if (!doubt) return {};
    // The two paths swapped: the PCBoard users file would be written over.
    if (!force && !pcboard_file_doubt(*head, destination.info.size)) return {Looks::PcBoard, {}};
    return {Looks::Doubtful, std::move(*doubt)};
}

// "12 users", and the bytes past the last whole one, which neither an Overwrite
// nor an Append keeps.
std::string users_held(uint64_t size) {
    const uint64_t rest = size % zerova::kRecordSize;
    const std::string users = counted(size / zerova::kRecordSize, "user", "users");
    if (rest == 0) return users;
    return users + " and " + std::to_string(rest) + " more " + (rest == 1 ? "byte" : "bytes");
}

// "■ USERS.DAT found: 12 users"; a file in doubt is only found, and its doubt said.
void tell_found(const OpenedDestination& destination, const Judgement& judged, Console& console) {
    console.set_text_colour(kWhite);
    if (judged.looks == Looks::Zerova && destination.info.is_regular) {
        destination.name.write_status(console, " found: " + users_held(destination.info.size));
    } else {
        destination.name.write_status(console, " found");
    }
    if (judged.looks == Looks::Doubtful) destination.name.warn_of_doubt(console, "Zerova", judged.doubt);
}

bool answers_the_prompt(uint8_t choice, bool doubtful) {
    return (choice == kEnterKey && !doubtful) || choice == 'O' || choice == 'A' || choice == 'U' || choice == 'Q' ||
           choice == kEscKey;
}

constexpr std::string_view kChoicePrompt = "   (O)verwrite/(A)ppend/(Q)uit :";

// On a doubtful destination Enter is no answer: overwriting must be asked for,
// which the first Enter is told.
uint8_t read_destination_choice(Console& console, bool doubtful) {
    bool hinted = false;
    for (;;) {
        const std::optional<uint8_t> key = read_character_key(console);
        if (!key) continue;
        const uint8_t choice = upper_case(*key);
        if (answers_the_prompt(choice, doubtful)) return choice;
        if (choice != kEnterKey || hinted) continue;
        hinted = true;
        console.write(kLineBreak);
        console.write_fitted_line(
            status_line("Enter does not answer for a file that does not look like a Zerova "
                        "users file: press O to overwrite it, A to append, Q to quit"));
        console.write(kChoicePrompt);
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

// The prompt's answer: the way of writing, or the run called off.
Staged<Way> ask_the_way(const RunRequest& request, bool doubtful, Console& console) {
    console.set_text_colour(kWhite);
    console.write(kChoicePrompt);
    const uint8_t choice = destination_choice(request.destination_answer, doubtful, console);
    console.set_text_colour(kLightBlue);
    if (choice == kEnterKey || choice == 'O') {
        write_line(console, "OverWrite");
        return Way::Replace;
    }
    if (choice == 'A' || choice == 'U') {
        write_line(console, "Update");
        return Way::Append;
    }
    if (choice == 'Q') {
        write_line(console, "QUIT");
        console.set_text_colour(kWhite);
        report_abandoned(console);
    }
    return abandoned();
}

Staged<Destination> choose_for_existing(OpenedDestination&& destination, const RunRequest& request, Console& console,
                                        FileSystem& files) {
    const Judgement judged = judge_destination(destination, request.force, files);
    tell_found(destination, judged, console);
    if (judged.looks == Looks::PcBoard)
        return destination.name.refuse(console, " looks like a PCBoard users file: are the two paths swapped?");
    if (judged.looks != Looks::Zerova && request.yes && !request.force) return refuse_unattended(console);
    const Staged<Way> way = ask_the_way(request, judged.looks != Looks::Zerova, console);
    if (!way.ok()) return way.error();
    return Destination::settle(std::move(destination), way.value(), request.dry_run, console, files);
}

// A dry run creates nothing: a destination that does not exist stays a name,
// refused or failing where the run's create would be (a name ending in a slash,
// a folder that is not there or is no folder).
Staged<OpenedDestination> to_be_created(const FileName& name, const FileInfo& source, Console& console,
                                        FileSystem& files) {
    if (name.typed().ends_with('/')) return name.refuse(console, " is a directory");
    const IoResult<FileInfo> folder = files.info(folder_of(name.typed()));
    if (!folder.ok()) return name.failed(kExitWriteFailed, "creating", folder.error());
    if (!folder.value().is_directory) return name.failed(kExitWriteFailed, "creating", ENOTDIR);
    return OpenedDestination{name, OpenFile(), {}, source, true};
}

Staged<OpenedDestination> open_destination(const FileName& name, const FileInfo& source, bool dry_run, Console& console,
                                           FileSystem& files) {
    const IoResult<bool> exists = files.entry_exists(name.typed());
    if (!exists.ok()) return name.failed(kExitWriteFailed, "opening", exists.error());
    if (!exists.value() && dry_run) return to_be_created(name, source, console, files);
    if (!exists.value()) return create_destination(name, source, console, files);
    const IoResult<FileInfo> info = files.info(name.typed());
    if (info.ok() && info.value().is_directory) return name.refuse(console, " is a directory");
    // A link that leads nowhere: the run would create the file it names.
    if (dry_run && info.failed_with(ENOENT)) return OpenedDestination{name, OpenFile(), {}, source, true};
    if (dry_run && info.ok() && info.value().is_fifo) return judged_by_name(name, source, console, files);
    return open_existing(name, source, dry_run, console, files);
}

}  // namespace

std::optional<FileName> name_of_transcript(const RunRequest& request, FileSystem& files) {
    for (const std::string* path : {&request.source, &request.destination}) {
        const IoResult<FileInfo> info = files.info(*path);
        if (info.ok() && is_transcript(info.value(), files)) return FileName(*path);
    }
    return std::nullopt;
}

Staged<Destination> settle_destination(const RunRequest& request, const FileInfo& source, Console& console,
                                       FileSystem& files) {
    const FileName name(request.destination);
    Staged<OpenedDestination> opened = open_destination(name, source, request.dry_run, console, files);
    if (!opened.ok()) return std::move(opened).error();
    OpenedDestination& destination = opened.value();
    // Nothing to lose: an empty file (a link that led nowhere, a run called off
    // before its first user) is filled as a new destination is, without a question.
    if (destination.created || (destination.info.is_regular && destination.info.size == 0))
        return Destination::settle(std::move(destination), Way::Replace, request.dry_run, console, files);
    // A script must say which; it never overwrites by default.
    if (request.yes && request.destination_answer == DestinationAnswer::Ask)
        return name.refuse(console, " exists: give --overwrite or --append");
    return choose_for_existing(std::move(destination), request, console, files);
}

}  // namespace kestovan
