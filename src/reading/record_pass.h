// Passes over a file's records in batches, on the pass engine: each batch
// worked on by a worker, its result taken in the file's order, whatever the
// file is and however many threads there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reading/pass_engine.h"
#include "reading/users_format.h"
#include "reading/users_input.h"

namespace kestovan {

// A file opened and its format told: `shown` is its name as a terminal may show it.
struct FileInHand {
    const std::string& shown;
    const std::string& path;
    UsersFormat format;
    UsersInput& input;
};

// What is said after a file's name when it changed while it was read
// (UsersInput::changed_since_opened): in every mode, a run that read it ends 1.
[[nodiscard]] inline std::string_view changed_while_read() {
    return " changed while it was read (its size or time is not what it was when it was opened): what was read "
           "may mix the file as it was and as it became";
}

// Whole records of one batch; `first` is the number of its first record in the
// pass, counting from 1.
struct RecordBatch {
    uint64_t first;
    size_t count;
    std::span<const uint8_t> bytes;
    size_t record_size;

    [[nodiscard]] std::span<const uint8_t> record(size_t k) const {
        return bytes.subspan(k * record_size, record_size);
    }
};

// As many workers as a pass over the input can use: a regular file is read on
// several threads, anything else on this one.
template <class Worker>
std::vector<Worker> workers_for(const UsersInput& input, const auto& make) {
    std::vector<Worker> workers;
    const size_t count = pass_workers(input.rewindable() ? listing_threads() : 1);
    for (size_t i = 0; i < count; ++i) workers.push_back(make());
    return workers;
}

// The steps of a pass made of three callables over slots of one type.
template <class Slot, class Worker, class Read, class Work, class Take>
class PassOf final : public PassSteps {
public:
    PassOf(std::vector<Slot>& slots, std::vector<Worker>& workers, const Read& read, const Work& work, const Take& take)
        : slots_(slots), workers_(workers), read_(read), work_(work), take_(take) {}
    bool read(size_t slot) override { return read_(slots_[slot]); }
    void work(size_t worker, size_t slot) override { work_(workers_[worker], slots_[slot]); }
    bool take(size_t slot) override { return take_(static_cast<const Slot&>(slots_[slot])); }

private:
    std::vector<Slot>& slots_;
    std::vector<Worker>& workers_;
    const Read& read_;
    const Work& work_;
    const Take& take_;
};

// A pass with `workers` (from workers_for) over `slots` (pass_slots of them):
// `read(slot)` fills a slot, `work(worker, slot)` works on it, `take(slot)`
// takes it in the order read.
template <class Slot, class Worker, class Read, class Work, class Take>
void run_pass(std::vector<Slot>& slots, std::vector<Worker>& workers, const Read& read, const Work& work,
              const Take& take) {
    PassOf<Slot, Worker, Read, Work, Take> steps(slots, workers, read, work, take);
    run_pass(steps, workers.size());
}

// Gives each batch of the file's records to `work` with a worker, and its
// output to `take`, in the file's order, while `take` returns true. Returns how
// many records there were.
template <class Output, class Worker>
uint64_t for_each_batch(const FileInHand& file, std::vector<Worker>& workers, const auto& work, const auto& take) {
    struct Slot {
        std::vector<uint8_t> bytes;
        RecordBatch batch;
        Output output;
    };
    const size_t size = record_size(file.format);
    std::vector<Slot> slots(pass_slots(workers.size()));
    for (Slot& slot : slots) slot.bytes.resize(kListingBatchRecords * size);
    uint64_t records = 0;
    run_pass(
        slots, workers,
        [&](Slot& slot) {
            const size_t count = file.input.read_records(slot.bytes, size);
            slot.batch = RecordBatch{records + 1, count, std::span(slot.bytes).first(count * size), size};
            records += count;
            return count > 0;
        },
        [&](Worker& worker, Slot& slot) { work(worker, static_cast<const RecordBatch&>(slot.batch), slot.output); },
        [&](const Slot& slot) { return take(slot.output); });
    return records;
}

}  // namespace kestovan
