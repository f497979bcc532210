#include "driver/source.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "text/cp437.h"
#include "records/record_check.h"
#include "records/user_records.h"

namespace kestovan {
namespace {

constexpr size_t kRecordsLookedAt = 64;

}  // namespace

Staged<Source> open_source(const std::string& path, Console& console, FileSystem& files) {
    const IoResult<int> opened = open_unless_interrupted(console, [&] { return files.open_for_reading(path); });
    if (opened.failed_with(ENOENT) || opened.failed_with(ENOTDIR)) {
        report_refusal(console, path, " not found!");
        return refused();
    }
    if (opened.failed_with(EINTR)) return abandoned();
    if (!opened.ok()) return failed(kExitReadFailed, "opening", path, opened.error());
    Source source{OpenFile(files, opened.value()), {}};
    const IoResult<FileInfo> info = files.info(opened.value());
    if (!info.ok()) return failed(kExitReadFailed, "opening", path, info.error());
    if (info.value().is_directory) return failed(kExitReadFailed, "opening", path, EISDIR);
    source.info = info.value();
    return source;
}

// The operator still decides at the start. Only a file can be looked at without
// taking records from the run.
bool warn_unless_pcboard(const std::string& path, const Source& source, Console& console, FileSystem& files) {
    if (!source.info.is_regular) return false;
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(source.info.size, kRecordsLookedAt * pcb::kRecordSize)));
    const IoResult<size_t> read = files.read_at(source.file.fd(), 0, head);
    if (!read.ok()) return false;  // the record loop meets the same failure and reports it
    head.resize(read.value());
    const std::optional<std::string> doubt = pcboard_file_doubt(head, source.info.size);
    if (!doubt) return false;
    console.set_text_colour(kWhite);
    console.write_warning_line("\u25A0 " + shown_path(path) + " does not look like a PCBoard users file (" +
                               cp437_glyphs_to_utf8(*doubt) + ")");
    return true;
}

bool is_where_keys_come_from(const FileInfo& source, FileSystem& files) {
    const IoResult<FileInfo> keys = files.info(0);
    return keys.ok() && keys.value().same_file_as(source);
}

}  // namespace kestovan
