#include "compare/file_comparison.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "compare/compare_report.h"
#include "compare/comparison.h"
#include "reading/record_pass.h"
#include "reading/users_format.h"
#include "reading/users_input.h"
#include "records/conversion.h"
#include "records/record_check.h"
#include "records/user_records.h"

namespace kestovan {

namespace {

// How much of a pipe is held to learn its size, which pairs the users:
// 32768000 bytes, as many Zerova records.
constexpr size_t kPipeLookAhead = kDetectionHeadSize << 9;

// The size of a regular file, or of all a pipe holds when it ends within
// kPipeLookAhead bytes, which are then held until they are read.
std::optional<uint64_t> size_held(UsersInput& input) {
    if (input.size()) return input.size();
    // Looked at in growing steps, so that a short pipe takes little memory.
    for (size_t look = kDetectionHeadSize; look <= kPipeLookAhead; look *= 2) {
        const size_t held = input.peek(look + 1).size();
        if (held <= look) return held;
    }
    return std::nullopt;
}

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
        if (wanted == UsersFormat::PCBoard ? files_.pcboard_named : files_.zerova_named) return false;
        const std::span<const uint8_t> head = file.input->peek(kDetectionHeadSize);
        const FormatDetection detection = detect_format(head, file.input->size().value_or(head.size()));
        // Zeros are no users (what a listing says of them), not users whose every field is to be compared.
        if (detection.zeros && wanted == UsersFormat::PCBoard) {
            fail(file.shown + " starts with " + counted(head.size(), "zero byte", "zero bytes") +
                 ", not the PCBoard users --compare takes first");
            return true;
        }
        if (detection.neither) {
            fail(file.shown + " " + record_text(detection.doubt, encoding_) + "; " + named_as(wanted));
            return true;
        }
        if (!detection.format || *detection.format == wanted) return false;
        fail(file.shown + " is a " + std::string(format_name(*detection.format)) +
             " users file: --compare takes the PCBoard file first (" + named_as(wanted) + ")");
        return true;
    }

    static std::string named_as(UsersFormat wanted) {
        return std::string(wanted == UsersFormat::PCBoard ? "--pcboard" : "--zerova") + " reads it as " +
               std::string(format_name(wanted)) + " all the same";
    }

    // The Zerova record of the first converted user: the first of the last
    // records when the Zerova file holds more, as an appending run leaves
    // them; nothing, and a line that says so, where the files cannot tell.
    std::optional<uint64_t> first_converted_record(Opened& pcboard, Opened& zerova) {
        if (files_.start) return *files_.start;
        const std::optional<uint64_t> source_size = size_held(*pcboard.input);
        const std::optional<uint64_t> converted_size = size_held(*zerova.input);
        if (!source_size || !converted_size) {
            fail((source_size ? zerova : pcboard).shown + " is a pipe of more than " +
                 counted(kPipeLookAhead, "byte", "bytes") +
                 ": where the converted users start is told by its end; give it as a file, or --start");
            return std::nullopt;
        }
        const uint64_t users = *source_size / pcb::kRecordSize;
        const uint64_t records = *converted_size / zerova::kRecordSize;
        return records > users ? records - users + 1 : 1;
    }

    void compare(const std::string& pcboard_path, const std::string& zerova_path) {
        Opened pcboard = open_for_comparing(pcboard_path);
        Opened zerova = open_for_comparing(zerova_path);
        if (!pcboard.input || !zerova.input) return;
        if (of_the_other_kind(pcboard, UsersFormat::PCBoard) || of_the_other_kind(zerova, UsersFormat::Zerova)) return;
        const std::optional<uint64_t> first_record = first_converted_record(pcboard, zerova);
        if (!first_record) return;
        const uint64_t first = *first_record;
        zerova.input->skip((first - 1) * zerova::kRecordSize);

        CompareReport report(out_, pcboard.shown, zerova.shown, files_.json, encoding_);
        if (!files_.start) report.add_old_records(first - 1);
        Comparison comparison(first, [&report](const Finding& finding) { report.add(finding); });
        compare_records(*pcboard.input, *zerova.input, first, comparison, report);
        report.add_answers(comparison.answers());
        if (zerova.input->leftover() > 0) report.add_tail(zerova.input->leftover(), first + comparison.pairs() - 1);
        report.finish(comparison.pairs(), first);
        if (pcboard.input->read_error() != 0) fail(pcboard.shown + ": " + std::strerror(pcboard.input->read_error()));
        if (zerova.input->read_error() != 0) fail(zerova.shown + ": " + std::strerror(zerova.input->read_error()));
        if (!report.clean()) status_ = std::max(status_, kProblemsFound);
        for (const Opened* file : {&pcboard, &zerova})
            if (file->input->changed_since_opened()) warn_of_change(file->shown);
    }

    // A batch of pairs compared on a Comparison of its own: its findings in
    // order, its tallies, and the source records past the last converted user.
    struct PairBatch {
        std::vector<uint8_t> sources;
        std::vector<uint8_t> converted;
        uint64_t first = 1;  // the number of its first pair, counting from 1
        size_t pairs = 0;
        size_t unpaired = 0;  // source records with no converted user, from `pairs` on
        std::vector<Finding> findings;
        std::vector<Comparison::Tally> tallies;
    };
    struct Comparing {
        std::unique_ptr<std::vector<Finding>> findings;
        std::unique_ptr<Comparison> comparison;
    };

    // The users of the source past the last converted one: the first's number
    // and name, and how many.
    struct Missing {
        uint64_t user;
        std::string name;
        uint64_t count;
    };

    // Reads the batches of pairs: by place, on the workers, when both files
    // are regular files; else in order, until the converted users end.
    struct PairReading {
        UsersInput& pcboard;
        UsersInput& zerova;
        bool by_place = pcboard.readable_by_place() && zerova.readable_by_place();
        uint64_t pairs_read = 0;
        bool converted_ended = false;
        uint64_t sources_taken = 0;
        uint64_t pairs_taken = 0;

        BatchReading reading() const { return by_place ? BatchReading::ByPlace : BatchReading::InOrder; }

        bool read(PairBatch& batch, uint64_t number) {
            if (by_place) return read_at(batch, number * kListingBatchRecords);
            if (converted_ended) return false;
            const size_t sources = pcboard.read_records(batch.sources, pcb::kRecordSize);
            if (sources == 0) return false;
            batch.first = pairs_read + 1;
            batch.pairs = read_fully(zerova, std::span(batch.converted).first(sources * zerova::kRecordSize),
                                     zerova::kRecordSize);
            batch.unpaired = sources - batch.pairs;
            converted_ended = batch.unpaired > 0;
            pairs_read += batch.pairs;
            return true;
        }

        bool read_at(PairBatch& batch, uint64_t first) const {
            const size_t sources = pcboard.read_records_at(first, batch.sources, pcb::kRecordSize);
            if (sources == 0) return false;
            batch.first = first + 1;
            batch.pairs = zerova.read_records_at(first, std::span(batch.converted).first(sources * zerova::kRecordSize),
                                                 zerova::kRecordSize);
            batch.unpaired = sources - batch.pairs;
            return true;
        }

        // Read by place, the batch that ends either file ends the pass.
        bool took_the_last(const PairBatch& batch) {
            sources_taken += batch.pairs + batch.unpaired;
            pairs_taken += batch.pairs;
            if (batch.unpaired > 0) converted_ended = true;
            return by_place && (batch.unpaired > 0 || batch.pairs < kListingBatchRecords);
        }

        // Read by place, the rest of each file is read in order after the pairs taken.
        void pass_over() {
            if (!by_place) return;
            pcboard.pass_over(sources_taken, pcb::kRecordSize);
            zerova.pass_over(pairs_taken, zerova::kRecordSize);
            // What the converted file holds after its last whole record, read as the pairs' end.
            if (converted_ended) (void)zerova.peek(zerova::kRecordSize);
        }
    };

    static std::vector<Comparing> comparing_workers(const UsersInput& pcboard, uint64_t first) {
        return workers_for<Comparing>(pcboard, [first] {
            auto findings = std::make_unique<std::vector<Finding>>();
            auto batch_comparison = std::make_unique<Comparison>(first,
                                                                 [sink = findings.get()](const Finding& finding) {
                                                                     sink->push_back(finding);
                                                                 });
            return Comparing{std::move(findings), std::move(batch_comparison)};
        });
    }

    static std::vector<PairBatch> pair_slots(size_t workers) {
        std::vector<PairBatch> slots(pass_slots(workers));
        for (PairBatch& slot : slots) {
            slot.sources.resize(kListingBatchRecords * pcb::kRecordSize);
            slot.converted.resize(kListingBatchRecords * zerova::kRecordSize);
        }
        return slots;
    }

    static void compare_batch(Comparing& worker, PairBatch& batch) {
        worker.findings->clear();
        worker.comparison->begin_batch(batch.first - 1);
        for (size_t k = 0; k < batch.pairs; ++k)
            worker.comparison->add_pair(
                std::span(batch.sources).subspan(k * pcb::kRecordSize).first<pcb::kRecordSize>(),
                std::span(batch.converted).subspan(k * zerova::kRecordSize).first<zerova::kRecordSize>());
        batch.findings.swap(*worker.findings);
        batch.tallies = worker.comparison->tallies();
    }

    // The first source record of `batch` that has no converted user, which is
    // user `user`.
    static Missing first_missing_in(const PairBatch& batch, uint64_t user) {
        std::string name;
        const auto record = std::span(batch.sources).subspan(batch.pairs * pcb::kRecordSize);
        append_joined_words(name, record.first(pcb::kName.size), pcb::kName.size);
        return {user, std::move(name), batch.unpaired};
    }

    // Every pair, in batches on the pass engine; then the users the
    // conversion lacks, or the records it holds past them.
    void compare_records(UsersInput& pcboard, UsersInput& zerova, uint64_t first, Comparison& comparison,
                         CompareReport& report) {
        std::vector<Comparing> workers = comparing_workers(pcboard, first);
        std::vector<PairBatch> slots = pair_slots(workers.size());
        PairReading reading{pcboard, zerova};
        std::optional<Missing> missing;
        run_pass(
            slots, workers, reading.reading(),
            [&reading](PairBatch& batch, uint64_t number) { return reading.read(batch, number); }, compare_batch,
            [&](const PairBatch& batch) {
                for (const Finding& finding : batch.findings) report.add(finding);
                comparison.absorb(batch.pairs, batch.tallies);
                if (batch.unpaired > 0) missing = first_missing_in(batch, comparison.pairs() + 1);
                return out_.carry_on() && !reading.took_the_last(batch);
            },
            [&] { return pcboard.would_wait(pcb::kRecordSize); });
        reading.pass_over();
        if (out_.failed()) return;
        report_unpaired(pcboard, zerova, missing, first + comparison.pairs(), report);
    }

    // The rest of the source, users with no converted record; or the rest of
    // the conversion, records after the last converted user from `next_record`.
    static void report_unpaired(UsersInput& pcboard, UsersInput& zerova, std::optional<Missing>& missing,
                                uint64_t next_record, CompareReport& report) {
        if (missing) {
            while (!pcboard.next(pcb::kRecordSize).empty()) ++missing->count;
            return report.add_missing(missing->count, missing->user, missing->name);
        }
        uint64_t extra = 0;
        while (!zerova.next(zerova::kRecordSize).empty()) ++extra;
        if (extra > 0) report.add_extra(extra, next_record);
    }

    // Whole records into `into` until it is full or the input ends.
    static size_t read_fully(UsersInput& input, std::span<uint8_t> into, size_t record_size) {
        size_t records = 0;
        while (records * record_size < into.size()) {
            const size_t got = input.read_records(into.subspan(records * record_size), record_size);
            if (got == 0) break;
            records += got;
        }
        return records;
    }

    void fail(const std::string& message) {
        err_ << kProgram << message << '\n';
        status_ = kUsageError;
    }

    void warn_of_change(const std::string& shown) {
        err_ << kProgram << shown << changed_while_read() << '\n';
        status_ = std::max(status_, kProblemsFound);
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
