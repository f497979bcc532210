#include "driver/record_loop.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "driver/checkpoints.h"
#include "driver/progress_count.h"
#include "files/record_files.h"
#include "files/write_back.h"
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

void show_converting(Console& console) {
    if (console.where_x() != 1) console.write(kLineBreak);
    console.set_text_colour(kWhite);
    console.write(kStatusMark);
    console.write("converting ");
    console.hide_cursor();
}

// One run of the loop over the source's records.
class Conversion {
public:
    Conversion(Source& source, Destination& destination, const ConversionOptions& options, bool sync, Console& console,
               FileSystem& files, HandleTally* handles)
        : source_(source),
          records_(*source.records),
          destination_(destination),
          console_(console),
          progress_(console, source.records_to_come()),
          write_back_(files, destination.records_fd(), destination.start()),
          written_(files, destination.records_fd(), destination.start(), kWriteBytes, destination.readable_back()),
          converter_(options),
          handles_(handles) {
        if (sync) written_.write_back_with(write_back_);
    }

    LoopEnd run() {
        while (!ended_) take_next();
        if (loop_.ending.ok()) progress_.finish(loop_.converted);  // Esc has written its line under the count
        // What was counted must be in the file before the summary says so. A write
        // that fails here fails the run as one before Esc or a signal would; a
        // failure the loop already ended with came first.
        if (const IoStatus flushed = written_.flush(); !flushed.ok() && !ended_with_failure())
            loop_.ending = write_failure(flushed.error());
        destination_.wrote(destination_.start() + written_.records_in_file() * zerova::kRecordSize);
        return std::move(loop_);
    }

private:
    // The records before the ending are written meanwhile: a write of theirs that
    // failed came first, and ends the run as it would have on the spot.
    void end(StageStatus ending) {
        if (!ending.ok()) write_back_.call_off();
        if (const IoStatus written = written_.wait_for_writes(); !written.ok()) ending = write_failure(written.error());
        loop_.ending = std::move(ending);
        ended_ = true;
    }

    void take_next() {
        // The person sees the last name shown while a pipe or FIFO keeps the run waiting.
        if (!source_.info.is_regular && !records_.record_waiting()) {
            progress_.look(loop_.converted);
            console_.present();
        }
        std::span<const uint8_t, pcb::kRecordSize> record = kNoRecord;
        switch (records_.next(record)) {
            case SourceRecords::Next::Record: return convert(record);
            case SourceRecords::Next::End:
                loop_.source_tail = records_.at_hand().size();
                ended_ = true;
                return;
            case SourceRecords::Next::Interrupted:
                progress_.look(loop_.converted);
                if (escape_pressed(console_)) end(abandoned());
                return;
            case SourceRecords::Next::Failed:
                end(source_.name.failed(kExitReadFailed,
                                        "reading record " + std::to_string(loop_.converted + 1) + " of",
                                        records_.error()));
                return;
        }
    }

    void convert(std::span<const uint8_t, pcb::kRecordSize> record) {
        const std::span<uint8_t, zerova::kRecordSize> converted = written_.slot();
        converter_.convert(record, converted);
        const std::string_view handle = handle_of(converted);
        show_progress(console_, handle);
        if (handles_) handles_->add_new(handle);
        if (const IoStatus committed = written_.commit(); !committed.ok()) {
            end(write_failure(committed.error()));
            return;
        }
        ++loop_.converted;
        progress_.record_done(loop_.converted);
        if (escape_pressed(console_)) end(abandoned());
    }

    bool ended_with_failure() const { return !loop_.ending.ok() && loop_.ending.error().is_fatal(); }

    // Numbered as in the file, the users it held before counted, as the lister shows them.
    // Records written that the disk could not take fail as the final sync would.
    Ending write_failure(int error) {
        loop_.converted = written_.records_in_file();
        if (write_back_.failed()) return destination_.name().failed(kExitWriteFailed, "syncing", error);
        const uint64_t record = destination_.users_kept() + written_.records_in_file() + 1;
        return destination_.name().failed(kExitWriteFailed, "writing record " + std::to_string(record) + " of", error);
    }

    // What a record span holds before the first record is read.
    static inline const std::array<uint8_t, pcb::kRecordSize> kNoRecordBytes{};
    static inline const std::span<const uint8_t, pcb::kRecordSize> kNoRecord{kNoRecordBytes};

    Source& source_;
    SourceRecords& records_;
    Destination& destination_;
    Console& console_;
    ProgressCount progress_;
    WriteBack write_back_;  // outlives the writer thread of written_, which uses it
    DestinationRecords written_;
    const RecordConverter converter_;
    HandleTally* handles_;
    LoopEnd loop_;
    bool ended_ = false;
};

}  // namespace

LoopEnd convert_records(Source& source, Destination& destination, const ConversionOptions& options, bool sync,
                        Console& console, FileSystem& files, HandleTally* handles) {
    // Before "converting": securing the space may take long enough to say so on a line of its own.
    if (StageStatus begun = destination.begin_writing(source.records_to_come(), console); !begun.ok())
        return {0, std::move(begun), 0};
    show_converting(console);
    return Conversion(source, destination, options, sync, console, files, handles).run();
}

}  // namespace kestovan
