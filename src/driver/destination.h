// The destination of a run once it is opened: how its new users reach its name,
// and where that stands. A destination moves through its phases only through
// its own calls:
//
//   Settled     opened, locked and chosen for: a new file made beside it (or,
//               where a rename could not keep the file as it was, written in
//               place, which the run says); nothing written yet
//   Writing     the records go to the file
//   Placed      every new user is under the destination's name: the new file
//               renamed into place, or the file written in place and closed
//   Untouched   the run ended before it wrote: the destination is as it was
//   ThrownAway  the run ended after it wrote, and the new users went with
//               their file: the destination is as it was (a new one, empty)
//   Failed      written in place when the run failed: what it holds is told
//
// An Append fills the new file with the users the destination holds, then the
// new ones, so that a kill or a failure leaves the destination as it was; Esc
// during an Append puts the users written so far in place, in whole records.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "driver/file_name.h"
#include "driver/stage.h"
#include "files/open_file.h"
#include "files/replacement.h"
#include "records/conversion.h"
#include "records/handle_tally.h"
#include "records/user_records.h"

namespace kestovan {

// What the new users do to those the destination holds.
enum class Way {
    Replace,  // they take their place (a new destination, an Overwrite)
    Append,   // they follow the last whole record
};

// A destination as it was opened, before a way of writing it is settled.
struct OpenedDestination {
    FileName name;
    OpenFile file;         // locked from the choice to the end of the run
    FileInfo info;         // of that open file
    FileInfo source;       // the run's source, never taken for a leftover
    bool created = false;  // new: its name is new in its folder too
};

class Destination {
public:
    enum class Phase { Settled, Writing, Placed, Untouched, ThrownAway, Failed };

    Destination() = default;

    // The way of writing settled: a new file beside the destination, or the
    // destination itself, said on a line. A dry run settles nothing that writes:
    // the destination stays as it was opened (for reading, or not at all).
    [[nodiscard]] static Staged<Destination> settle(OpenedDestination opened, Way way, bool dry_run, Console& console,
                                                    FileSystem& files);

    const FileName& name() const { return name_; }
    Phase phase() const { return phase_; }
    bool appends() const { return way_ == Way::Append; }
    bool created() const { return created_; }
    // A regular file can be read back; a device or a pipe just takes what comes.
    bool readable_back() const { return info_.is_regular; }
    // The users it holds that stay before the new ones.
    uint64_t users_kept() const { return start_ / zerova::kRecordSize; }
    // Above the start key, what the run will do to it: "■ O: the 12 users of
    // USERS.DAT give way to 200000 new ones"; `new_users` when the source's size tells.
    void tell_plan(Console& console, std::optional<uint64_t> new_users) const;
    // Whether the users it keeps end with exactly those the `records` of
    // `source_fd` convert to with `options`: an Append made once already.
    [[nodiscard]] IoResult<bool> ends_with_conversion_of(int source_fd, uint64_t records,
                                                         const ConversionOptions& options) const;
    // Where the records go, and from where on.
    int records_fd() const { return replacement_ ? replacement_->file.fd() : file_.fd(); }
    uint64_t start() const { return start_; }

    // The conversion starts: leftovers of runs that were cut short go, an
    // Append's new file gets the users the destination holds, and the space for
    // `records_to_come` (when the source's size tells) is secured before the
    // first record. Esc or a signal meanwhile calls the run off with the
    // destination as it was.
    [[nodiscard]] StageStatus begin_writing(std::optional<uint64_t> records_to_come, Console& console);
    // The record loop's word: the records it wrote end at `end`.
    void wrote(uint64_t end);
    // The handles of the users it keeps, read back into `tally` (from the old
    // file, which the run only reads: this may run beside the record loop).
    [[nodiscard]] IoStatus read_kept_handles(HandleTally& tally) const;
    // Whatever ended the run (`so_far`: done when every record was converted):
    // the new users synced (when `sync`) and put in place, or thrown away;
    // each failure is reported.
    [[nodiscard]] StageStatus finish(bool sync, const StageStatus& so_far, Console& console);
    // Instead of the summary, once the new users went with their file:
    // "■ stopped after N users: DEST is as it was"; with none, the source had
    // no whole user: "■ no whole user to convert: DEST is as it was".
    void report_thrown_away(Console& console, uint64_t converted) const;

private:
    void remove_leftovers_beside(Console& console) const;
    [[nodiscard]] StageStatus prepare_for_records(bool copying, uint64_t bytes);
    [[nodiscard]] StageStatus secure_space(uint64_t bytes);
    [[nodiscard]] StageStatus copy_kept_users();
    [[nodiscard]] bool still_named() const;
    [[nodiscard]] std::optional<std::string_view> changed_meanwhile() const;
    [[nodiscard]] bool users_changed() const;
    [[nodiscard]] bool keeps_new_users(const StageStatus& so_far, const Console& console) const;
    [[nodiscard]] StageStatus finish_replacement(bool sync, const StageStatus& so_far, Console& console);
    [[nodiscard]] StageStatus place(bool sync, Console& console);
    [[nodiscard]] StageStatus finish_in_place(bool sync, const StageStatus& so_far);
    [[nodiscard]] StageStatus sync_in_place();
    [[nodiscard]] StageStatus throw_away(StageStatus ending);
    void give_back_reserved_space();

    FileName name_;
    FileSystem* files_ = nullptr;
    OpenFile file_;
    FileInfo info_;
    FileInfo source_;
    bool created_ = false;
    Way way_ = Way::Replace;
    uint64_t start_ = 0;           // where the first new record goes
    uint64_t users_held_ = 0;      // whole users in it when it was settled
    std::optional<uint64_t> end_;  // where the records written end, once the record loop wrote
    // The new file the records go to, put in the destination's place once all
    // are written; without one, the destination is written in place.
    std::optional<Replacement> replacement_;
    bool reserved_ = false;           // may hold disk blocks past its end for records to come
    Phase phase_ = Phase::Untouched;  // settle() makes it Settled
};

}  // namespace kestovan
