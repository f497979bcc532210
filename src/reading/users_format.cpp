/*
 * Decides which kind of users file is at hand from the converter's doubts about each, and turns to
 * the file size only when neither kind is doubted. Empty files and zero heads are settled first,
 * so judge_users_file is not asked about them.
 */
#include "reading/users_format.h"

#include "records/record_check.h"
#include "records/user_records.h"

namespace kestovan {

size_t record_size(UsersFormat format) {
    return format == UsersFormat::PCBoard ? pcb::kRecordSize : zerova::kRecordSize;
}

std::string_view format_name(UsersFormat format) { return format == UsersFormat::PCBoard ? "PCBoard" : "Zerova"; }

namespace {

bool size_fits(UsersFormat format, uint64_t file_size) { return file_size % record_size(format) == 0; }

// Both doubts in the converter's words, once where they are the same.
std::string neither_kind(const UsersFileKind& kind) {
    // Both doubts are dereferenced unchecked, so this needs a `kind` in which each is set.
    if (kind.pcboard_doubt == kind.zerova_doubt)
        return "does not look like a PCBoard or a Zerova users file (" + *kind.pcboard_doubt + ")";
    return "does not look like a PCBoard users file (" + *kind.pcboard_doubt + ") or a Zerova users file (" +
           *kind.zerova_doubt + ")";
}

}  // namespace

FormatDetection detect_format(std::span<const uint8_t> head, uint64_t file_size) {
    if (file_size == 0) return {std::nullopt, "is empty"};
    if (all_zero(head)) return {std::nullopt, "holds only zero bytes", true};
    const UsersFileKind kind = judge_users_file(head, file_size);
    const bool pcboard = !kind.pcboard_doubt;
    const bool zerova = !kind.zerova_doubt;
    // Past this line the two flags are equal: both kinds are plausible, or both are doubted.
    if (pcboard != zerova) return {pcboard ? UsersFormat::PCBoard : UsersFormat::Zerova, {}};
    if (!pcboard) return {std::nullopt, neither_kind(kind), false, true};
    const bool pcboard_size = size_fits(UsersFormat::PCBoard, file_size);
    // A size that is a multiple of both record sizes, or of neither, settles nothing.
    if (pcboard_size != size_fits(UsersFormat::Zerova, file_size))
        return {pcboard_size ? UsersFormat::PCBoard : UsersFormat::Zerova, {}};
    return {std::nullopt, "could be a PCBoard or a Zerova users file"};
}

}  // namespace kestovan
