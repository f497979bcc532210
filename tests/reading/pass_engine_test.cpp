/*
 * Runs the pass engine over made-up batches whose right results are known, and checks what is
 * taken, in which order and on which thread. A test sets the fields of a Numbers, hands it to
 * run_pass, and then looks at the squares and counts it gathered. The constructor and run_pass
 * must get the same number of threads, since the slots are sized from it. The last test checks
 * run_parts alone.
 */
#include "reading/pass_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestovan {
namespace {

// A pass over batches numbered from 1: each slot holds a batch's number and
// the square the work makes of it; what is taken is kept in order.
class Numbers final : public PassSteps {
public:
    Numbers(size_t batches, size_t threads, BatchReading reading)
        : batches_(batches),
          reading_(reading),
          slots_(pass_slots(pass_workers(threads))),
          workers_(pass_workers(threads)) {}

    bool read(size_t slot, uint64_t batch) override {
        // The engine counts batches from 0 and the test from 1, so a field below left at 0 matches
        // no batch.
        const uint64_t number = batch + 1;
        const bool on_caller = std::this_thread::get_id() == caller_;
        if (reading_ == BatchReading::InOrder) {
            EXPECT_TRUE(on_caller) << "a stream is read on the calling thread";
            EXPECT_EQ(number, ++read_in_order) << "a stream is read batch after batch";
            if (taken_before_each_read) {
                // The batch's place is also the count of those read before it: when batch 5 is
                // read, five squares must already be in taken.
                EXPECT_EQ(taken.size(), batch) << "what was read is taken before a wait";
            }
        }
        if (number > batches_ || number == ends_early_at) return false;
        if (number == throw_on_read) throw std::runtime_error("read");
        if (!on_caller) ++read_elsewhere;
        slots_[slot] = {number, 0};
        return true;
    }
    bool read_would_wait() override { return taken_before_each_read; }
    void work(size_t worker, size_t slot) override {
        ASSERT_LT(worker, workers_);
        Slot& s = slots_[slot];
        // Throws only off the calling thread, and before the counts go up, so the caller can work
        // on the batch again and it still counts once in worked.
        if (s.number == short_of_memory && std::this_thread::get_id() != caller_) throw std::bad_alloc();
        if (std::this_thread::get_id() != caller_) ++worked_elsewhere;
        ++worked;
        s.square = s.number * s.number;
    }
    bool take(size_t slot) override {
        EXPECT_EQ(std::this_thread::get_id(), caller_) << "results are taken on the calling thread";
        if (slots_[slot].number == throw_on_take) throw std::runtime_error("take");
        taken.push_back(slots_[slot].square);
        // The batch that reaches the limit is kept: with stop_after at 3, the third take stores
        // its square and then returns false.
        return taken.size() < stop_after;
    }

    std::vector<uint64_t> squares(uint64_t last) const {
        std::vector<uint64_t> expected;
        for (uint64_t n = 1; n <= last; ++n) expected.push_back(n * n);
        return expected;
    }
    std::vector<uint64_t> squares() const { return squares(batches_); }

    uint64_t short_of_memory = 0;  // the batch whose work on a worker's thread runs out of memory
    uint64_t throw_on_read = 0;
    uint64_t throw_on_take = 0;
    uint64_t ends_early_at = 0;           // by place: a batch that says the input ends, though later ones would not
    bool taken_before_each_read = false;  // in order: the input keeps every read waiting
    size_t stop_after = SIZE_MAX;
    // A plain vector will do, as take belongs on the calling thread; the counters below are atomic
    // because work and reads by place may run on several threads at once.
    std::vector<uint64_t> taken;
    std::atomic<size_t> worked = 0;
    std::atomic<size_t> worked_elsewhere = 0;
    std::atomic<size_t> read_elsewhere = 0;
    uint64_t read_in_order = 0;

private:
    struct Slot {
        uint64_t number;
        uint64_t square;
    };
    size_t batches_;
    BatchReading reading_;
    std::vector<Slot> slots_;
    size_t workers_;
    // Set when the object is built, so run_pass must be called from the thread that built it, or
    // the checks against caller_ fail.
    std::thread::id caller_ = std::this_thread::get_id();
};

struct Case {
    size_t batches;
    size_t threads;
};

constexpr BatchReading kReadings[] = {BatchReading::InOrder, BatchReading::ByPlace};

std::string named(BatchReading reading) { return reading == BatchReading::InOrder ? "in order" : "by place"; }

TEST(PassEngine, EveryBatchIsTakenOnceInItsOrder) {
    for (const BatchReading reading : kReadings)
        for (const Case c : {Case{0, 1}, Case{1, 1}, Case{100, 1}, Case{0, 4}, Case{1, 4}, Case{3, 4}, Case{1001, 8}}) {
            SCOPED_TRACE(std::to_string(c.batches) + " batches on " + std::to_string(c.threads) + " threads, read " +
                         named(reading));
            Numbers pass(c.batches, c.threads, reading);
            run_pass(pass, pass_workers(c.threads), reading);
            EXPECT_EQ(pass.taken, pass.squares());
            EXPECT_EQ(pass.worked, c.batches);
            if (c.threads == 1) {
                EXPECT_EQ(pass.worked_elsewhere, 0u) << "one thread is the caller's own";
                EXPECT_EQ(pass.read_elsewhere, 0u);
            }
            // Of the cases only 1001 batches on eight threads gets here; for the smaller ones
            // nothing is claimed about which thread read what.
            if (c.threads > 1 && c.batches > 100 && reading == BatchReading::ByPlace) {
                EXPECT_EQ(pass.read_elsewhere, pass.worked_elsewhere) << "the workers read their own batches";
                EXPECT_GT(pass.read_elsewhere, 0u);
            }
        }
}

TEST(PassEngine, ABatchReadByPlaceThatSaysTheInputEndsEndsThePassThere) {
    Numbers pass(100, 4, BatchReading::ByPlace);
    // Batches 32 to 100 can still be read, and a worker may already have done some of them. None
    // may be taken, so the last square kept is that of 30, which is 900.
    pass.ends_early_at = 31;
    run_pass(pass, pass_workers(4), BatchReading::ByPlace);
    EXPECT_EQ(pass.taken, pass.squares(30));
}

TEST(PassEngine, AStreamThatKeepsItsReaderWaitingHasWhatWasReadTakenFirst) {
    Numbers pass(40, 4, BatchReading::InOrder);
    pass.taken_before_each_read = true;
    run_pass(pass, pass_workers(4), BatchReading::InOrder);
    EXPECT_EQ(pass.taken, pass.squares());
}

TEST(PassEngine, TakingNoMoreStopsThePassWithLittleWorkAhead) {
    for (const BatchReading reading : kReadings)
        for (const size_t threads : {size_t{1}, size_t{4}}) {
            SCOPED_TRACE(named(reading));
            Numbers pass(100000, threads, reading);
            pass.stop_after = 3;
            run_pass(pass, pass_workers(threads), reading);
            EXPECT_EQ(pass.taken.size(), 3u);
            // The bound allows the three batches taken and one more for each slot, so work may run
            // ahead only as far as there are slots to hold it.
            EXPECT_LE(pass.worked, 3 + pass_slots(pass_workers(threads)))
                << "no worker runs far ahead of what is taken";
        }
}

TEST(PassEngine, ABatchAWorkerWasShortOfMemoryForIsWorkedOnByTheCaller) {
    for (const BatchReading reading : kReadings) {
        SCOPED_TRACE(named(reading));
        Numbers pass(50, 4, reading);
        // If a worker gets batch 17, its work throws before the square is set, and 289 reaches
        // taken only once the caller has done that work.
        pass.short_of_memory = 17;
        run_pass(pass, pass_workers(4), reading);
        EXPECT_EQ(pass.taken, pass.squares());
    }
}

TEST(PassEngine, WhatAReadOrATakeThrowsComesOutOnceTheThreadsHaveEnded) {
    for (const BatchReading reading : kReadings)
        for (const size_t threads : {size_t{1}, size_t{3}}) {
            SCOPED_TRACE(named(reading) + " on " + std::to_string(threads) + " threads");
            Numbers reading_pass(100, threads, reading);
            reading_pass.throw_on_read = 40;
            EXPECT_THROW(run_pass(reading_pass, pass_workers(threads), reading), std::runtime_error);
            // Read in order on three threads, the pass must still throw, but how many batches were
            // taken by then is left open.
            if (reading == BatchReading::ByPlace || threads == 1) {
                EXPECT_EQ(reading_pass.taken.size(), 39u) << "the batches before it are taken";
            }
            Numbers taking(100, threads, reading);
            taking.throw_on_take = 40;
            EXPECT_THROW(run_pass(taking, pass_workers(threads), reading), std::runtime_error);
            EXPECT_EQ(taking.taken.size(), 39u);
        }
}

TEST(PassEngine, EveryPartRunsOnceAndWhatOneThrowsComesOut) {
    std::vector<std::atomic<int>> runs(300);
    // Parts may run on different threads, hence the atomic counters; a part run twice would show
    // as 2 and one left out as 0.
    run_parts(runs.size(), [&](size_t part) { ++runs[part]; });
    for (const std::atomic<int>& part : runs) EXPECT_EQ(part, 1);
    EXPECT_THROW(run_parts(300,
                           [](size_t part) {
                               if (part == 123) throw std::bad_alloc();
                           }),
                 std::bad_alloc);
}

}  // namespace
}  // namespace kestovan
