#include "driver/source.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "driver/checkpoints.h"
#include "records/record_check.h"
#include "records/user_records.h"
#include "text/counted.h"
#include "text/cp437.h"

namespace kestovan {
namespace {

// How long a pipe may keep the run waiting before it looks for keys, signals and
// a screen to draw again.
constexpr std::chrono::milliseconds kLookUpWhileWaiting{100};

}  // namespace

std::optional<uint64_t> Source::records_to_come() const {
    if (!info.is_regular || !sized) return std::nullopt;
    return info.size / pcb::kRecordSize;
}

Staged<Source> open_source(const FileName& name, Console& console, FileSystem& files) {
    const IoResult<int> opened = open_unless_interrupted(console, [&] { return files.open_for_reading(name.typed()); });
    if (opened.failed_with(ENOENT) || opened.failed_with(ENOTDIR)) return name.refuse(console, " not found!");
    if (opened.failed_with(EINTR)) return abandoned_by_signal(console);
    if (!opened.ok()) return name.failed(kExitReadFailed, "opening", opened.error());
    Source source{name, OpenFile(files, opened.value()), {}, std::nullopt};
    const IoResult<FileInfo> info = files.info(opened.value());
    if (!info.ok()) return name.failed(kExitReadFailed, "opening", info.error());
    if (info.value().is_directory) return name.failed(kExitReadFailed, "opening", EISDIR);
    // The operator's keys would become users, and Esc would no longer stop the run.
    if (info.value().is_character_device && files.is_terminal(opened.value()))
        return name.refuse(console, " is a terminal!");
    source.info = info.value();
    // A source that can keep the run waiting (a pipe, a FIFO) is looked up from.
    const bool may_keep_us_waiting = !source.info.is_regular;
    source.records.emplace(files, opened.value(), kRecordsPerBlock,
                           may_keep_us_waiting ? std::optional(kLookUpWhileWaiting) : std::nullopt);
    return source;
}

Staged<bool> warn_unless_pcboard(Source& source, bool may_wait, Console& console) {
    if (!source.info.is_regular && !may_wait) return false;
    SourceRecords& records = *source.records;
    for (;;) {
        const SourceRecords::Next looked = records.look_ahead(kRecordsLookedAt * pcb::kRecordSize);
        if (looked == SourceRecords::Next::Record) break;
        if (looked == SourceRecords::Next::Failed) return false;  // the record loop meets it and reports it
        if (console.interrupting_signal() != 0) return abandoned();
    }
    const std::span<const uint8_t> at_hand = records.at_hand();
    // /proc files report a size of 0; a pipe none at all.
    const uint64_t size = records.at_end() ? at_hand.size() : std::max<uint64_t>(source.info.size, at_hand.size());
    // The first read may bring more (a whole block, sized by the machine): the
    // judgement is the same everywhere.
    const std::span<const uint8_t> head = at_hand.first(std::min(at_hand.size(), kRecordsLookedAt * pcb::kRecordSize));
    const std::optional<std::string> doubt = pcboard_file_doubt(head, size);
    if (!doubt) return false;
    source.name.warn_of_doubt(console, "PCBoard", *doubt);
    return true;
}

namespace {

// A file that reports no size (those of /proc) may still hold bytes: only what
// was read tells.
bool reports_no_size_but_holds_bytes(Source& source) {
    if (source.info.size != 0) return false;
    [[maybe_unused]] const SourceRecords::Next looked = source.records->look_ahead(pcb::kRecordSize);
    return !source.records->at_hand().empty();
}

}  // namespace

StageStatus tell_what_source_holds(Source& source, Console& console) {
    const std::optional<uint64_t> users = source.records_to_come();
    if (!users) return {};
    if (reports_no_size_but_holds_bytes(source)) {
        source.sized = false;
        return {};
    }
    if (*users == 0) {
        [[maybe_unused]] const Ending refusal = source.name.refuse(console, " holds no whole user: nothing to convert");
        return Ending{kExitNothingConverted, std::nullopt};
    }
    const std::string held = ": " + counted(*users, "PCBoard user", "PCBoard users");
    const uint64_t tail = source.info.size % pcb::kRecordSize;
    console.set_text_colour(kWhite);
    if (tail == 0) {
        source.name.write_status(console, held);
        return {};
    }
    // Said again in the summary: a line of the dialogue, not a warning.
    source.name.write_fitted_status(console, "",
                                    held + ", and " + counted(tail, "byte", "bytes") +
                                        (tail == 1 ? " that is not a whole user: it is not converted"
                                                   : " that are not a whole user: they are not converted"));
    return {};
}

bool is_where_keys_come_from(const FileInfo& source, FileSystem& files) {
    const IoResult<FileInfo> keys = files.info(0);
    return keys.ok() && keys.value().same_file_as(source);
}

}  // namespace kestovan
