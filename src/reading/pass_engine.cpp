#include "reading/pass_engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace kestovan {

namespace {

// A thread with a small stack, so that several fit an address-space limit;
// joined when it goes.
class WorkerThread {
public:
    template <class Body>
    explicit WorkerThread(Body& body) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return;
        pthread_attr_setstacksize(&attributes, kBatchThreadStack);
        const auto run = +[](void* started) -> void* {
            (*static_cast<Body*>(started))();
            return nullptr;
        };
        started_ = pthread_create(&thread_, &attributes, run, &body) == 0;
        pthread_attr_destroy(&attributes);
    }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() {
        if (started_) pthread_join(thread_, nullptr);
    }
    [[nodiscard]] bool started() const { return started_; }

private:
    pthread_t thread_{};
    bool started_ = false;
};

// What a slot holds, moved on under the pass's lock: Free until the batch that
// is next for it is read (Filled, in order) or claimed by a worker (Working);
// then its outcome, until the caller takes it and frees the slot.
enum class SlotState : uint8_t { Free, Filled, Working, Done, WorkLeft, Empty, Failed };

bool finished(SlotState state) { return state >= SlotState::Done; }

struct Slot {
    SlotState state = SlotState::Free;
    std::exception_ptr thrown;
};

constexpr uint64_t kNoEnd = std::numeric_limits<uint64_t>::max();

// Batch b lives in slot b % slots; a batch is read or claimed only once the
// batch a whole ring before it is taken, so a slot holds one batch at a time.
class Pass {
public:
    Pass(PassSteps& steps, size_t workers, BatchReading reading)
        : steps_(steps),
          threads_(pass_threads(workers)),
          callers_worker_(workers - 1),
          reading_(reading),
          slots_(workers > 1 ? pass_slots(workers) : 1),
          wake_at_room_(std::max<size_t>(1, threads_ / 2)) {}

    void run() {
        start_threads();
        if (workers_.empty()) return alone();
        try {
            if (reading_ == BatchReading::ByPlace) take_what_workers_read();
            else
                read_and_take();
        } catch (...) {
            stop_threads();
            throw;
        }
        stop_threads();
    }

private:
    struct Worker {
        Pass* pass;
        size_t index;
        void operator()() const { pass->run_worker(index); }
    };

    size_t slot_of(uint64_t batch) const { return static_cast<size_t>(batch % slots_.size()); }

    // As many threads as can be had; none, and the caller does it all.
    void start_threads() {
        if (threads_ < 2) return;
        bodies_.reserve(threads_);
        for (size_t i = 0; i < threads_; ++i) bodies_.push_back(Worker{this, i});
        for (size_t i = 0; i < threads_; ++i) {
            auto thread = std::make_unique<WorkerThread>(bodies_[i]);
            if (!thread->started()) break;
            workers_.push_back(std::move(thread));
        }
    }

    void stop_threads() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        workers_.clear();
    }

    void alone() {
        for (uint64_t batch = 0;; ++batch) {
            if (!steps_.read(0, batch)) return;
            steps_.work(callers_worker_, 0);
            if (!steps_.take(0)) return;
        }
    }

    // --- on the workers' threads ---

    // Slots free for batches not yet claimed.
    size_t room() const { return static_cast<size_t>(next_taken_ + slots_.size() - next_claimed_); }

    bool claimable() const {
        if (reading_ == BatchReading::InOrder) return next_claimed_ < next_read_;
        return next_claimed_ < end_ && next_claimed_ < next_taken_ + slots_.size();
    }

    void run_worker(size_t index) {
        for (;;) {
            uint64_t batch = 0;
            {
                std::unique_lock lock(mutex_);
                ++idle_workers_;
                work_ready_.wait(lock, [this] { return stopping_ || claimable(); });
                --idle_workers_;
                if (stopping_) return;
                batch = next_claimed_++;
                slots_[slot_of(batch)].state = SlotState::Working;
            }
            std::exception_ptr thrown;
            const SlotState outcome = read_and_work(index, batch, thrown);
            bool awaited = false;
            {
                const std::lock_guard lock(mutex_);
                Slot& slot = slots_[slot_of(batch)];
                slot.state = outcome;
                slot.thrown = thrown;
                if (outcome == SlotState::Empty) end_ = std::min(end_, batch);
                awaited = batch == next_taken_;
            }
            if (awaited) batch_finished_.notify_one();
        }
    }

    SlotState read_and_work(size_t index, uint64_t batch, std::exception_ptr& thrown) {
        const size_t slot = slot_of(batch);
        bool read = reading_ == BatchReading::InOrder;
        try {
            if (!read && !steps_.read(slot, batch)) return SlotState::Empty;
            read = true;
            steps_.work(index, slot);
            return SlotState::Done;
        } catch (const std::bad_alloc&) {
            if (read) return SlotState::WorkLeft;  // a thread must not end the program
            thrown = std::current_exception();
        } catch (...) {
            thrown = std::current_exception();
        }
        return SlotState::Failed;
    }

    // --- on the calling thread ---

    void take_what_workers_read() {
        while (take_next()) {
        }
    }

    // Reads ahead while there is room and the input does not keep it waiting;
    // before it waits, it takes what is worked on, so that a pipe's users are
    // shown as they come.
    void read_and_take() {
        for (;;) {
            if (next_taken_ < next_read_ && next_is_finished()) {
                if (!take_next()) return;
                continue;
            }
            if (reading_on_ && next_read_ < next_taken_ + slots_.size() &&
                (next_read_ == next_taken_ || !steps_.read_would_wait())) {
                read_next();
                continue;
            }
            if (next_taken_ == next_read_) return;
            if (!take_next()) return;
        }
    }

    bool next_is_finished() {
        const std::lock_guard lock(mutex_);
        return finished(slots_[slot_of(next_taken_)].state);
    }

    void read_next() {
        const bool filled = steps_.read(slot_of(next_read_), next_read_);
        {
            const std::lock_guard lock(mutex_);
            if (filled) {
                slots_[slot_of(next_read_)].state = SlotState::Filled;
                ++next_read_;
            }
        }
        if (filled) work_ready_.notify_one();
        reading_on_ = filled;
    }

    // Waits for the next batch and takes it; false at the end of the pass.
    bool take_next() {
        const size_t at = slot_of(next_taken_);
        SlotState state{};
        std::exception_ptr thrown;
        {
            std::unique_lock lock(mutex_);
            if (!finished(slots_[at].state)) {
                // Whatever room there is goes to the workers before the wait.
                if (idle_workers_ > 0 && claimable()) {
                    lock.unlock();
                    work_ready_.notify_all();
                    lock.lock();
                }
                batch_finished_.wait(lock, [&] { return finished(slots_[at].state); });
            }
            state = slots_[at].state;
            thrown = std::exchange(slots_[at].thrown, nullptr);
        }
        if (state == SlotState::Empty) return false;
        if (state == SlotState::Failed) std::rethrow_exception(thrown);
        if (state == SlotState::WorkLeft) steps_.work(callers_worker_, at);
        const bool more = steps_.take(at);
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            slots_[at].state = SlotState::Free;
            ++next_taken_;
            wake = reading_ == BatchReading::ByPlace && idle_workers_ > 0 && room() >= wake_at_room_;
        }
        if (wake) work_ready_.notify_all();
        return more;
    }

    PassSteps& steps_;
    size_t threads_;
    size_t callers_worker_;
    BatchReading reading_;

    std::mutex mutex_;
    std::condition_variable work_ready_;      // the workers wait on it
    std::condition_variable batch_finished_;  // the caller waits on it
    // Under the lock.
    std::vector<Slot> slots_;
    // Idle workers are woken together, once this many slots are free (or the
    // caller is about to wait): a wake costs the caller, which takes every
    // batch, more than most takes do.
    size_t wake_at_room_;
    uint64_t next_claimed_ = 0;
    uint64_t next_read_ = 0;  // in order
    uint64_t next_taken_ = 0;
    uint64_t end_ = kNoEnd;  // by place: no batch from it on holds records
    bool stopping_ = false;
    size_t idle_workers_ = 0;
    // The caller's own.
    bool reading_on_ = true;

    std::vector<Worker> bodies_;
    std::vector<std::unique_ptr<WorkerThread>> workers_;
};

// The address space a thread costs: the C library gives each thread that
// allocates a heap of its own, a 64 MiB range. A process held to less than
// that by a limit (ulimit -v) would have each allocation on a thread make
// system calls of its own.
constexpr uint64_t kThreadAddressSpace = uint64_t{128} << 20;

// The threads an address-space limit leaves room for.
size_t threads_within_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostThreads;
    return static_cast<size_t>(limit.rlim_cur / kThreadAddressSpace);
}

}  // namespace

size_t listing_threads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    const size_t threads = std::min(static_cast<size_t>(std::max(processors, 1)), threads_within_limit());
    return std::clamp<size_t>(threads, 1, kMostThreads);
}

// What a part throws on a thread comes out here once every thread has ended.
void run_parts(size_t parts, const std::function<void(size_t)>& part) {
    std::atomic<size_t> next = 0;
    std::mutex thrown_lock;
    std::exception_ptr thrown;
    auto run = [&] {
        try {
            for (size_t i = next++; i < parts; i = next++) part(i);
        } catch (...) {
            next = parts;
            const std::lock_guard lock(thrown_lock);
            if (!thrown) thrown = std::current_exception();
        }
    };
    {
        std::vector<std::unique_ptr<WorkerThread>> threads;
        for (size_t i = 1; i < std::min(listing_threads(), parts); ++i) {
            threads.push_back(std::make_unique<WorkerThread>(run));
            if (!threads.back()->started()) break;
        }
        run();
    }
    if (thrown) std::rethrow_exception(thrown);
}

void run_pass(PassSteps& steps, size_t workers, BatchReading reading) { Pass(steps, workers, reading).run(); }

}  // namespace kestovan
