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
// the batch, with their handles) and every record's handle hash.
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

// The handles held more than once, each with its first `records_kept` holders,
// named by reading each one's first holder by place; a file that cannot be read
// again (a pipe) only counts them.
void report_shared_handles(const FileInHand& file, std::vector<DuplicateHandles>& shares, size_t records_kept,
                           CheckReport& report) {
    DuplicateHandles handles(records_kept);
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

int check_file(const FileInHand& file, OutputBuffer& out, OutputFormat format, TextEncoding encoding,
               FieldNamer field_namer) {
    CheckReport report({format, file.shown, host_text(file.path, TextEncoding::Utf8), encoding}, file.format,
                       field_namer);
    // Each worker keeps the handle hashes of the batches it checks.
    std::vector<DuplicateHandles> shares = workers_for<DuplicateHandles>(file.input, [] { return DuplicateHandles{}; });
    const UsersFormat kind = file.format;
    for_each_batch<CheckedBatch>(
        file, shares,
        [kind](DuplicateHandles& share, const RecordBatch& batch, CheckedBatch& checked) {
            checked.count = batch.count;
            checked.faulty.clear();
            checked.hashes.clear();
            std::string joined;
            for (size_t k = 0; k < batch.count; ++k) {
                const std::span<const uint8_t> record = batch.record(k);
                std::vector<RecordProblem> problems = problems_in(kind, record);
                const std::string_view handle = login_handle(kind, record, joined);
                if (!problems.empty()) checked.faulty.push_back({k, std::move(problems), std::string(handle)});
                checked.hashes.push_back(DuplicateHandles::hash_of(handle));
            }
            share.add_hashes_from(batch.first, checked.hashes);
        },
        [&](const CheckedBatch& checked) {
            size_t done = 0;
            for (const CheckedBatch::Faulty& record : checked.faulty) {
                report.add_clean(record.at - done);
                report.add_checked(record.problems, record.handle);
                done = record.at + 1;
            }
            report.add_clean(checked.count - done);
            out.append(report.take_rows());
            return out.carry_on();
        });
    report.add_tail(file.input.leftover());
    report_shared_handles(file, shares, report.holders_named(), report);
    out.append(report.take_rows() + report.problem_lines() + report.summary_line());
    return report.clean() ? kListed : kProblemsFound;
}

}  // namespace kestovan
