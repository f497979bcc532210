#include "compare/file_comparison.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/exit_status.h"
#include "compare/compare_report.h"
#include "compare/comparison.h"
#include "reading/parallel_batches.h"
#include "reading/users_format.h"
#include "reading/users_input.h"
#include "records/record_check.h"
#include "records/user_records.h"

namespace kestovan {

namespace {

class FileComparison {
public:
    FileComparison(const ComparedFiles& files, OutputBuffer& out, std::ostream& err, TextEncoding encoding)
        : files_(files), out_(out), err_(err), encoding_(encoding) {}

    int run() {
        compare(files_.pcboard, files_.zerova);
        return status_;
    }

private:
    struct Opened {
        std::string shown;
        std::optional<UsersInput> input;
    };

    Opened open_for_comparing(const std::string& path) {
        Opened opened{host_text(path, encoding_), std::nullopt};
        Result<UsersInput, std::string> input = UsersInput::open(path);
        if (input.ok()) opened.input.emplace(std::move(input.value()));
        else
            fail(opened.shown + ": " + record_text(input.error(), encoding_));
        return opened;
    }

    // The file is not of the kind its place on the command line says.
    bool of_the_other_kind(Opened& file, UsersFormat wanted) {
        const std::span<const uint8_t> head = file.input->peek(kDetectionHeadSize);
        const FormatDetection detection = detect_format(head, file.input->size().value_or(head.size()));
        // Zeros are no users (what a listing says of them), not users whose every field is to be compared.
        if (detection.zeros && wanted == UsersFormat::PCBoard) {
            fail(file.shown + " starts with " + counted(head.size(), "zero byte", "zero bytes") +
                 ", not the PCBoard users --compare takes first");
            return true;
        }
        if (!detection.format || *detection.format == wanted) return false;
        fail(file.shown + " is a " + std::string(format_name(*detection.format)) +
             " users file: --compare takes the PCBoard file first");
        return true;
    }

    uint64_t first_converted_record(const UsersInput& pcboard, const UsersInput& zerova) const {
        if (files_.start) return *files_.start;
        if (!pcboard.size() || !zerova.size()) return 1;
        const uint64_t users = *pcboard.size() / pcb::kRecordSize;
        const uint64_t records = *zerova.size() / zerova::kRecordSize;
        return records > users ? records - users + 1 : 1;
    }

    void compare(const std::string& pcboard_path, const std::string& zerova_path) {
        Opened pcboard = open_for_comparing(pcboard_path);
        Opened zerova = open_for_comparing(zerova_path);
        if (!pcboard.input || !zerova.input) return;
        if (of_the_other_kind(pcboard, UsersFormat::PCBoard) || of_the_other_kind(zerova, UsersFormat::Zerova)) return;
        const uint64_t first = first_converted_record(*pcboard.input, *zerova.input);
        zerova.input->skip((first - 1) * zerova::kRecordSize);

        CompareReport report(out_, pcboard.shown, zerova.shown, files_.json, encoding_);
        if (!files_.start) report.add_old_records(first - 1);
        Comparison comparison(first, [&report](const Finding& finding) { report.add(finding); });
        compare_in_parallel(*pcboard.input, *zerova.input, first, comparison, report);
        compare_records(*pcboard.input, *zerova.input, first, comparison, report);
        report.add_answers(comparison.answers());
        if (zerova.input->leftover() > 0) report.add_tail(zerova.input->leftover(), first + comparison.pairs() - 1);
        report.finish(comparison.pairs(), first);
        if (pcboard.input->read_error() != 0) fail(pcboard.shown + ": " + std::strerror(pcboard.input->read_error()));
        if (zerova.input->read_error() != 0) fail(zerova.shown + ": " + std::strerror(zerova.input->read_error()));
        if (!report.clean()) status_ = std::max(status_, kProblemsFound);
    }

    // A batch of pairs compared on a Comparison of its own: its findings in
    // order, its tallies, and how many pairs it held.
    struct ComparedBatch {
        uint64_t pairs = 0;
        bool whole = false;
        std::vector<Finding> findings;
        std::vector<Comparison::Tally> tallies;
    };
    struct Comparing {
        int zerova_fd;
        uint64_t zerova_start;  // the offset of the first converted user
        std::unique_ptr<std::vector<Finding>> findings;
        std::unique_ptr<Comparison> comparison;
        std::vector<uint8_t> converted;
    };

    // The pairs both regular files hold, compared on several threads; both
    // inputs then stand after them, for compare_records() to go on from (with
    // what the files hold past their sizes at opening, or past a worker that
    // ran out of memory).
    void compare_in_parallel(UsersInput& pcboard, UsersInput& zerova, uint64_t first, Comparison& comparison,
                             CompareReport& report) {
        if (!pcboard.rewindable() || !zerova.rewindable()) return;
        const uint64_t pcboard_start = pcboard.position(), zerova_start = zerova.position();
        const uint64_t users = (*pcboard.size() - std::min(pcboard_start, *pcboard.size())) / pcb::kRecordSize;
        const uint64_t records = (*zerova.size() - std::min(zerova_start, *zerova.size())) / zerova::kRecordSize;
        std::vector<Comparing> workers;
        for (size_t i = 0; i < listing_threads(); ++i) {
            auto findings = std::make_unique<std::vector<Finding>>();
            auto batch_comparison = std::make_unique<Comparison>(first,
                                                                 [sink = findings.get()](const Finding& finding) {
                                                                     sink->push_back(finding);
                                                                 });
            workers.push_back({zerova.descriptor(), zerova_start, std::move(findings), std::move(batch_comparison),
                               std::vector<uint8_t>(kListingBatchRecords * zerova::kRecordSize)});
        }
        const auto work = [](Comparing& worker, const RecordBatch& batch, ComparedBatch& compared) {
            worker.findings->clear();
            worker.comparison->begin_batch(batch.first - 1);
            // A read that fails leaves fewer pairs; reading on from there, the
            // comparison on one thread meets the error and tells it.
            [[maybe_unused]] const auto [got, error] =
                read_at(worker.zerova_fd, std::span(worker.converted).first(batch.count * zerova::kRecordSize),
                        worker.zerova_start + (batch.first - 1) * zerova::kRecordSize);
            compared.pairs = got / zerova::kRecordSize;
            compared.whole = compared.pairs == batch.count;
            for (size_t k = 0; k < compared.pairs; ++k)
                worker.comparison->add_pair(
                    batch.record(k).first<pcb::kRecordSize>(),
                    std::span(worker.converted).subspan(k * zerova::kRecordSize).first<zerova::kRecordSize>());
            compared.findings.swap(*worker.findings);
            compared.tallies = worker.comparison->tallies();
        };
        const auto take = [&](const ComparedBatch& compared) {
            for (const Finding& finding : compared.findings) report.add(finding);
            comparison.absorb(compared.pairs, compared.tallies);
            out_.write_when_full();
            return compared.whole && !out_.failed();
        };
        const std::optional<BatchesEnd> end = kestovan::for_each_batch<Comparing, ComparedBatch>(
            pcboard.descriptor(), pcboard_start, std::min(users, records), pcb::kRecordSize, kListingBatchRecords,
            workers, work, take);
        if (!end) return;
        pcboard.moved_to(pcboard_start + comparison.pairs() * pcb::kRecordSize, end->error);
        zerova.moved_to(zerova_start + comparison.pairs() * zerova::kRecordSize, 0);
    }

    void compare_records(UsersInput& pcboard, UsersInput& zerova, uint64_t first, Comparison& comparison,
                         CompareReport& report) {
        for (;;) {
            const std::span<const uint8_t> source = pcboard.next(pcb::kRecordSize);
            if (source.empty() || out_.failed()) break;
            const std::span<const uint8_t> converted = zerova.next(zerova::kRecordSize);
            if (converted.empty()) return report_missing(pcboard, source, comparison.pairs() + 1, report);
            comparison.add_pair(source.first<pcb::kRecordSize>(), converted.first<zerova::kRecordSize>());
            out_.write_when_full();
        }
        uint64_t extra = 0;
        while (!zerova.next(zerova::kRecordSize).empty()) ++extra;
        if (extra > 0) report.add_extra(extra, first + comparison.pairs());
    }

    void report_missing(UsersInput& pcboard, std::span<const uint8_t> first_missing, uint64_t user,
                        CompareReport& report) {
        std::string name;
        append_joined_words(name, first_missing.first(pcb::kName.size), pcb::kName.size);
        uint64_t missing = 1;
        while (!pcboard.next(pcb::kRecordSize).empty()) ++missing;
        report.add_missing(missing, user, name);
    }

    void fail(const std::string& message) {
        err_ << kProgram << message << '\n';
        status_ = kUsageError;
    }

    const ComparedFiles& files_;
    OutputBuffer& out_;
    std::ostream& err_;
    TextEncoding encoding_;
    int status_ = kListed;
};

}  // namespace

int compare_files(const ComparedFiles& files, OutputBuffer& out, std::ostream& err, TextEncoding encoding) {
    return FileComparison(files, out, err, encoding).run();
}

}  // namespace kestovan
