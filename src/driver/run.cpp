#include "driver/run.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "console/cp437.h"
#include "driver/checkpoints.h"
#include "driver/command_line.h"
#include "driver/open_file.h"
#include "driver/record_files.h"
#include "questionnaire/questionnaire.h"
#include "records/conversion.h"
#include "records/record_check.h"

namespace kestovan {
namespace {

constexpr size_t kProgressColumn = 14;
constexpr size_t kProgressWidth = 30;
constexpr size_t kRecordsLookedAt = 64;

// A failure that ends the program: "Runtime error <number> at <action> <path>: <reason>."
struct Fatal {
    int runtime_error;
    std::string action;
    std::string path;
    int error;
};

// How a stage ended the run early: the exit status, and the failure to report.
struct Ending {
    int status = kExitAbandoned;
    std::optional<Fatal> fatal;
};

Ending abandoned() { return {kExitAbandoned, std::nullopt}; }
Ending refused() { return {kExitRefused, std::nullopt}; }
Ending failed(int runtime_error, std::string action, const std::string& path, int error) {
    return {runtime_error, Fatal{runtime_error, std::move(action), path, error}};
}

// What a stage produces, or how it ended the run.
template <class T>
using Staged = std::variant<T, Ending>;

struct Source {
    OpenFile file;
    FileInfo info;
};

struct Destination {
    OpenFile file;
    OpenFile lock;                // an existing file's lock, held from the choice to the end
    uint64_t start = 0;           // where the first record goes
    bool empty_at_start = false;  // overwritten: emptied when the conversion starts, not before
};

// The run state, owned by the entry function; each stage fills in what it produced.
struct RunState {
    std::optional<Ending> ending;  // set: the run was called off or failed
    uint64_t converted = 0;
    Source source;
    Destination destination;
    ConversionOptions options;

    bool aborted() const { return ending.has_value(); }

    template <class T>
    void keep(Staged<T>&& staged, T& into) {
        if (Ending* end = std::get_if<Ending>(&staged)) {
            ending = std::move(*end);
        } else {
            into = std::move(std::get<T>(staged));
        }
    }
};

std::string shown_path(std::string path) {
    for (char& c : path) c = static_cast<char>(upper_case(static_cast<uint8_t>(c)));
    return path;
}

// "■ PATH<tail>", a status line that reports why the run cannot go on.
void report_refusal(Console& console, const std::string& path, std::string_view tail) {
    console.set_text_colour(kWhite);
    console.write_failure_line("\u25A0 " + shown_path(path) + std::string(tail));
}

void write_status_with_path(Console& console, std::string_view path, std::string_view tail) {
    console.write("\xFE ");
    console.write_host_text(shown_path(std::string(path)));
    write_line(console, tail);
}

void show_banner(Console& console) {
    console.set_background(kBlack);
    console.set_text_colour(kWhite);
    console.clear_screen();
    write_line(console, "PCBoard(tm) to zERoVA Userbase Converter v1.0 by tOrMELLA/vARNEs");
    write_line(console, std::string(75, '\xC4'));
}

void show_usage(Console& console) {
    console.write("\xFE Usage: ");
    write_line(console, "  KESTOVAN Sourcefile Destinationfile ");
    write_line(console, "  KESTOVNA PCB_USERS_File Zerova_USERS.DAT ");
    write_line(console, "");
    write_line(console, " i.e.  KESTOVAN \\PCB\\MAIN\\USERS \\ZEROVA\\DATA\\USERS.DAT");
}

void show_help(Console& console) {
    show_usage(console);
    write_line(console, "");
    std::string_view summary = option_summary();
    while (!summary.empty()) {
        const size_t end = summary.find('\n');
        console.write_host_text(summary.substr(0, end));
        console.write(kLineBreak);
        summary.remove_prefix(end == std::string_view::npos ? summary.size() : end + 1);
    }
}

// A signal that ends the run (Ctrl-C while a FIFO waits for its writer) ends
// the wait; any other one (a resize) lets it go on.
template <class Open>
IoResult<int> open_unless_interrupted(Console& console, Open open) {
    console.present();  // the person sees what the run waits for
    for (;;) {
        IoResult<int> opened = open();
        if (opened.error != EINTR || console.interrupting_signal() != 0) return opened;
    }
}

Staged<Source> open_source(const std::string& path, Console& console, FileSystem& files) {
    const IoResult<int> opened = open_unless_interrupted(console, [&] { return files.open_for_reading(path); });
    if (opened.error == ENOENT || opened.error == ENOTDIR) {
        report_refusal(console, path, " not found!");
        return refused();
    }
    if (opened.error == EINTR) return abandoned();
    if (!opened.ok()) return failed(kExitReadFailed, "opening", path, opened.error);
    Source source{OpenFile(files, opened.value), {}};
    const IoResult<FileInfo> info = files.info(opened.value);
    if (!info.ok()) return failed(kExitReadFailed, "opening", path, info.error);
    if (info.value.is_directory) return failed(kExitReadFailed, "opening", path, EISDIR);
    source.info = info.value;
    return source;
}

// Swapped arguments or a file that is no users file at all would "convert" into
// garbage users: say so before the first question. The operator still decides at
// the start. Only a file can be looked at without taking records from the run.
// Returns whether it warned.
bool warn_unless_pcboard(const std::string& path, const Source& source, Console& console, FileSystem& files) {
    if (!source.info.is_regular) return false;
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(source.info.size, kRecordsLookedAt * pcb::kRecordSize)));
    const IoResult<size_t> read = files.read_at(source.file.fd(), 0, head);
    if (!read.ok()) return false;  // the record loop meets the same failure and reports it
    head.resize(read.value);
    const std::optional<std::string> doubt = pcboard_file_doubt(head, source.info.size);
    if (!doubt) return false;
    console.set_text_colour(kWhite);
    console.write_warning_line("\u25A0 " + shown_path(path) + " does not look like a PCBoard users file (" +
                               cp437_glyphs_to_utf8(*doubt) + ")");
    return true;
}

// Records and typed answers from one pipe or file would take each other's bytes.
bool is_where_keys_come_from(const FileInfo& source, FileSystem& files) {
    const IoResult<FileInfo> keys = files.info(0);
    return keys.ok() && keys.value.same_file_as(source);
}

bool is_terminal(const std::string& path, const FileInfo& info, FileSystem& files) {
    if (!info.is_character_device) return false;
    const IoResult<bool> terminal = files.is_terminal(path);
    return terminal.ok() && terminal.value;
}

// Standard output or error, when that is a file or pipe the records would mix with.
bool is_transcript(const FileInfo& info, FileSystem& files) {
    if (info.is_character_device) return false;  // /dev/null takes both without harm
    for (int fd : {1, 2}) {
        const IoResult<FileInfo> stream = files.info(fd);
        if (stream.ok() && stream.value.same_file_as(info)) return true;
    }
    return false;
}

// The file standard output or error goes to, named as source or destination,
// would take the dialogue's text into a users file: found before a word is written.
std::optional<std::string> path_of_transcript(const RunRequest& request, FileSystem& files) {
    for (const std::string* path : {&request.source, &request.destination}) {
        const IoResult<FileInfo> info = files.info(*path);
        if (info.ok() && is_transcript(info.value, files)) return *path;
    }
    return std::nullopt;
}

// Why records must not go to an existing destination, or nothing.
std::optional<std::string_view> refusal_for(const std::string& path, const FileInfo& source, FileSystem& files) {
    const IoResult<FileInfo> info = files.info(path);
    if (!info.ok()) return std::nullopt;  // a link to nowhere: the choice creates what it names
    // Overwriting would destroy the only copy of the users.
    if (info.value.same_file_as(source)) return " is the source file!";
    if (is_terminal(path, info.value, files)) return " is a terminal!";
    return std::nullopt;
}

// A second run on the same file would mix its users with ours.
Staged<OpenFile> lock_existing(const std::string& path, Console& console, FileSystem& files) {
    const IoResult<FileInfo> info = files.info(path);
    if (!info.ok() || !info.value.is_regular) return OpenFile();
    IoResult<int> opened = files.open_for_reading(path);
    if (!opened.ok()) opened = files.open_for_writing(path);  // a file we may write but not read
    if (!opened.ok()) return OpenFile();  // the choice meets the same refusal and reports it
    OpenFile holder(files, opened.value);
    if (files.lock(holder.fd()).error == EWOULDBLOCK) {
        report_refusal(console, path, " is in use by another run");
        return refused();
    }
    return holder;
}

Staged<Destination> create_destination(const std::string& path, Console& console, FileSystem& files) {
    const IoResult<int> created = open_unless_interrupted(console, [&] { return files.create_new(path); });
    if (created.error == EINTR) return abandoned();
    if (!created.ok()) return failed(kExitWriteFailed, "creating", path, created.error);
    Destination destination;
    destination.file = OpenFile(files, created.value);
    [[maybe_unused]] const IoStatus locked = files.lock(created.value);  // nobody else can have it yet
    return destination;
}

Staged<Destination> open_existing(const std::string& path, bool append, Console& console, FileSystem& files) {
    const IoResult<int> opened = open_unless_interrupted(console, [&] { return files.open_for_writing(path); });
    if (opened.error == EINTR) return abandoned();
    if (!opened.ok()) return failed(kExitWriteFailed, "opening", path, opened.error);
    Destination destination;
    destination.file = OpenFile(files, opened.value);
    const IoResult<FileInfo> info = files.info(opened.value);
    if (!info.ok() || !info.value.is_regular) return destination;  // a device or pipe just takes what comes
    if (!append) {
        destination.empty_at_start = true;
        return destination;
    }
    // The existing records stay; new ones follow the last whole record.
    destination.start = info.value.size - info.value.size % zerova::kRecordSize;
    const IoStatus sought = files.seek(opened.value, destination.start);
    if (!sought.ok()) return failed(kExitWriteFailed, "opening", path, sought.error);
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

Staged<Destination> settle_destination(const RunRequest& request, const FileInfo& source, Console& console,
                                       FileSystem& files) {
    const std::string& path = request.destination;
    const IoResult<bool> exists = files.entry_exists(path);
    if (!exists.ok()) return failed(kExitWriteFailed, "opening", path, exists.error);
    if (!exists.value) return create_destination(path, console, files);
    if (const std::optional<std::string_view> refusal = refusal_for(path, source, files)) {
        report_refusal(console, path, *refusal);
        return refused();
    }
    Staged<OpenFile> lock = lock_existing(path, console, files);
    if (Ending* end = std::get_if<Ending>(&lock)) return std::move(*end);
    if (request.yes && request.destination_answer == DestinationAnswer::Ask) {
        // A script must say which; it never overwrites by default.
        report_refusal(console, path, " exists: give --overwrite or --append");
        return refused();
    }
    Staged<Destination> chosen = choose_for_existing(request, console, files);
    if (Destination* destination = std::get_if<Destination>(&chosen))
        destination->lock = std::move(std::get<OpenFile>(lock));
    return chosen;
}

Staged<ConversionOptions> ask_questions(const PresetAnswers& answers, Console& console) {
    ConversionOptions options;
    if (ask_conversion_options(console, options, answers)) return options;
    console.write(kLineBreak);
    console.set_text_colour(kWhite);
    report_abandoned(console);
    return abandoned();
}

// The handle and blanks to the full width, so each name overwrites the one before.
// On a narrow screen the name is cut at the last column rather than wrapped:
// wrapping would scroll the screen once for every record.
void show_progress(Console& console, std::string_view handle) {
    const int room = console.screen_columns() - static_cast<int>(kProgressColumn);
    if (room <= 0) return;
    std::array<char, kProgressWidth> line;
    line.fill(' ');
    handle.copy(line.data(), std::min(handle.size(), line.size()));
    console.goto_xy(kProgressColumn, console.where_y());
    console.set_text_colour(kLightBlue);
    console.write_glyphs({line.data(), std::min(line.size(), static_cast<size_t>(room))});
}

Ending write_failure(const std::string& path, const DestinationRecords& records, int error) {
    return failed(kExitWriteFailed, "writing record " + std::to_string(records.records_in_file() + 1) + " of", path,
                  error);
}

// The old contents of an overwritten file go only now that the conversion starts.
std::optional<Ending> begin_writing(const Destination& destination, const std::string& path, FileSystem& files) {
    if (!destination.empty_at_start) return std::nullopt;
    const IoStatus emptied = files.truncate(destination.file.fd(), 0);
    if (!emptied.ok()) return failed(kExitWriteFailed, "emptying", path, emptied.error);
    return std::nullopt;
}

struct LoopEnd {
    uint64_t converted = 0;
    std::optional<Ending> ending;  // nothing: every record of the source was converted
};

LoopEnd convert_records(const RunState& run, const RunRequest& request, Console& console, FileSystem& files) {
    console.set_text_colour(kWhite);
    console.write("\xFE converting ");
    console.hide_cursor();
    LoopEnd loop;
    if ((loop.ending = begin_writing(run.destination, request.destination, files))) return loop;
    SourceRecords source(files, run.source.file.fd());
    DestinationRecords destination(files, run.destination.file.fd(), run.destination.start);
    const RecordConverter converter(run.options);
    std::span<const uint8_t, pcb::kRecordSize> record(static_cast<const uint8_t*>(nullptr), pcb::kRecordSize);
    const bool source_may_keep_us_waiting = !run.source.info.is_regular;
    for (;;) {
        // The person sees the last name shown while a pipe or FIFO keeps the run waiting.
        if (source_may_keep_us_waiting && !source.record_waiting()) console.present();
        const SourceRecords::Next next = source.next(record);
        if (next == SourceRecords::Next::End) break;
        if (next == SourceRecords::Next::Interrupted) {
            if (escape_pressed(console)) {
                loop.ending = abandoned();
                break;
            }
            continue;
        }
        if (next == SourceRecords::Next::Failed) {
            loop.ending = failed(kExitReadFailed, "reading record " + std::to_string(loop.converted + 1) + " of",
                                 request.source, source.error());
            break;
        }
        const std::span<uint8_t, zerova::kRecordSize> converted = destination.slot();
        converter.convert(record, converted);
        show_progress(console, handle_of(converted));
        if (const IoStatus committed = destination.commit(); !committed.ok()) {
            loop.ending = write_failure(request.destination, destination, committed.error);
            loop.converted = destination.records_in_file();
            return loop;
        }
        ++loop.converted;
        if (escape_pressed(console)) {
            loop.ending = abandoned();
            break;
        }
    }
    // What was counted must be in the file before the summary says so.
    if (const IoStatus flushed = destination.flush(); !flushed.ok())
        loop.ending = write_failure(request.destination, destination, flushed.error);
    return loop;
}

int report_fatal(const Fatal& fatal, Console& console) {
    if (console.where_x() != 1) console.write(kLineBreak);
    console.set_text_colour(kWhite);
    // The path as typed: upper-cased it could name another file.
    console.write_failure_line("Runtime error " + std::to_string(fatal.runtime_error) + " at " + fatal.action + " " +
                               fatal.path + ": " + std::strerror(fatal.error) + ".");
    return fatal.runtime_error;
}

int end_of_run(RunState& run, const std::string& destination_path, Console& console) {
    std::optional<Fatal> fatal = run.ending ? run.ending->fatal : std::nullopt;
    const IoStatus closed = run.destination.file.close();
    if (!closed.ok() && !fatal) fatal = Fatal{kExitWriteFailed, "closing", destination_path, closed.error};
    run.destination.lock = OpenFile();
    run.source.file = OpenFile();
    if (fatal) return report_fatal(*fatal, console);
    console.set_text_colour(kWhite);
    if (run.converted > 0) {
        console.write(kLineBreak);
        write_line(console, "\xFE done. converted " + std::to_string(run.converted) + " users.");
    }
    console.restore_cursor();
    if (const int signal_number = console.interrupting_signal(); signal_number != 0) return 128 + signal_number;
    return run.ending ? run.ending->status : kExitConverted;
}

// --help, --version, a usage error: answered without opening anything.
int answer_without_running(const CommandLine& command, Console& console) {
    switch (command.kind) {
        case CommandLine::Kind::Version:
            console.write_host_text(kVersionLine);
            console.write(kLineBreak);
            return kExitConverted;
        case CommandLine::Kind::Help:
            show_banner(console);
            show_help(console);
            return kExitConverted;
        case CommandLine::Kind::TooFewArguments:
            show_banner(console);
            show_usage(console);
            return kExitRefused;
        case CommandLine::Kind::Invalid:
        case CommandLine::Kind::Run: break;
    }
    show_banner(console);
    console.write_failure_line("\u25A0 " + command.problem);
    return kExitRefused;
}

}  // namespace

int run_converter(std::span<const std::string> arguments, Console& console, FileSystem& files) {
    const CommandLine command = parse_command_line(arguments);
    if (command.kind != CommandLine::Kind::Run) return answer_without_running(command, console);
    const RunRequest& request = command.request;
    if (const std::optional<std::string> transcript = path_of_transcript(request, files)) {
        report_refusal(console, *transcript, " is where the transcript goes!");
        return kExitRefused;
    }
    show_banner(console);
    RunState run;
    run.keep(open_source(request.source, console, files), run.source);
    if (!run.aborted() && !request.yes && is_where_keys_come_from(run.source.info, files)) {
        report_refusal(console, request.source, " is where the keys come from: give --yes");
        run.ending = refused();
    }
    if (!run.aborted() && warn_unless_pcboard(request.source, run.source, console, files) && request.yes) {
        // Nobody is there to read the warning: swapped arguments would overwrite the PCBoard file.
        console.write_failure_line("\u25A0 not converted: without --yes the start key decides");
        run.ending = refused();
    }
    if (!run.aborted()) run.keep(settle_destination(request, run.source.info, console, files), run.destination);
    if (!run.aborted()) run.keep(ask_questions(request.answers, console), run.options);
    if (!run.aborted() && !confirm_start(console, request.yes)) run.ending = abandoned();
    if (!run.aborted()) {
        LoopEnd loop = convert_records(run, request, console, files);
        run.converted = loop.converted;
        run.ending = std::move(loop.ending);
    }
    return end_of_run(run, request.destination, console);
}

}  // namespace kestovan
