#include "driver/record_loop.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string_view>

#include "driver/checkpoints.h"
#include "driver/progress_count.h"
#include "files/record_files.h"
#include "text/cp437.h"

namespace kestovan {
namespace {

// The handle and blanks to the full width, so each name overwrites the one before.
// On a narrow screen the name is cut at the last column rather than wrapped:
// wrapping would scroll the screen once for every record.
void show_progress(Console& console, std::string_view handle) {
    const int room = console.screen_columns() - kProgressColumn;
    if (room <= 0) return;
    std::array<char, kProgressWidth> line;
    line.fill(' ');
    handle.copy(line.data(), std::min(handle.size(), line.size()));
    console.goto_xy(kProgressColumn, console.where_y());
    console.set_text_colour(kLightBlue);
    console.write_glyphs({line.data(), std::min(line.size(), static_cast<size_t>(room))});
}

// Numbered as in the file, the users it held before counted, as the lister shows them.
// Records written that the disk could not take fail as the final sync would.
Ending write_failure(const std::string& path, const Destination& file, const DestinationRecords& records,
                     const WriteBack& write_back, int error) {
    if (write_back.failed()) return failed(kExitWriteFailed, "syncing", path, error);
    const uint64_t record = file.start / zerova::kRecordSize + records.records_in_file() + 1;
    return failed(kExitWriteFailed, "writing record " + std::to_string(record) + " of", path, error);
}

uint64_t records_end(const Destination& file, const DestinationRecords& records) {
    return file.start + records.records_in_file() * zerova::kRecordSize;
}

}  // namespace

LoopEnd convert_records(Source& source_file, Destination& destination_file, const ConversionOptions& options,
                        const RunRequest& request, Console& console, FileSystem& files, HandleTally* handles) {
    LoopEnd loop;
    // Before "converting": securing the space may take long enough to say so on a line of its own.
    loop.ending = begin_writing(destination_file, request.destination, source_file.records_to_come(), console, files);
    if (loop.ending) return loop;
    if (console.where_x() != 1) console.write(kLineBreak);
    console.set_text_colour(kWhite);
    console.write(kStatusMark);
    console.write("converting ");
    console.hide_cursor();
    ProgressCount progress(console, source_file.records_to_come());
    const bool source_may_keep_us_waiting = !source_file.info.is_regular;
    SourceRecords& source = *source_file.records;
    DestinationRecords destination(files, destination_file.records_fd(), destination_file.start);
    WriteBack write_back(files, destination_file.records_fd(), destination_file.start);
    if (request.sync) destination.write_back_with(write_back);
    const RecordConverter converter(options);
    std::span<const uint8_t, pcb::kRecordSize> record(static_cast<const uint8_t*>(nullptr), pcb::kRecordSize);
    for (;;) {
        // The person sees the last name shown while a pipe or FIFO keeps the run waiting.
        if (source_may_keep_us_waiting && !source.record_waiting()) {
            progress.look(loop.converted);
            console.present();
        }
        const SourceRecords::Next next = source.next(record);
        if (next == SourceRecords::Next::End) {
            loop.source_tail = source.at_hand().size();
            break;
        }
        if (next == SourceRecords::Next::Interrupted) {
            progress.look(loop.converted);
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
        const std::string_view handle = handle_of(converted);
        show_progress(console, handle);
        if (handles) handles->add_new(handle);
        if (const IoStatus committed = destination.commit(); !committed.ok()) {
            loop.ending = write_failure(request.destination, destination_file, destination, write_back,
                                        committed.error());
            loop.converted = destination.records_in_file();
            destination_file.end = records_end(destination_file, destination);
            return loop;
        }
        ++loop.converted;
        progress.record_done(loop.converted);
        if (escape_pressed(console)) {
            loop.ending = abandoned();
            break;
        }
    }
    if (!loop.ending) progress.finish(loop.converted);  // Esc has written its line under the count
    // What was counted must be in the file before the summary says so.
    if (const IoStatus flushed = destination.flush(); !flushed.ok())
        loop.ending = write_failure(request.destination, destination_file, destination, write_back, flushed.error());
    destination_file.end = records_end(destination_file, destination);
    return loop;
}

}  // namespace kestovan
