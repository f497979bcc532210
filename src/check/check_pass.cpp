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

// A batch as the check sees it: the records with problems (by their place in
// the batch) and every record's handle hash.
struct CheckedBatch {
    size_t count = 0;
    std::vector<std::pair<size_t, std::vector<RecordProblem>>> faulty;
    std::vector<uint64_t> hashes;
};

// The handles held more than once, named by reading each one's first holder
// by place; a file that cannot be read again (a pipe) only counts them.
void report_shared_handles(const FileInHand& file, std::vector<DuplicateHandles>& shares, CheckReport& report) {
    DuplicateHandles handles;
    if (!handles.find_shared_among(shares, run_parts)) return;
    if (!file.input.rewindable()) return report.add_unnamed_duplicates(handles.handles_held_more_than_once());
    const size_t size = record_size(file.format);
    std::vector<uint8_t> record(size);
    std::string joined;
    for (DuplicateHandles::Holders holders : handles.shared()) {
        const size_t got = file.input.read_at((holders.records.front() - 1) * size, record);
        holders.handle = got == size ? std::string(login_handle(file.format, record, joined)) : std::string();
        report.add_duplicate(holders);
    }
}

}  // namespace

int check_file(const FileInHand& file, OutputBuffer& out, TextEncoding encoding, FieldNamer field_namer) {
    CheckReport report(file.shown, file.format, encoding, field_namer);
    // Each worker keeps the handle hashes of the batches it checks.
    std::vector<DuplicateHandles> shares = workers_for<DuplicateHandles>(file.input, [] { return DuplicateHandles{}; });
    const UsersFormat format = file.format;
    for_each_batch<CheckedBatch>(
        file, shares,
        [format](DuplicateHandles& share, const RecordBatch& batch, CheckedBatch& checked) {
            checked.count = batch.count;
            checked.faulty.clear();
            checked.hashes.clear();
            std::string joined;
            for (size_t k = 0; k < batch.count; ++k) {
                const std::span<const uint8_t> record = batch.record(k);
                std::vector<RecordProblem> problems = problems_in(format, record);
                if (!problems.empty()) checked.faulty.emplace_back(k, std::move(problems));
                checked.hashes.push_back(DuplicateHandles::hash_of(login_handle(format, record, joined)));
            }
            share.add_hashes_from(batch.first, checked.hashes);
        },
        [&](const CheckedBatch& checked) {
            size_t done = 0;
            for (const auto& [at, problems] : checked.faulty) {
                report.add_clean(at - done);
                report.add_checked(problems);
                done = at + 1;
            }
            report.add_clean(checked.count - done);
            return out.carry_on();
        });
    report.add_tail(file.input.leftover());
    report_shared_handles(file, shares, report);
    out.append(report.problem_lines() + report.summary_line());
    return report.clean() ? kListed : kProblemsFound;
}

}  // namespace kestovan
