#include "driver/run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "driver/checkpoints.h"
#include "driver/record_files.h"
#include "questionnaire/questionnaire.h"
#include "records/conversion.h"

namespace kestovan {
namespace {

constexpr int kReadFailed = 100;
constexpr int kWriteFailed = 101;
constexpr size_t kProgressColumn = 14;
constexpr size_t kProgressWidth = 30;

// A failure that ends the program: "Runtime error <number> at <action> <path>: <reason>."
struct Fatal {
    int runtime_error;
    std::string action;
    std::string path;
    int error;
};

struct RunState {
    bool aborted = false;
    uint32_t converted = 0;
    ConversionOptions options;
    std::optional<Fatal> fatal;
    std::string source_path;
    std::string destination_path;
    int source_fd = -1;
    int destination_fd = -1;
    uint64_t destination_start = 0;

    bool stopped() const { return aborted || fatal.has_value(); }
};

std::string shown_path(std::string path) {
    for (char& c : path) c = static_cast<char>(upper_case(static_cast<uint8_t>(c)));
    return path;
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

void open_source(RunState& run, Console& console, FileSystem& files) {
    const IoResult<int> opened = files.open_for_reading(run.source_path);
    if (opened.ok()) {
        const IoResult<FileInfo> info = files.info(opened.value);
        if (info.ok() && !info.value.is_directory) {
            run.source_fd = opened.value;
            return;
        }
        files.close(opened.value);
    }
    write_status_with_path(console, run.source_path, " not found!");
    run.aborted = true;
}

bool destination_is_source(const RunState& run, FileSystem& files) {
    const IoResult<FileInfo> source = files.info(run.source_fd);
    const std::optional<FileInfo> destination = files.info(run.destination_path);
    return source.ok() && destination && source.value.device == destination->device &&
           source.value.inode == destination->inode;
}

void create_destination(RunState& run, FileSystem& files) {
    const IoResult<int> created = files.create_empty(run.destination_path);
    if (!created.ok()) {
        run.fatal = Fatal{kWriteFailed, "creating", run.destination_path, created.error};
        return;
    }
    run.destination_fd = created.value;
}

// The existing records stay; new ones follow the last whole record.
void open_destination_for_appending(RunState& run, FileSystem& files) {
    const IoResult<int> opened = files.open_for_writing(run.destination_path);
    if (!opened.ok()) {
        run.fatal = Fatal{kWriteFailed, "opening", run.destination_path, opened.error};
        return;
    }
    run.destination_fd = opened.value;
    const IoResult<FileInfo> info = files.info(opened.value);
    if (!info.ok() || !info.value.is_regular) return;  // a device or pipe just takes what comes
    run.destination_start = info.value.size - info.value.size % zerova::kRecordSize;
    if (const int error = files.seek(opened.value, run.destination_start))
        run.fatal = Fatal{kWriteFailed, "opening", run.destination_path, error};
}

std::optional<uint8_t> read_destination_choice(Console& console) {
    for (;;) {
        const std::optional<uint8_t> key = read_character_key(console);
        if (!key) continue;
        const uint8_t choice = upper_case(*key);
        if (choice == kEnterKey || choice == 'O' || choice == 'A' || choice == 'U' || choice == 'Q' ||
            choice == kEscKey)
            return choice;
    }
}

void choose_for_existing_destination(RunState& run, Console& console, FileSystem& files) {
    console.set_text_colour(kWhite);
    write_status_with_path(console, run.destination_path, " found");
    console.write("   (O)verwrite/(A)ppend/(Q)uit :");
    const std::optional<uint8_t> choice = read_destination_choice(console);
    console.set_text_colour(kLightBlue);
    if (choice == kEnterKey || choice == 'O') {
        write_line(console, "OverWrite");
        create_destination(run, files);
    } else if (choice == 'A' || choice == 'U') {
        write_line(console, "Update");
        open_destination_for_appending(run, files);
    } else if (choice == 'Q') {
        run.aborted = true;
        write_line(console, "QUIT");
        console.set_text_colour(kWhite);
        write_line(console, "\xFE aborted");
    } else {
        run.aborted = true;
    }
}

void settle_destination(RunState& run, Console& console, FileSystem& files) {
    if (!files.entry_exists(run.destination_path)) {
        create_destination(run, files);
        return;
    }
    if (destination_is_source(run, files)) {
        // Overwriting would destroy the only copy of the users.
        write_status_with_path(console, run.destination_path, " is the source file!");
        run.aborted = true;
        return;
    }
    choose_for_existing_destination(run, console, files);
}

void ask_questions(RunState& run, Console& console) {
    if (ask_conversion_options(console, run.options)) return;
    run.aborted = true;
    console.write(kLineBreak);
    console.set_text_colour(kWhite);
    write_line(console, "\xFE aborted");
}

// The handle and blanks to the full width, so each name overwrites the one before.
// On a narrow screen the name is cut at the last column rather than wrapped:
// wrapping would scroll the screen once for every record.
void show_progress(Console& console, std::span<const uint8_t, zerova::kRecordSize> record) {
    const int room = console.screen_columns() - static_cast<int>(kProgressColumn);
    if (room <= 0) return;
    std::array<char, kProgressWidth> line;
    line.fill(' ');
    const size_t length = record[zerova::kHandle.offset];
    std::memcpy(line.data(), record.data() + zerova::kHandle.offset + 1, length);
    console.goto_xy(kProgressColumn, console.where_y());
    console.set_text_colour(kLightBlue);
    console.write_glyphs({line.data(), std::min(line.size(), static_cast<size_t>(room))});
}

Fatal write_failure(const RunState& run, const DestinationRecords& destination, int error) {
    return Fatal{kWriteFailed, "writing record " + std::to_string(destination.records_in_file() + 1) + " of",
                 run.destination_path, error};
}

void convert_records(RunState& run, Console& console, FileSystem& files) {
    console.set_text_colour(kWhite);
    console.write("\xFE converting ");
    console.hide_cursor();
    SourceRecords source(files, run.source_fd);
    DestinationRecords destination(files, run.destination_fd, run.destination_start);
    const RecordConverter converter(run.options);
    std::span<const uint8_t, pcb::kRecordSize> record(static_cast<const uint8_t*>(nullptr), pcb::kRecordSize);
    for (;;) {
        const SourceRecords::Next next = source.next(record);
        if (next == SourceRecords::Next::End) break;
        if (next == SourceRecords::Next::Interrupted) {
            check_keyboard(console, run.aborted);
            if (run.aborted) break;
            continue;
        }
        if (next == SourceRecords::Next::Failed) {
            run.fatal = Fatal{kReadFailed, "reading record " + std::to_string(run.converted + 1) + " of",
                              run.source_path, source.error()};
            break;
        }
        const std::span<uint8_t, zerova::kRecordSize> converted = destination.slot();
        converter.convert(record, converted);
        show_progress(console, converted);
        if (const int error = destination.commit()) {
            run.fatal = write_failure(run, destination, error);
            return;
        }
        ++run.converted;
        check_keyboard(console, run.aborted);
        if (run.aborted) break;
    }
    // What was counted must be in the file before the summary says so.
    if (const int error = destination.flush())
        run.fatal = write_failure(run, destination, error);
}

void close_files(RunState& run, FileSystem& files) {
    if (run.destination_fd >= 0) {
        const int error = files.close(run.destination_fd);
        run.destination_fd = -1;
        if (error != 0 && !run.fatal)
            run.fatal = Fatal{kWriteFailed, "closing", run.destination_path, error};
    }
    if (run.source_fd >= 0) files.close(run.source_fd);
    run.source_fd = -1;
}

int report_fatal(const Fatal& fatal, Console& console) {
    if (console.where_x() != 1) console.write(kLineBreak);
    console.set_text_colour(kWhite);
    console.write("Runtime error " + std::to_string(fatal.runtime_error) + " at " + fatal.action + " ");
    console.write_host_text(shown_path(fatal.path));
    console.write(": ");
    console.write_host_text(std::strerror(fatal.error));
    write_line(console, ".");
    return fatal.runtime_error;
}

int end_of_run(RunState& run, Console& console, FileSystem& files) {
    close_files(run, files);
    if (run.fatal) return report_fatal(*run.fatal, console);
    console.set_text_colour(kWhite);
    if (run.converted > 0) {
        console.write(kLineBreak);
        write_line(console, "\xFE done. converted " + std::to_string(run.converted) + " users.");
    }
    console.restore_cursor();
    const int signal_number = console.interrupting_signal();
    return signal_number != 0 ? 128 + signal_number : 0;
}

}  // namespace

int run_converter(std::span<const std::string> arguments, Console& console, FileSystem& files) {
    RunState run;
    show_banner(console);
    if (arguments.size() < 2) {
        show_usage(console);
        run.aborted = true;
        return end_of_run(run, console, files);
    }
    run.source_path = arguments[0];
    run.destination_path = arguments[1];
    open_source(run, console, files);
    if (!run.stopped()) settle_destination(run, console, files);
    if (!run.stopped()) ask_questions(run, console);
    if (!run.stopped()) confirm_start(console, run.aborted);
    if (!run.stopped()) convert_records(run, console, files);
    return end_of_run(run, console, files);
}

}  // namespace kestovan
