// A console for tests and fuzz targets: keys come from a script, the screen is
// a model a test can read by row and column, and beeps are counted instead of
// sounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace kestovan {

struct Beep {
    unsigned hertz;
    std::chrono::milliseconds duration;
    friend bool operator==(const Beep&, const Beep&) = default;
};

class ScriptedConsole : public ModelledConsole {
public:
    explicit ScriptedConsole(std::string_view keys = {}, int columns = 80, int rows = 25);

    // Keys waiting from the start.
    void type(std::string_view keys);
    // Keys that arrive once key_pressed has been asked `polls` times in all; a
    // read_key that finds nothing else waiting takes them at once.
    void type_after_polls(uint64_t polls, std::string_view keys);
    // A termination signal arriving at the same moment as such keys would.
    void interrupt_after_polls(uint64_t polls, int signal_number);

    uint8_t read_key() override;
    bool key_pressed() override;
    void tone(unsigned hertz) override { tone_hertz_ = hertz; }
    void delay(std::chrono::milliseconds duration) override;
    void no_tone() override { tone_hertz_ = 0; }
    int interrupting_signal() const override { return signal_; }
    bool keys_ran_out() const override { return ran_out_ && signal_ == 0; }
    // A clock that stands still unless told to move, by `step` at each reading
    // of it or at each key_pressed poll (as records are converted): how long a
    // run takes is the test's to say.
    std::chrono::steady_clock::time_point now() const override {
        clock_ += reading_step_;
        return clock_;
    }
    void move_clock_at_each_reading(std::chrono::steady_clock::duration step) { reading_step_ = step; }
    void move_clock_at_each_poll(std::chrono::steady_clock::duration step) { poll_step_ = step; }

    const std::vector<Beep>& beeps() const { return beeps_; }
    // The script ended while a key was awaited; read_key then answers Esc, as the
    // end of a piped standard input does.
    bool ran_out_of_keys() const { return ran_out_; }
    size_t keys_left() const { return keys_.size(); }
    uint64_t polls() const { return polls_; }

    std::string text_at(int x, int y, int length) const { return screen_.text_at(x, y, length); }
    std::string row(int y) const { return screen_.row_text(y); }
    uint8_t colour_at(int x, int y) const { return screen_.at(x, y).fg; }
    // Every row from the top to the last one with text, trailing blanks removed.
    std::vector<std::string> rows() const;

private:
    struct Scheduled {
        uint64_t polls;
        std::string keys;
        int signal_number;
    };
    void release_due();
    void release(const Scheduled& scheduled);

    std::deque<uint8_t> keys_;
    std::deque<Scheduled> scheduled_;
    uint64_t polls_ = 0;
    unsigned tone_hertz_ = 0;
    std::vector<Beep> beeps_;
    bool ran_out_ = false;
    int signal_ = 0;
    mutable std::chrono::steady_clock::time_point clock_{};
    std::chrono::steady_clock::duration reading_step_{};
    std::chrono::steady_clock::duration poll_step_{};
};

}  // namespace kestovan
