// The records of a regular file worked on by several threads at once, a batch
// of records each, with each batch's result taken in the order of the file. A
// listing of a million users is work for the processor, not the disk (the file
// is in the page cache), and one core formats far slower than the disk reads.
#pragma once

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace kestovan {

// How many threads a listing may use: the processors this process may run
// on, at most eight; one means no threads at all.
[[nodiscard]] size_t listing_threads();

// Records a listing's batch: enough to make handing it over cheap, few enough
// that every thread's batches stay small (a batch of JSON lines is about 220 KB).
inline constexpr size_t kListingBatchRecords = 256;

// A worker's stack: its work keeps a record's cells at most.
inline constexpr size_t kBatchThreadStack = size_t{256} << 10;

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

// What a pass over the records ended with.
struct BatchesEnd {
    uint64_t records = 0;        // whole records handed on
    int error = 0;               // the errno of a failed read
    bool out_of_memory = false;  // a worker's was short: the rest is the caller's to do, on one thread
};

// Reads `into.size()` bytes at `offset` (fewer at the end of the file): the
// bytes read, and the errno of a failed read.
inline std::pair<size_t, int> read_at(int fd, std::span<uint8_t> into, uint64_t offset) {
    size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {got, errno};
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return {got, 0};
}

// Runs a pass; see for_each_batch below.
template <class Worker, class Output, class Work>
class BatchPass {
public:
    struct Plan {
        int fd;
        uint64_t offset;
        uint64_t records;
        size_t record_size;
        size_t batch_records;
    };

    BatchPass(const Plan& plan, std::vector<Worker>& workers, const Work& work)
        : plan_(plan),
          batches_((plan.records + plan.batch_records - 1) / plan.batch_records),
          work_(work),
          slots_(workers.size() + 2) {
        if (batches_ >= 2 && reserve_buffers(workers.size())) start_threads(workers);
    }
    BatchPass(const BatchPass&) = delete;
    BatchPass& operator=(const BatchPass&) = delete;
    ~BatchPass() { join(); }

    [[nodiscard]] size_t threads() const { return started_; }

    template <class Take>
    BatchesEnd take_in_order(const Take& take) {
        BatchesEnd end;
        for (uint64_t batch = 0; batch < batches_; ++batch) {
            Slot& slot = wait_for(batch);
            if (slot.out_of_memory) {
                end.out_of_memory = true;
                release(slot, batch, false);
                break;
            }
            const bool more = take(static_cast<const Output&>(slot.output));
            end.records += slot.count;
            end.error = slot.error;
            const bool whole = slot.error == 0 && slot.count == batch_size(batch);
            release(slot, batch, more && whole);
            if (!more || !whole) break;
        }
        return end;
    }

private:
    struct Slot {
        Output output;
        uint64_t batch = 0;
        size_t count = 0;
        int error = 0;
        bool out_of_memory = false;  // the work ran out of it: `output` is not the batch's
        bool ready = false;
    };
    struct Job {
        BatchPass* pass;
        Worker* worker;
        std::vector<uint8_t>* buffer;
    };

    // Each worker's read buffer, made here so that a thread never fails for want of one.
    [[nodiscard]] bool reserve_buffers(size_t workers) {
        try {
            buffers_.resize(workers);
            for (std::vector<uint8_t>& buffer : buffers_) buffer.resize(plan_.batch_records * plan_.record_size);
            jobs_.reserve(workers);
            threads_.resize(workers);
            return true;
        } catch (const std::bad_alloc&) {
            return false;  // on one thread, then, as the caller makes it
        }
    }

    void start_threads(std::vector<Worker>& workers) {
        for (size_t i = 0; i < workers.size() && i < batches_; ++i) {
            jobs_.push_back({this, &workers[i], &buffers_[i]});
            if (!start_thread(threads_[started_], jobs_.back())) break;
            ++started_;
        }
    }

    // A small stack, so that several threads fit an address-space limit.
    // False when no thread could be had.
    [[nodiscard]] static bool start_thread(pthread_t& thread, Job& job) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return false;
        pthread_attr_setstacksize(&attributes, kBatchThreadStack);
        const auto body = +[](void* started) -> void* {
            const Job& job = *static_cast<Job*>(started);
            job.pass->run_worker(*job.worker, *job.buffer);
            return nullptr;
        };
        const bool started = pthread_create(&thread, &attributes, body, &job) == 0;
        pthread_attr_destroy(&attributes);
        return started;
    }

    void join() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            slot_freed_.notify_all();
        }
        for (size_t i = 0; i < started_; ++i) pthread_join(threads_[i], nullptr);
        started_ = 0;
    }

    [[nodiscard]] size_t batch_size(uint64_t batch) const {
        return static_cast<size_t>(
            std::min<uint64_t>(plan_.batch_records, plan_.records - batch * plan_.batch_records));
    }

    void run_worker(Worker& worker, std::vector<uint8_t>& buffer) {
        for (std::optional<uint64_t> batch = next_batch(); batch; batch = next_batch()) {
            Slot& slot = slots_[*batch % slots_.size()];
            auto [count, error] = read_batch(*batch, buffer);
            const std::span<const uint8_t> bytes(buffer.data(), count * plan_.record_size);
            bool out_of_memory = false;
            try {
                work_(worker, RecordBatch{*batch * plan_.batch_records + 1, count, bytes, plan_.record_size},
                      slot.output);
            } catch (const std::bad_alloc&) {
                // The caller goes on from this batch on one thread: a thread must not end the program.
                out_of_memory = true;
            }
            std::lock_guard lock(mutex_);
            slot.batch = *batch;
            slot.count = count;
            slot.error = error;
            slot.out_of_memory = out_of_memory;
            slot.ready = true;
            batch_done_.notify_one();  // the caller is the only one waiting for it
        }
    }

    // The next batch whose slot is free, or nothing once the pass is over.
    [[nodiscard]] std::optional<uint64_t> next_batch() {
        std::unique_lock lock(mutex_);
        slot_freed_.wait(lock, [&] { return stop_ || next_ >= batches_ || next_ < taken_ + slots_.size(); });
        if (stop_ || next_ >= batches_) return std::nullopt;
        return next_++;
    }

    // Whole records read, and the errno of a failed read.
    [[nodiscard]] std::pair<size_t, int> read_batch(uint64_t batch, std::vector<uint8_t>& buffer) const {
        const size_t wanted = batch_size(batch) * plan_.record_size;
        const uint64_t offset = plan_.offset + batch * plan_.batch_records * plan_.record_size;
        const auto [got, error] = read_at(plan_.fd, std::span(buffer).first(wanted), offset);
        return {got / plan_.record_size, error};
    }

    Slot& wait_for(uint64_t batch) {
        Slot& slot = slots_[batch % slots_.size()];
        std::unique_lock lock(mutex_);
        batch_done_.wait(lock, [&] { return slot.ready && slot.batch == batch; });
        return slot;
    }

    void release(Slot& slot, uint64_t batch, bool go_on) {
        std::lock_guard lock(mutex_);
        slot.ready = false;
        taken_ = batch + 1;
        if (!go_on) stop_ = true;
        // One slot more is free: one worker can take a batch for it.
        if (go_on) slot_freed_.notify_one();
        else
            slot_freed_.notify_all();
    }

    const Plan plan_;
    const uint64_t batches_;
    const Work& work_;
    std::vector<Slot> slots_;  // two more than workers: each can go on while one is taken
    std::vector<std::vector<uint8_t>> buffers_;
    std::vector<Job> jobs_;
    std::vector<pthread_t> threads_;
    size_t started_ = 0;
    std::mutex mutex_;
    std::condition_variable slot_freed_;  // workers wait on it
    std::condition_variable batch_done_;  // the caller waits on it
    uint64_t next_ = 0;                   // the next batch a worker takes
    uint64_t taken_ = 0;                  // batches handed on
    bool stop_ = false;
};

// Reads `records` records of `record_size` bytes from `offset` on in batches of
// `batch_records`, calls `work(worker, batch, output)` on one of `workers` (one
// thread each) and then `take(output)` on the calling thread, in the order of
// the file; `take` returns false to stop. A file that ends early ends the pass
// after its last whole record. Each worker is touched only by its own thread
// until the pass ends. Nothing when fewer than two threads could be started
// (or were worth it: a file of one batch): nothing was handed on then, and the
// pass is the caller's to make; after a worker ran out of memory, the rest of
// it is.
template <class Worker, class Output, class Work, class Take>
std::optional<BatchesEnd> for_each_batch(int fd, uint64_t offset, uint64_t records, size_t record_size,
                                         size_t batch_records, std::vector<Worker>& workers, const Work& work,
                                         const Take& take) {
    BatchPass<Worker, Output, Work> pass({fd, offset, records, record_size, batch_records}, workers, work);
    if (pass.threads() < 2) return std::nullopt;
    return pass.take_in_order(take);
}

}  // namespace kestovan
