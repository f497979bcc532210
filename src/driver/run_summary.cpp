/*
 * Puts the figures of a run into console lines and feeds the handles of existing Zerova records to
 * a tally. read_held_handles walks the records in blocks and only fills the tally. show_summary
 * prints from a RunSummary that already holds its counts: first the converted users, then the
 * source tail, then the findings on handles, leaving out what is zero or unknown. The last finding
 * suggests a command, for which shell_word picks a plain, single-quoted or escaped form of the
 * destination.
 */
#include "driver/run_summary.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

#include "records/conversion.h"
#include "records/user_records.h"
#include "text/counted.h"
#include "text/cp437.h"

namespace kestovan {
namespace {

constexpr uint64_t kRecordsReadAtOnce = 256;

void show_source_tail(Console& console, const RunSummary& summary) {
    const std::string bytes = counted(summary.source_tail, "byte", "bytes");
    // With no user converted the phrase is dropped, as "after user 0" would point at nothing.
    const std::string after = summary.converted > 0 ? " after user " + std::to_string(summary.converted) : "";
    const std::string verbs = summary.source_tail == 1 ? " is not a whole user and was not converted"
                                                       : " are not a whole user and were not converted";
    console.write_fitted_line(status_line(bytes + after + verbs));
}

void show_handles(Console& console, const RunSummary& summary) {
    // Needs summary.handles to hold a value; show_summary tests that before the call.
    const HandleTally::Counts& handles = *summary.handles;
    if (summary.appended && handles.new_users_on_held_handles > 0) {
        const uint64_t users = handles.new_users_on_held_handles;
        console.write_fitted_line(status_line(std::to_string(users) + " of the new users " +
                                              (users == 1 ? "has" : "have") + " a handle the file held already"));
    }
    if (handles.shared_handles == 0) return;
    const bool one = handles.shared_handles == 1;
    console.write_fitted_line(status_line(counted(handles.shared_handles, "handle is", "handles are") +
                                          " held by more than one user; to see " + (one ? "it:" : "them:")));
    console.write_fitted_line(std::string(kWarningIndent) + "kestovan-list --check " + shell_word(summary.destination));
}

// Bytes from 0x80 up match no range here, so a name with accented letters gets quoted.
bool is_plain_in_shell(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._-/+,:@%").find(c) != std::string_view::npos;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass for
// control bytes.
bool is_control(char c) { return static_cast<uint8_t>(c) < 0x20 || c == '\x7f'; }

// A line feed or another control byte cannot stand in a line to paste: written
// as the shell's $'...' escapes, "$'new\nline.dat'".
std::string escaped_word(const std::string& word) {
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string escaped = "$'";
    for (char c : word) {
        const auto byte = static_cast<uint8_t>(c);
        // Inside $'...' these two alone keep a special meaning: a bare quote would end the word, a
        // bare backslash would start an escape.
        if (c == '\\' || c == '\'') {
            escaped += {'\\', c};
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (is_control(c)) {
            // Both hex digits are written even for small values: byte 0x07 becomes \x07, so a
            // digit that follows in the name is not drawn into the escape by bash.
            escaped += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        } else {
            escaped += c;
        }
    }
    return escaped + "'";
}

}  // namespace

// With zero records nothing is read and the result is success. After a failure the tally keeps the
// handles added up to then, so the caller must not take it for complete.
IoStatus read_held_handles(FileSystem& files, int fd, uint64_t records, HandleTally& tally) {
    std::vector<uint8_t> block(static_cast<size_t>(std::min(records, kRecordsReadAtOnce)) * zerova::kRecordSize);
    for (uint64_t done = 0; done < records;) {
        // 600 records are asked for as 256, 256 and 88; the last block never reaches past the
        // records asked for.
        const uint64_t wanted = std::min(records - done, kRecordsReadAtOnce);
        const std::span<uint8_t> into = std::span<uint8_t>(block).first(static_cast<size_t>(wanted) *
                                                                        zerova::kRecordSize);
        const IoResult<size_t> read = files.read_at(fd, done * zerova::kRecordSize, into);
        if (!read.ok()) return io_status(read.error());
        // A short read may end inside a record. The part is dropped and read again: 2.5 records
        // count as 2, and the next read starts at record 2.
        const uint64_t whole = read.value() / zerova::kRecordSize;
        if (whole == 0) return io_status(EIO);  // the file is shorter than it was: the count would mislead
        for (uint64_t i = 0; i < whole; ++i)
            tally.add_held(handle_of(std::span<const uint8_t, zerova::kRecordSize>(
                block.data() + static_cast<size_t>(i) * zerova::kRecordSize, zerova::kRecordSize)));
        done += whole;
    }
    return {};
}

// Only where "done" goes: the summary is the run's result, not a warning before
// it (on standard error too, it would race a `| tee` to the same terminal).
void show_summary(Console& console, const RunSummary& summary) {
    console.set_text_colour(kWhite);
    if (summary.converted > 0) {
        console.write(kLineBreak);
        write_line(console,
                   std::string(kStatusMark) + "done. converted " + std::to_string(summary.converted) + " users.");
    }
    if (summary.source_tail > 0) {
        // With no user converted, nothing above has ended the line the cursor may still stand on.
        if (console.where_x() != 1) console.write(kLineBreak);
        show_source_tail(console, summary);
    }
    if (summary.converted > 0 && summary.handles) show_handles(console, summary);
}

std::string shell_word(const std::string& path) {
    // Quotes would not help against a leading dash: the shell strips them and the command would
    // still see an option.
    std::string word = path.starts_with('-') ? "./" + path : path;
    // all_of is true for an empty word, which must go on to become '' or the argument would vanish
    // from the command.
    if (!word.empty() && std::all_of(word.begin(), word.end(), is_plain_in_shell)) return word;
    if (std::any_of(word.begin(), word.end(), is_control)) return escaped_word(word);
    std::string quoted = "'";
    // A single quote cannot be escaped between single quotes, so the word is closed, given an
    // escaped quote and opened again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace kestovan
