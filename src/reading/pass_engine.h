// The one engine of every pass the lister makes: the calling thread reads
// batches in order and takes their results in that order, while workers work
// on them, each batch on a worker of its own. On one thread the caller does the
// work itself, through the same steps; on several, each worker has a thread,
// and the caller reads and takes one round of batches while the workers work on
// the next.
#pragma once

#include <cstddef>
#include <vector>

namespace kestovan {

// How many threads a pass may use: the processors this process may run on, at
// most eight; one means no threads at all.
[[nodiscard]] size_t listing_threads();

// Records a listing's batch: enough to make handing it over cheap, few enough
// that every thread's batches stay small (a batch of JSON lines is about 220 KB).
inline constexpr size_t kListingBatchRecords = 256;

// A worker's stack: its work keeps a record's cells at most.
inline constexpr size_t kBatchThreadStack = size_t{256} << 10;

// What a pass does with its slots, each of which holds one batch at a time.
class PassSteps {
public:
    virtual ~PassSteps() = default;
    // Fills the slot with the next batch; false at the end of the input.
    virtual bool read(size_t slot) = 0;
    // Works on the slot's batch with the worker; on that worker's thread.
    virtual void work(size_t worker, size_t slot) = 0;
    // Takes the slot's result, in the order read; false stops the pass.
    virtual bool take(size_t slot) = 0;
};

// The workers a pass on `threads` threads needs: one a thread, and one for the
// caller's own use (work a worker was short of memory for, done again); on one
// thread, the caller's alone.
[[nodiscard]] constexpr size_t pass_workers(size_t threads) { return threads > 1 ? threads + 1 : 1; }
// The threads of a pass with this many workers, and the slots it needs.
[[nodiscard]] constexpr size_t pass_threads(size_t workers) { return workers > 1 ? workers - 1 : 1; }
[[nodiscard]] constexpr size_t pass_slots(size_t workers) { return 2 * pass_threads(workers); }

// Runs a pass with `workers` workers (see pass_workers) over `pass_slots`
// slots, until read() or take() says it is over. Whatever read(), take() or
// the caller's work throw comes out of it once every thread has ended; a
// worker's thread short of memory leaves its batch to the caller.
void run_pass(PassSteps& steps, size_t workers);

}  // namespace kestovan
