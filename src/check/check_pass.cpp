#include "check/check_pass.h"

#include <string>
#include <utility>
#include <vector>

#include "base/exit_status.h"
#include "check/check_report.h"
#include "records/conversion.h"
#include "records/duplicate_handles.h"
#include "records/record_check.h"

namespace kestovan {

namespace {

struct Nothing {};

// A batch as the check sees it: the records with problems (by their place in
// the batch) and every record's handle hash.
struct CheckedBatch {
    size_t count = 0;
    struct Faulty {
        size_t at;
        std::vector<RecordProblem> problems;
        std::string handle;
    };
    std::vector<Faulty> faulty;
    std::vector<uint64_t> hashes;
};

// The records whose handles may be shared, with their numbers and handles.
using MaybeShared = std::vector<std::pair<uint64_t, std::string>>;

void name_shared_handles(const FileInHand& file, DuplicateHandles& handles, CheckReport& report, OutputBuffer& out) {
    if (!file.input.rewind()) return report.add_unnamed_duplicates(handles.handles_held_more_than_once());
    std::vector<Nothing> workers = workers_for<Nothing>(file.input, [] { return Nothing{}; });
    const DuplicateHandles& hashes = handles;
    const UsersFormat format = file.format;
    for_each_batch<MaybeShared>(
        file, workers,
        [&hashes, format](Nothing&, const RecordBatch& batch, MaybeShared& found) {
            found.clear();
            std::string joined;
            for (size_t k = 0; k < batch.count; ++k) {
                const std::string_view handle = login_handle(format, batch.record(k), joined);
                if (hashes.may_be_shared(DuplicateHandles::hash_of(handle)))
                    found.emplace_back(batch.first + k, std::string(handle));
            }
        },
        [&](const MaybeShared& found) {
            for (const auto& [record, handle] : found) handles.note_holder(record, handle);
            return out.carry_on();
        });
    for (const DuplicateHandles::Holders& holders : handles.duplicates()) report.add_duplicate(holders);
    out.append(report.take_rows());
}

}  // namespace

int check_file(const FileInHand& file, OutputBuffer& out, OutputFormat format, TextEncoding encoding,
               FieldNamer field_namer) {
    CheckReport report({format, file.shown, host_text(file.path, TextEncoding::Utf8), encoding}, file.format,
                       field_namer);
    DuplicateHandles handles(report.holders_named());
    std::vector<Nothing> workers = workers_for<Nothing>(file.input, [] { return Nothing{}; });
    const UsersFormat kind = file.format;
    for_each_batch<CheckedBatch>(
        file, workers,
        [format = kind](Nothing&, const RecordBatch& batch, CheckedBatch& checked) {
            checked.count = batch.count;
            checked.faulty.clear();
            checked.hashes.clear();
            std::string joined;
            for (size_t k = 0; k < batch.count; ++k) {
                const std::span<const uint8_t> record = batch.record(k);
                std::vector<RecordProblem> problems = problems_in(format, record);
                const std::string_view handle = login_handle(format, record, joined);
                if (!problems.empty()) checked.faulty.push_back({k, std::move(problems), std::string(handle)});
                checked.hashes.push_back(DuplicateHandles::hash_of(handle));
            }
        },
        [&](const CheckedBatch& checked) {
            size_t done = 0;
            for (const CheckedBatch::Faulty& record : checked.faulty) {
                report.add_clean(record.at - done);
                report.add_checked(record.problems, record.handle);
                done = record.at + 1;
            }
            report.add_clean(checked.count - done);
            for (const uint64_t hash : checked.hashes) handles.add_hash(hash);
            out.append(report.take_rows());
            return out.carry_on();
        });
    report.add_tail(file.input.leftover());
    if (handles.second_pass_needed()) name_shared_handles(file, handles, report, out);
    out.append(report.take_rows() + report.problem_lines() + report.summary_line());
    return report.clean() ? kListed : kProblemsFound;
}

}  // namespace kestovan
