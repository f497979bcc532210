/*
 * Every 32nd call reads the clock and reports which of two independent intervals, frame and input,
 * have run out.
 */
#include "console/frame_pacer.h"

namespace kestovan {
namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(40);
constexpr auto kInputPollInterval = std::chrono::milliseconds(10);
constexpr unsigned kTicksPerClockReading = 32;

}  // namespace

FramePacer::Due FramePacer::tick() {
    if (++ticks_since_clock_ < kTicksPerClockReading) return {};
    ticks_since_clock_ = 0;
    const Clock::time_point now = Clock::now();
    Due due;
    if (now - last_frame_ >= kFrameInterval) {
        due.frame = true;
        // Restarted from now, so after a long gap one frame is due, not a backlog.
        last_frame_ = now;
    }
    if (now - last_input_ >= kInputPollInterval) {
        due.input = true;
        last_input_ = now;
    }
    return due;
}

}  // namespace kestovan
