/*
 * Plays a scripted operator: keys move from a schedule into a queue that read_key empties from the
 * front. Each key_pressed call counts a poll, moves the clock and releases what has fallen due,
 * while read_key releases entries early rather than go without. A released signal stays set and
 * decides the answer of both from then on.
 */
#include "support/scripted_console.h"

#include <algorithm>

namespace kestovan {

ScriptedConsole::ScriptedConsole(std::string_view keys, int columns, int rows) : ModelledConsole(columns, rows) {
    type(keys);
}

void ScriptedConsole::type(std::string_view keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }

void ScriptedConsole::type_after_polls(uint64_t polls, std::string_view keys) {
    scheduled_.push_back({polls, std::string(keys), 0});
    // The stable sort keeps entries for the same poll in the order they were added; release_due
    // looks only at the front, so the earliest must be there.
    std::stable_sort(scheduled_.begin(), scheduled_.end(),
                     [](const Scheduled& a, const Scheduled& b) { return a.polls < b.polls; });
}

void ScriptedConsole::interrupt_after_polls(uint64_t polls, int signal_number) {
    type_after_polls(polls, {});
    for (auto& s : scheduled_)
        if (s.polls == polls && s.keys.empty() && s.signal_number == 0) s.signal_number = signal_number;
}

void ScriptedConsole::release(const Scheduled& scheduled) {
    type(scheduled.keys);
    // The first signal to arrive is kept; 0 stands for none.
    if (scheduled.signal_number != 0 && signal_ == 0) signal_ = scheduled.signal_number;
}

void ScriptedConsole::release_due() {
    while (!scheduled_.empty() && scheduled_.front().polls <= polls_) {
        release(scheduled_.front());
        scheduled_.pop_front();
    }
}

uint8_t ScriptedConsole::read_key() {
    // With keys due at polls 5 and 9, a read on an empty queue takes the first lot and leaves the
    // second, and polls_ does not change.
    while (keys_.empty() && signal_ == 0 && !scheduled_.empty()) {
        release(scheduled_.front());
        scheduled_.pop_front();
    }
    if (signal_ != 0) return kEscKey;
    if (keys_.empty()) {
        ran_out_ = true;
        return kEscKey;
    }
    const uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

bool ScriptedConsole::key_pressed() {
    ++polls_;
    clock_ += poll_step_;
    release_due();
    return signal_ != 0 || !keys_.empty();
}

void ScriptedConsole::delay(std::chrono::milliseconds duration) {
    // A delay with no tone on adds no beep, and no delay moves the clock.
    if (tone_hertz_ != 0) beeps_.push_back({tone_hertz_, duration});
}

std::vector<std::string> ScriptedConsole::rows() const {
    std::vector<std::string> rows;
    for (int y = 1; y <= screen_.rows(); ++y) rows.push_back(screen_.row_text(y));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

}  // namespace kestovan
