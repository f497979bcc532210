// How far a long conversion has come, beside the handle on the progress line:
// once a run has taken a second, the users done and, where the source's size
// tells, the percent of its users. A run under a second shows nothing more.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"

namespace kestovan {

// Where each handle is shown, after "■ converting ", and the field it fills.
inline constexpr int kProgressColumn = 14;
inline constexpr size_t kProgressWidth = 30;
// The count's column: one blank after the handle's field.
inline constexpr int kProgressCountColumn = kProgressColumn + static_cast<int>(kProgressWidth) + 1;

class ProgressCount {
public:
    // `users_to_come`: the source's users, when its size tells (0 tells nothing).
    ProgressCount(Console& console, std::optional<uint64_t> users_to_come);

    // After each record; looks at the clock only every so many records.
    void record_done(uint64_t converted) {
        if (++since_look_ >= kRecordsPerLook) look(converted);
    }
    // Looks at the clock now: before the source keeps the run waiting.
    void look(uint64_t converted);
    // After the last record: the count it ended at, where one is shown.
    void finish(uint64_t converted);

    // "1234 users", with ", 41%" when the users to come are known.
    static std::string text(uint64_t converted, std::optional<uint64_t> users_to_come);

private:
    static constexpr unsigned kRecordsPerLook = 1024;
    void show(uint64_t converted);

    Console& console_;
    std::optional<uint64_t> users_to_come_;
    std::chrono::steady_clock::time_point started_;
    unsigned since_look_ = 0;
    bool shown_ = false;
};

}  // namespace kestovan
