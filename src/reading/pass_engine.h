// The one engine of every pass the lister makes, for every input: batches are
// numbered from 0, worked on by workers, each batch by one, and their results
// taken on the calling thread in their order. Input that can be read by place
// (a regular file) is read by the workers themselves, each its own batches;
// a stream (a pipe, a terminal) is read in order on the calling thread and its
// batches handed out. On one thread the caller reads, works and takes each
// batch itself, through the same steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kestovan {

// How many threads a pass may use: the processors this process may run on, at
// most kMostThreads, and what an address-space limit leaves room for; one
// means no threads at all. More than twelve workers only wait longer on the
// calling thread, which takes every batch.
[[nodiscard]] size_t listing_threads();
inline constexpr size_t kMostThreads = 12;

// Records a listing's batch: enough that the calling thread, which takes every
// batch, keeps up with sixteen workers, few enough that every thread's batches
// stay small (a batch of JSON lines is about 450 KB).
inline constexpr size_t kListingBatchRecords = 512;

// A worker's stack: its work keeps a record's cells at most.
inline constexpr size_t kBatchThreadStack = size_t{256} << 10;

// Who reads the batches: the caller, one after the other, or the workers, each
// the batch it works on.
enum class BatchReading { InOrder, ByPlace };

// What a pass does with its slots, each of which holds one batch at a time.
class PassSteps {
public:
    virtual ~PassSteps() = default;
    // Fills the slot with batch `batch`; false when the input ends before it.
    // In order: on the calling thread, batch after batch. By place: on the
    // workers' threads, several at once; once one says false, none after it
    // is taken.
    virtual bool read(size_t slot, uint64_t batch) = 0;
    // Whether read() would wait for its input now (a pipe that has nothing in
    // it): the batches already read are taken first. Asked in order only.
    virtual bool read_would_wait() { return false; }
    // Works on the slot's batch with the worker; on that worker's thread.
    virtual void work(size_t worker, size_t slot) = 0;
    // Takes the slot's result, in the batches' order; false stops the pass.
    virtual bool take(size_t slot) = 0;
};

// The workers a pass on `threads` threads needs: one a thread, and one for the
// caller's own use (work a worker was short of memory for, done again); on one
// thread, the caller's alone.
[[nodiscard]] constexpr size_t pass_workers(size_t threads) { return threads > 1 ? threads + 1 : 1; }
// The threads of a pass with this many workers, and the slots it needs: one a
// thread, and a few over, so that a worker rarely waits for the batch before
// its own to be taken.
[[nodiscard]] constexpr size_t pass_threads(size_t workers) { return workers > 1 ? workers - 1 : 1; }
[[nodiscard]] constexpr size_t pass_slots(size_t workers) { return pass_threads(workers) + 4; }

// Runs part(0) .. part(parts - 1) on up to listing_threads() threads, the
// calling thread one of them, and returns once all have run.
void run_parts(size_t parts, const std::function<void(size_t)>& part);

// Runs a pass with `workers` workers (see pass_workers) over `pass_slots`
// slots, until read() or take() says it is over. Whatever the steps throw
// comes out of it once every thread has ended (what a worker's read() or
// work() throws, when its batch's turn to be taken comes); a worker's thread
// short of memory leaves its batch's work to the caller.
void run_pass(PassSteps& steps, size_t workers, BatchReading reading);

}  // namespace kestovan
