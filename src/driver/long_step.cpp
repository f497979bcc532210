/*
 * Runs slow file operations on a worker thread while the calling thread waits and, once a step has
 * lasted kLongStep, says on the console what is going on. LongStepsShown passes its operations to
 * files_ through run_long_step, which makes one BackgroundStep for each and waits for it. The
 * caller stays blocked until the step ends, so the lambdas may capture its arguments by reference.
 */
#include "driver/long_step.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "text/cp437.h"

namespace kestovan {
namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(10);

void show_step(Console& console, std::string_view what) {
    // Starts a fresh line when the cursor stands partway through one, such as after a prompt.
    if (console.where_x() != 1) console.write(kLineBreak);
    console.set_text_colour(kWhite);
    console.write(kStatusMark);
    console.write_host_text(what);
    console.present();
}

}  // namespace

// The task holds its own copy of the step, so the step can still be called if no thread can be
// started. It then runs here, before the constructor returns, and its result waits in ran_here_.
BackgroundStep::BackgroundStep(const std::function<IoStatus()>& step) {
    std::packaged_task<IoStatus()> task(step);
    done_ = task.get_future();
    try {
        worker_ = std::thread(std::move(task));
    } catch (const std::system_error&) {
        ran_here_ = step();
    }
}

// Destroying a thread that is still joinable would end the program, so a step nobody waited for is
// finished first.
BackgroundStep::~BackgroundStep() {
    if (worker_.joinable()) worker_.join();
}

IoStatus BackgroundStep::wait(Console& console, std::string_view what) {
    // Must come before done_ is touched: without a thread the task was dropped unrun, and its
    // future holds only a broken promise.
    if (ran_here_) return *ran_here_;
    const std::chrono::steady_clock::time_point started = console.now();
    bool shown = false;
    // Each pass sleeps up to 10 ms but wakes as soon as the step ends, so a quick step is not
    // delayed and shows nothing.
    while (done_.wait_for(kLookEvery) != std::future_status::ready) {
        if (shown || console.now() - started < kLongStep) continue;
        show_step(console, what);
        shown = true;
    }
    worker_.join();
    // Rethrows whatever the step threw, and empties the future, so a threaded step can be waited
    // for only once.
    return done_.get();
}

IoStatus run_long_step(Console& console, std::string_view what, const std::function<IoStatus()>& step) {
    BackgroundStep background(step);
    return background.wait(console, what);
}

LongStepsShown::LongStepsShown(FileSystem& files, Console& console, std::string shown_destination)
    : files_(files), console_(console), shown_(std::move(shown_destination)) {}

IoStatus LongStepsShown::copy_start(int from_fd, int to_fd, uint64_t length) {
    return run_long_step(console_, "copying the users of " + shown_,
                         [&] { return files_.copy_start(from_fd, to_fd, length); });
}

IoStatus LongStepsShown::truncate(int fd, uint64_t size) {
    const std::string what = (size == 0 ? "emptying " : "trimming ") + shown_;
    return run_long_step(console_, what, [&] { return files_.truncate(fd, size); });
}

IoStatus LongStepsShown::reserve(int fd, uint64_t offset, uint64_t length) {
    return run_long_step(console_, "securing the space for " + shown_,
                         [&] { return files_.reserve(fd, offset, length); });
}

IoStatus LongStepsShown::rename(const std::string& from, const std::string& to) {
    return run_long_step(console_, "replacing " + shown_, [&] { return files_.rename(from, to); });
}

IoStatus LongStepsShown::sync(int fd) {
    return run_long_step(console_, "syncing " + shown_ + " to the disk", [&] { return files_.sync(fd); });
}

IoStatus LongStepsShown::sync_folder_of(const std::string& path) {
    return run_long_step(console_, "syncing the folder of " + shown_, [&] { return files_.sync_folder_of(path); });
}

}  // namespace kestovan
