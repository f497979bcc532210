// How far a long conversion has come, beside the handle on the progress line:
// once a run has taken a second, the users done and, where the source's size
// tells, the percent of its users. A run under a second shows nothing more.
//
// Where the whole count does not fit after the handle's field (a window
// narrower than 62 columns or so), it stands at the end of the row, over the
// end of the handle's field, in a shorter form where it must; it is then
// written again after every handle, which would otherwise cover it. A window
// resized during the run gets the count placed for its new width at the next
// record.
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
// What a count at the end of a narrow row leaves of the handle, where it can.
inline constexpr size_t kLeastHandleShown = 8;

class ProgressCount {
public:
    // `users_to_come`: the source's users, when its size tells (0 tells nothing).
    ProgressCount(Console& console, std::optional<uint64_t> users_to_come);

    // After each record's handle; looks at the clock only every so many records.
    void record_done(uint64_t converted) {
        if (++since_look_ >= kRecordsPerLook) look(converted);
        else if (shown_)
            keep_in_sight(converted);
    }
    // Looks at the clock now: before the source keeps the run waiting.
    void look(uint64_t converted);
    // After the last record: the count it ended at, where one is shown.
    void finish(uint64_t converted);

    // "1234 users", with ", 41%" when the users to come are known.
    static std::string text(uint64_t converted, std::optional<uint64_t> users_to_come);

    // The count as it stands on a row of `columns`, never in the last column
    // (writing there would wrap the row): its text and first column, the blank
    // before it included where it stands over the handle's field.
    struct Placed {
        std::string text;
        int column = 0;
        friend bool operator==(const Placed&, const Placed&) = default;
    };
    static std::optional<Placed> place(uint64_t converted, std::optional<uint64_t> users_to_come, int columns);

private:
    static constexpr unsigned kRecordsPerLook = 1024;
    void keep_in_sight(uint64_t converted);
    void show(uint64_t converted);
    void draw(const Placed& placed);

    Console& console_;
    std::optional<uint64_t> users_to_come_;
    std::chrono::steady_clock::time_point started_;
    unsigned since_look_ = 0;
    bool shown_ = false;
    int columns_ = 0;               // the width the count was placed for
    std::optional<Placed> placed_;  // as it was last written
};

}  // namespace kestovan
