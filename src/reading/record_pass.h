// Passes over a file's records in batches, on the pass engine: each batch
// worked on by a worker, its result taken in the file's order, whatever the
// file is and however many threads there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reading/pass_engine.h"
#include "reading/users_format.h"
#include "reading/users_input.h"
#include "records/user_records.h"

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

// As many workers as a pass over the input can use: a regular file is read by
// the workers themselves, by place; a stream is read in order on the calling
// thread, which then works on its batches too. Handed out to workers, a pipe's
// batches (as small as each read brings) cost more in waking threads than the
// work on them: a gigabyte of CSV through a pipe took three times as long.
template <class Worker>
std::vector<Worker> workers_for(const UsersInput& input, const auto& make) {
    std::vector<Worker> workers;
    const size_t count = pass_workers(input.readable_by_place() ? listing_threads() : 1);
    for (size_t i = 0; i < count; ++i) workers.push_back(make());
    return workers;
}

// The steps of a pass made of three callables over slots of one type; what
// keeps the read waiting is told by `would_wait`.
template <class Slot, class Worker, class Read, class Work, class Take, class WouldWait>
class PassOf final : public PassSteps {
public:
    PassOf(std::vector<Slot>& slots, std::vector<Worker>& workers, const Read& read, const Work& work, const Take& take,
           const WouldWait& would_wait)
        : slots_(slots), workers_(workers), read_(read), work_(work), take_(take), would_wait_(would_wait) {}
    bool read(size_t slot, uint64_t batch) override { return read_(slots_[slot], batch); }
    bool read_would_wait() override { return would_wait_(); }
    void work(size_t worker, size_t slot) override { work_(workers_[worker], slots_[slot]); }
    bool take(size_t slot) override { return take_(static_cast<const Slot&>(slots_[slot])); }

private:
    std::vector<Slot>& slots_;
    std::vector<Worker>& workers_;
    const Read& read_;
    const Work& work_;
    const Take& take_;
    const WouldWait& would_wait_;
};

// A pass with `workers` (from workers_for) over `slots` (pass_slots of them):
// `read(slot, batch)` fills a slot with the batch (by place: on the workers'
// threads, several at once), `work(worker, slot)` works on it, `take(slot)`
// takes it in the batches' order; `would_wait()` says whether a read in order
// would keep the pass waiting.
template <class Slot, class Worker, class Read, class Work, class Take, class WouldWait>
void run_pass(std::vector<Slot>& slots, std::vector<Worker>& workers, BatchReading reading, const Read& read,
              const Work& work, const Take& take, const WouldWait& would_wait) {
    PassOf<Slot, Worker, Read, Work, Take, WouldWait> steps(slots, workers, read, work, take, would_wait);
    run_pass(steps, workers.size(), reading);
}

// The records of a batch of a file's: as many as make the bytes of
// kListingBatchRecords of the larger records, so that a file of the smaller
// ones is taken in as few batches for its bytes.
[[nodiscard]] constexpr size_t batch_records(size_t record_size) {
    return kListingBatchRecords * zerova::kRecordSize / record_size;
}

// Gives each batch of the file's records to `work` with a worker, and its
// output to `take`, in the file's order, while `take` returns true. Returns how
// many records were taken. A regular file is read by place up to the end its
// size gave when it was opened, then on in order: users added meanwhile are
// listed too.
template <class Output, class Worker>
uint64_t for_each_batch(const FileInHand& file, std::vector<Worker>& workers, const auto& work, const auto& take) {
    struct Slot {
        std::unique_ptr<uint8_t[]> buffer;  // left as it comes: the reads fill it
        std::span<uint8_t> bytes;
        RecordBatch batch;
        Output output;
    };
    UsersInput& input = file.input;
    const size_t size = record_size(file.format);
    const size_t batch = batch_records(size);
    std::vector<Slot> slots(workers.size() > 1 ? pass_slots(workers.size()) : 1);
    for (Slot& slot : slots) {
        slot.buffer.reset(new uint8_t[batch * size]);
        slot.bytes = std::span(slot.buffer.get(), batch * size);
    }
    uint64_t records_taken = 0;
    bool taking = true;
    const auto fill = [&](Slot& slot, uint64_t first, size_t count) {
        slot.batch = RecordBatch{first + 1, count, slot.bytes.first(count * size), size};
        return count > 0;
    };
    const auto pass = [&](BatchReading reading, const auto& read) {
        run_pass(
            slots, workers, reading, read,
            [&](Worker& worker, Slot& slot) { work(worker, static_cast<const RecordBatch&>(slot.batch), slot.output); },
            [&](const Slot& slot) {
                records_taken += slot.batch.count;
                taking = take(slot.output);
                return taking && (reading == BatchReading::InOrder || slot.batch.count == batch);
            },
            [&] { return input.would_wait(size); });
    };
    if (input.readable_by_place()) {
        pass(BatchReading::ByPlace, [&](Slot& slot, uint64_t number) {
            const uint64_t first = number * batch;
            return fill(slot, first, input.read_records_at(first, slot.bytes, size));
        });
        input.pass_over(records_taken, size);
        if (!taking) return records_taken;
    }
    const uint64_t before = records_taken;
    uint64_t records_read = 0;
    pass(BatchReading::InOrder, [&](Slot& slot, uint64_t) {
        const size_t count = input.read_records(slot.bytes, size);
        records_read += count;
        return fill(slot, before + records_read - count, count);
    });
    return records_taken;
}

}  // namespace kestovan
