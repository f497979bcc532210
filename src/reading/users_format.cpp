/*
 * Tells two record layouts apart from a file's first bytes and its size. Detection strips zeroed
 * records from the head once per layout, then judges Zerova first because the PCBoard test needs
 * that verdict. The file size settles the matter only when both layouts remain plausible.
 */
#include "reading/users_format.h"

#include <algorithm>
#include <vector>

#include "records/record_check.h"
#include "records/user_records.h"

namespace kestovan {

size_t record_size(UsersFormat format) {
    return format == UsersFormat::PCBoard ? pcb::kRecordSize : zerova::kRecordSize;
}

std::string_view format_name(UsersFormat format) { return format == UsersFormat::PCBoard ? "PCBoard" : "Zerova"; }

namespace {

// Zero bytes would fit both formats, so detect_format turns an empty file away first.
bool size_fits(UsersFormat format, uint64_t file_size) { return file_size % record_size(format) == 0; }

bool pcboard_plausible(std::span<const uint8_t> head, uint64_t file_size, bool zerova_shaped) {
    if (file_size < pcb::kRecordSize) return false;
    if (!pcboard_file_doubt(head, file_size)) return true;
    return size_fits(UsersFormat::PCBoard, file_size) && !zerova_shaped && !looks_like_text(head);
}

// The records of `head` that are not zero throughout, each format's records
// judged apart: zeroed records (users a board cleared, space never written)
// have the shape of either kind, and would outvote the users around them.
std::vector<uint8_t> written_records(std::span<const uint8_t> head, UsersFormat format) {
    const size_t size = record_size(format);
    std::vector<uint8_t> written;
    for (size_t at = 0; at < head.size(); at += size) {
        // The head may end inside a record, and the short tail is judged like the rest: 1000 bytes
        // at a size of 400 give pieces of 400, 400 and 200.
        const std::span<const uint8_t> record = head.subspan(at, std::min(size, head.size() - at));
        if (!all_zero(record)) written.insert(written.end(), record.begin(), record.end());
    }
    return written;
}

}  // namespace

FormatDetection detect_format(std::span<const uint8_t> head, uint64_t file_size) {
    if (file_size == 0) return {std::nullopt, "is empty"};
    if (all_zero(head)) return {std::nullopt, "holds only zero bytes", true};
    const bool zerova = looks_like_zerova_records(written_records(head, UsersFormat::Zerova));
    const bool pcboard = pcboard_plausible(written_records(head, UsersFormat::PCBoard), file_size, zerova);
    if (pcboard != zerova) return {pcboard ? UsersFormat::PCBoard : UsersFormat::Zerova, {}};
    if (!pcboard) return {std::nullopt, "looks like neither a PCBoard nor a Zerova users file"};
    // Size decides only when it fits exactly one layout. With record sizes of 400 and 300, 800
    // bytes would settle it, while 1200 (fits both) or 700 (fits neither) would not.
    const bool pcboard_size = size_fits(UsersFormat::PCBoard, file_size);
    if (pcboard_size != size_fits(UsersFormat::Zerova, file_size))
        return {pcboard_size ? UsersFormat::PCBoard : UsersFormat::Zerova, {}};
    return {std::nullopt, "could be a PCBoard or a Zerova users file"};
}

}  // namespace kestovan
