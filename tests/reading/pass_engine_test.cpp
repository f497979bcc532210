/*
 * Drives run_pass with a small pass that needs no file: read numbers the batches from 1, work
 * squares the number, and take collects the squares on the calling thread. The three steps share
 * an array of slots, and the engine says which slot each call is for. Fields set before the run
 * make a chosen batch run out of memory, throw, or end the pass, and counters show afterwards how
 * much was worked on and where.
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
    // Two slots per thread are all the room the pass has, so the engine must use a slot again only
    // after its result is taken; otherwise squares would go missing or appear out of order.
    Numbers(size_t batches, size_t threads) : batches_(batches), slots_(2 * threads), workers_(pass_workers(threads)) {}

    bool read(size_t slot) override {
        if (next_ > batches_) return false;
        if (next_ == throw_on_read) throw std::runtime_error("read");
        // The square is cleared together with the new number, so a batch taken without having been
        // worked on yields 0 instead of a leftover result.
        slots_[slot] = {next_++, 0};
        return true;
    }
    void work(size_t worker, size_t slot) override {
        ASSERT_LT(worker, workers_);
        Slot& s = slots_[slot];
        // Fails only away from the calling thread, so the same batch succeeds when the caller
        // works on it. It throws before the counters, which then count finished work only.
        if (s.number == short_of_memory && std::this_thread::get_id() != caller_) throw std::bad_alloc();
        if (std::this_thread::get_id() != caller_) ++worked_elsewhere;
        ++worked;
        s.square = s.number * s.number;
    }
    bool take(size_t slot) override {
        EXPECT_EQ(std::this_thread::get_id(), caller_) << "results are taken on the calling thread";
        if (slots_[slot].number == throw_on_take) throw std::runtime_error("take");
        taken.push_back(slots_[slot].square);
        // The result is stored before the answer is given, so with stop_after 3 the third square
        // is kept and the pass ends with three.
        return taken.size() < stop_after;
    }

    std::vector<uint64_t> squares() const {
        std::vector<uint64_t> expected;
        for (uint64_t n = 1; n <= batches_; ++n) expected.push_back(n * n);
        return expected;
    }

    uint64_t short_of_memory = 0;  // the batch whose work on a worker's thread runs out of memory
    // Batches are numbered from 1, so the 0 in this and the neighbouring fields means that no
    // batch is affected.
    uint64_t throw_on_read = 0;
    uint64_t throw_on_take = 0;
    size_t stop_after = SIZE_MAX;
    std::vector<uint64_t> taken;
    // Atomic because several workers may finish at the same time.
    std::atomic<size_t> worked = 0;
    std::atomic<size_t> worked_elsewhere = 0;

private:
    struct Slot {
        uint64_t number;
        uint64_t square;
    };
    size_t batches_;
    uint64_t next_ = 1;
    std::vector<Slot> slots_;
    size_t workers_;
    // Set on construction, so a Numbers has to be created on the thread that calls run_pass.
    std::thread::id caller_ = std::this_thread::get_id();
};

struct Case {
    size_t batches;
    size_t threads;
};

TEST(PassEngine, EveryBatchIsTakenOnceInTheOrderRead) {
    // The sizes include no batches, fewer batches than threads, and 1001 batches that use the 16
    // slots of eight threads many times over.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{100, 1}, Case{0, 4}, Case{1, 4}, Case{3, 4}, Case{1001, 8}}) {
        SCOPED_TRACE(std::to_string(c.batches) + " batches on " + std::to_string(c.threads) + " threads");
        Numbers pass(c.batches, c.threads);
        run_pass(pass, pass_workers(c.threads));
        EXPECT_EQ(pass.taken, pass.squares());
        EXPECT_EQ(pass.worked, c.batches);
        if (c.threads == 1) {
            EXPECT_EQ(pass.worked_elsewhere, 0u) << "one thread is the caller's own";
        }
    }
}

TEST(PassEngine, TakingNoMoreStopsThePassWithLittleWorkAhead) {
    for (const size_t threads : {size_t{1}, size_t{4}}) {
        Numbers pass(100000, threads);
        pass.stop_after = 3;
        run_pass(pass, pass_workers(threads));
        EXPECT_EQ(pass.taken.size(), 3u);
        // The bound is the three batches taken plus one for each slot: 5 with one thread and 11
        // with four.
        EXPECT_LE(pass.worked, 3 + 2 * threads) << "no worker runs far ahead of what is taken";
    }
}

TEST(PassEngine, ABatchAWorkerWasShortOfMemoryForIsWorkedOnByTheCaller) {
    Numbers pass(50, 4);
    pass.short_of_memory = 17;
    run_pass(pass, pass_workers(4));
    // Square 289 of batch 17 must stand in its place between 256 and 324, as if nothing had
    // failed.
    EXPECT_EQ(pass.taken, pass.squares());
}

TEST(PassEngine, WhatAReadOrATakeThrowsComesOutOnceTheThreadsHaveEnded) {
    for (const size_t threads : {size_t{1}, size_t{3}}) {
        Numbers reading(100, threads);
        reading.throw_on_read = 40;
        EXPECT_THROW(run_pass(reading, pass_workers(threads)), std::runtime_error);
        Numbers taking(100, threads);
        taking.throw_on_take = 40;
        EXPECT_THROW(run_pass(taking, pass_workers(threads)), std::runtime_error);
        // Batch 40 throws before its square is stored, so exactly the 39 before it are there.
        EXPECT_EQ(taking.taken.size(), 39u);
    }
}

}  // namespace
}  // namespace kestovan
