// The pace of a terminal while work runs: between records the program asks
// millions of times a second whether a key was pressed; the pacer says when
// it is time to draw a frame (a few dozen a second) and to look at the keyboard
// (a hundred times a second), reading the clock on every 32nd question only.
// Text overwritten before anyone could see it never costs terminal time.
#pragma once

#include <chrono>

namespace kestovan {

class FramePacer {
public:
    struct Due {
        bool frame = false;
        bool input = false;
    };

    // One question between records.
    Due tick();

private:
    using Clock = std::chrono::steady_clock;

    unsigned ticks_since_clock_ = 0;
    Clock::time_point last_frame_{};
    Clock::time_point last_input_{};
};

}  // namespace kestovan
