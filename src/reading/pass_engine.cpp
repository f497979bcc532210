#include "reading/pass_engine.h"

#include <algorithm>
#include <array>
#include <barrier>
#include <memory>
#include <new>
#include <optional>

#include <pthread.h>
#include <sched.h>

namespace kestovan {

namespace {

constexpr size_t kMostThreads = 8;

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

// The slots are two rounds of one batch a thread: round `phase % 2` is worked
// on in each phase while the caller takes the other round's results and reads
// its next batches. A barrier ends each phase; what one side writes in a
// phase, the other reads only after it.
class Pass {
public:
    Pass(PassSteps& steps, size_t workers)
        : steps_(steps),
          threads_(pass_threads(workers)),
          filled_(pass_slots(workers)),
          short_of_memory_(pass_slots(workers)) {}

    void run() {
        start_threads();
        try {
            make_the_pass();
        } catch (...) {
            stop_workers();
            throw;
        }
        stop_workers();
    }

private:
    struct Worker {
        Pass* pass;
        size_t index;
        void operator()() const { pass->run_worker(index); }
    };

    size_t slot(size_t round, size_t worker) const { return round * threads_ + worker; }

    // The caller alone when no more than one worker thread could be had.
    void start_threads() {
        if (threads_ < 2) return;
        bodies_.reserve(threads_);
        for (size_t i = 0; i < threads_; ++i) bodies_.push_back(Worker{this, i});
        barrier_.emplace(static_cast<std::ptrdiff_t>(threads_ + 1));
        for (size_t i = 0; i < threads_; ++i) {
            auto thread = std::make_unique<WorkerThread>(bodies_[i]);
            if (!thread->started()) break;
            workers_.push_back(std::move(thread));
        }
        if (workers_.size() == threads_) return;
        // Too few: the ones started are told to end at once, and the caller does the work.
        for (size_t missing = workers_.size(); missing < threads_; ++missing) barrier_->arrive_and_drop();
        finishing_[0] = true;
        barrier_->arrive_and_wait();
        workers_.clear();
        barrier_.reset();
        threads_ = 1;
    }

    void make_the_pass() {
        read_round(0);
        bool taking_previous = false;
        for (size_t round = 0;; round = 1 - round) {
            const bool finished = !any_filled(round);
            work_on(round, finished);
            if (taking_previous) take_round(1 - round);
            if (finished) return;
            read_round(1 - round);
            taking_previous = true;
        }
    }

    bool any_filled(size_t round) const {
        for (size_t i = 0; i < threads_; ++i)
            if (filled_[slot(round, i)]) return true;
        return false;
    }

    void read_round(size_t round) {
        for (size_t i = 0; i < threads_; ++i) {
            const size_t at = slot(round, i);
            filled_[at] = reading_ && taking_ && steps_.read(at);
            short_of_memory_[at] = false;
            if (!filled_[at]) reading_ = false;
        }
    }

    void take_round(size_t round) {
        for (size_t i = 0; i < threads_; ++i) {
            const size_t at = slot(round, i);
            if (!filled_[at]) continue;
            filled_[at] = false;
            if (!taking_) continue;
            if (short_of_memory_[at]) steps_.work(threads_, at);
            taking_ = steps_.take(at);
        }
    }

    // The round's batches worked on: by the workers, who start on them now
    // (or end, when the pass is over), or here.
    void work_on(size_t round, bool finished) {
        if (!barrier_) {
            for (size_t i = 0; i < threads_ && !finished; ++i)
                if (filled_[slot(round, i)]) steps_.work(0, slot(round, i));
            return;
        }
        finishing_[round] = finished;
        barrier_->arrive_and_wait();
        if (finished) workers_ended_ = true;
        phase_round_ = 1 - round;
    }

    void run_worker(size_t index) {
        for (size_t round = 0;; round = 1 - round) {
            barrier_->arrive_and_wait();
            if (finishing_[round]) return;
            const size_t at = slot(round, index);
            if (!filled_[at]) continue;
            try {
                steps_.work(index, at);
            } catch (const std::bad_alloc&) {
                short_of_memory_[at] = true;  // a thread must not end the program
            }
        }
    }

    // After a pass that ended early (something thrown), the workers finish
    // their round and end.
    void stop_workers() {
        if (barrier_ && !workers_ended_) {
            finishing_[phase_round_] = true;
            barrier_->arrive_and_wait();
            workers_ended_ = true;
        }
        workers_.clear();
    }

    PassSteps& steps_;
    size_t threads_;
    // One flag a slot, each its own byte: the caller and a worker write
    // neighbouring ones at once.
    std::vector<char> filled_;
    std::vector<char> short_of_memory_;
    std::array<bool, 2> finishing_{};
    size_t phase_round_ = 0;  // the round the next phase works on
    bool reading_ = true;
    bool taking_ = true;
    bool workers_ended_ = false;
    std::optional<std::barrier<>> barrier_;
    std::vector<Worker> bodies_;
    std::vector<std::unique_ptr<WorkerThread>> workers_;
};

}  // namespace

size_t listing_threads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    return std::clamp<size_t>(static_cast<size_t>(std::max(processors, 1)), 1, kMostThreads);
}

void run_pass(PassSteps& steps, size_t workers) { Pass(steps, workers).run(); }

}  // namespace kestovan
