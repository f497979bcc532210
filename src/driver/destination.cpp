#include "driver/destination.h"

#include <cassert>
#include <cerrno>

#include "driver/appended_before.h"
#include "driver/checkpoints.h"
#include "driver/leftovers.h"
#include "driver/run_summary.h"
#include "text/counted.h"
#include "text/cp437.h"

namespace kestovan {
namespace {

// What the file system needs of its own beside the records (indirect blocks and
// the like, on file systems that count free space rather than reserve it).
uint64_t file_system_margin(uint64_t bytes) { return bytes / 64 + (uint64_t{64} << 10); }

// A pipe or a device has nothing to sync (EINVAL), nor a folder entry to keep.
bool cannot_be_synced(const IoStatus& status) { return status.failed_with(EINVAL); }

}  // namespace

Staged<Destination> Destination::settle(OpenedDestination opened, Way way, bool dry_run, Console& console,
                                        FileSystem& files) {
    Destination destination;
    destination.name_ = std::move(opened.name);
    destination.files_ = &files;
    destination.file_ = std::move(opened.file);
    destination.info_ = opened.info;
    destination.source_ = opened.source;
    destination.created_ = opened.created;
    destination.way_ = way;
    destination.phase_ = Phase::Settled;
    const FileInfo& info = destination.info_;
    if (info.is_regular) destination.users_held_ = info.size / zerova::kRecordSize;
    if (way == Way::Append) destination.start_ = destination.users_held_ * zerova::kRecordSize;
    if (dry_run) return destination;
    Result<Replacement, NoReplacement> made = make_replacement(destination.name_.typed(), destination.file_.fd(), info,
                                                               files);
    if (made.ok()) {
        destination.replacement_ = std::move(made).value();
        return destination;
    }
    if (made.error().in_place.empty())
        return destination.name_.failed(kExitWriteFailed, "creating the new file beside", made.error().error);
    // A pipe or a device such as /dev/null just takes what comes: there is nothing to keep.
    if (!info.is_character_device && !info.is_fifo)
        destination.name_.warn(console, " is written in place: " + std::string(made.error().in_place));
    // Written in place, an Append's records follow the last whole one.
    if (const IoStatus sought = files.seek(destination.file_.fd(), destination.start_); !sought.ok() && info.is_regular)
        return destination.name_.failed(kExitWriteFailed, "opening", sought.error());
    return destination;
}

bool Destination::still_named() const {
    const IoResult<FileInfo> named = files_->info(name_.typed());
    return named.ok() && named.value().same_file_as(info_);
}

// Records written now would go to a file nobody can find by that name; users
// added or taken away meanwhile (a board still up) would be lost to an Append,
// which keeps the users counted at the choice.
std::optional<std::string_view> Destination::changed_meanwhile() const {
    if (!still_named()) return " was removed or replaced while the run waited";
    if (users_changed()) return " changed while the run waited";
    return std::nullopt;
}

bool Destination::users_changed() const {
    if (!appends() || !info_.is_regular) return false;
    const IoResult<FileInfo> now = files_->info(file_.fd());
    return now.ok() && now.value().size / zerova::kRecordSize != users_held_;
}

StageStatus Destination::begin_writing(std::optional<uint64_t> records_to_come, Console& console) {
    assert(phase_ == Phase::Settled);
    if (const IoResult<FileInfo> info = files_->info(file_.fd()); info.ok()) info_ = info.value();
    if (const std::optional<std::string_view> refusal = changed_meanwhile()) {
        if (console.where_x() != 1) console.write(kLineBreak);
        return name_.refuse(console, *refusal);
    }
    phase_ = Phase::Writing;
    if (replacement_) remove_leftovers_beside(console);
    const uint64_t bytes = records_to_come.value_or(0) * zerova::kRecordSize;
    const bool copying = replacement_ && start_ > 0;
    const bool reserving = (replacement_ || info_.is_regular) && bytes > 0;
    if (!copying && !reserving) return {};
    if (StageStatus prepared = prepare_for_records(copying, reserving ? bytes : 0); !prepared.ok()) return prepared;
    if (escape_pressed_meanwhile(console)) return abandoned();
    return {};
}

// The long steps before the first record: the users kept copied, the space secured.
StageStatus Destination::prepare_for_records(bool copying, uint64_t bytes) {
    if (copying) {
        if (StageStatus copied = copy_kept_users(); !copied.ok()) return copied;
    }
    if (bytes == 0) return {};
    return secure_space(bytes);
}

void Destination::remove_leftovers_beside(Console& console) const {
    const IoResult<FileInfo> own = files_->info(replacement_->file.fd());
    remove_leftovers(replacement_->target, {info_, source_, own.ok() ? own.value() : FileInfo{}}, console, *files_);
}

// The users kept, in the new file before the first new one: shared with the old
// file where the file system clones, copied inside the kernel otherwise.
StageStatus Destination::copy_kept_users() {
    const int fd = replacement_->file.fd();
    if (const IoStatus copied = files_->copy_start(file_.fd(), fd, start_); !copied.ok())
        return name_.failed(kExitWriteFailed, "copying the users of", copied.error());
    if (const IoStatus sought = files_->seek(fd, start_); !sought.ok())
        return name_.failed(kExitWriteFailed, "copying the users of", sought.error());
    return {};
}

// Where the file system can, the blocks are reserved; where it cannot, the free
// space is counted, with the blocks of the old users an overwrite in place
// writes over.
StageStatus Destination::secure_space(uint64_t bytes) {
    const int fd = records_fd();
    reserved_ = true;  // even a reservation that failed may have taken some blocks
    const IoStatus reserved = files_->reserve(fd, start_, bytes);
    // Some file systems say EINVAL for a reservation they do not offer.
    if (!reserved.failed_with(EOPNOTSUPP) && !reserved.failed_with(EINVAL)) {
        if (reserved.ok()) return {};
        return name_.failed(kExitWriteFailed, "reserving", reserved.error());
    }
    reserved_ = false;
    const IoResult<uint64_t> free = files_->free_space(fd);
    if (!free.ok()) return {};  // nothing to tell by: the writes will say
    const uint64_t written_over = !replacement_ && way_ == Way::Replace ? info_.allocated : 0;
    if (free.value() + written_over < bytes + file_system_margin(bytes))
        return name_.failed(kExitWriteFailed, "reserving", ENOSPC);
    return {};
}

void Destination::wrote(uint64_t end) {
    assert(phase_ == Phase::Writing && end >= start_);
    end_ = end;
}

IoStatus Destination::read_kept_handles(HandleTally& tally) const {
    return read_held_handles(*files_, file_.fd(), users_kept(), tally);
}

// Cutting a file at its own size lets go of the blocks reserved past it.
void Destination::give_back_reserved_space() {
    if (!reserved_) return;
    const int fd = records_fd();
    const IoResult<FileInfo> info = files_->info(fd);
    if (!info.ok()) return;
    [[maybe_unused]] const IoStatus given_back = files_->truncate(fd, info.value().size);
}

StageStatus Destination::finish(bool sync, const StageStatus& so_far, Console& console) {
    assert(phase_ == Phase::Untouched || phase_ == Phase::Settled || phase_ == Phase::Writing);
    if (phase_ == Phase::Untouched) return {};  // never settled: the run ended before it had a destination
    if (phase_ == Phase::Settled) {
        if (replacement_) discard(*replacement_, *files_);
        phase_ = Phase::Untouched;
        return {};
    }
    StageStatus finished = replacement_ ? finish_replacement(sync, so_far, console) : finish_in_place(sync, so_far);
    file_ = OpenFile();  // what there was to report of it is reported
    return finished;
}

// Every record converted keeps the new users, unless the source had none to
// take the place of the old ones (a new destination then stays as it was
// created, empty, and the run says so). Esc during an Append keeps those written (the
// users before them are whole in the new file); a signal asks for the run's
// end, which leaves the destination as it was, as a kill does.
bool Destination::keeps_new_users(const StageStatus& so_far, const Console& console) const {
    const bool some_written = end_ && *end_ > start_;
    if (so_far.ok()) return some_written;
    if (so_far.error().is_fatal()) return false;
    return appends() && some_written && console.interrupting_signal() == 0;
}

StageStatus Destination::throw_away(StageStatus ending) {
    discard(*replacement_, *files_);
    phase_ = Phase::ThrownAway;
    return ending;
}

StageStatus Destination::finish_replacement(bool sync, const StageStatus& so_far, Console& console) {
    if (!keeps_new_users(so_far, console)) return throw_away({});
    give_back_reserved_space();
    if (sync) {
        const IoStatus synced = files_->sync(replacement_->file.fd());
        if (!synced.ok()) return throw_away(name_.failed(kExitWriteFailed, "syncing", synced.error()));
        // Syncing a large file takes a while: Esc or a signal meanwhile still keeps
        // the old users, but Esc does not take back an Append's users.
        const bool called_off = appends() ? signal_arrived_meanwhile(console) : escape_pressed_meanwhile(console);
        if (called_off) return throw_away(abandoned());
    }
    // A name that leads elsewhere now is someone else's: it is not taken.
    if (!still_named()) return throw_away(name_.failed(kExitWriteFailed, "replacing", ENOENT));
    // Users added to the old file while the run wrote (a board still up) would go with it.
    if (users_changed()) {
        if (console.where_x() != 1) console.write(kLineBreak);
        return throw_away(name_.refuse(console, " changed while the run wrote"));
    }
    return place(sync, console);
}

StageStatus Destination::place(bool sync, Console& console) {
    const Status<PlacementFailure> placed = put_in_place(*replacement_, sync, *files_);
    phase_ = placed.ok() || placed.error().placed ? Phase::Placed : Phase::ThrownAway;
    if (placed.ok()) return {};
    const PlacementFailure& failure = placed.error();
    if (failure.placed) {
        if (console.where_x() != 1) console.write(kLineBreak);
        name_.warn(console,
                   " holds the new users, but its folder could not be synced: a power cut now may bring the "
                   "old file back");
    }
    return name_.failed(kExitWriteFailed, failure.action, failure.error);
}

// Written in place, the old users are cut off only where new ones took their place.
StageStatus Destination::finish_in_place(bool sync, const StageStatus& so_far) {
    const bool no_user_came = so_far.ok() && end_ == start_ && !created_;
    const bool cut_after_last_user = way_ == Way::Replace && end_ && info_.is_regular && !no_user_came;
    // The cut lets go of every block past the last user, those reserved among them.
    if (!cut_after_last_user) give_back_reserved_space();
    if (no_user_came && way_ == Way::Replace) {
        phase_ = Phase::ThrownAway;
        return {};
    }
    phase_ = Phase::Failed;
    if (cut_after_last_user) {
        // Past the new users stand the old ones: a file not cut holds both.
        if (const IoStatus cut = files_->truncate(file_.fd(), *end_); !cut.ok())
            return name_.failed(kExitWriteFailed, "trimming", cut.error());
    }
    if (!so_far.ok() && so_far.error().is_fatal())
        return {};  // the file closes with the run; the first failure is told
    if (sync) {
        if (StageStatus synced = sync_in_place(); !synced.ok()) return synced;
    }
    // The users written are only where the summary says if the name still leads to them.
    if (!still_named()) return name_.failed(kExitWriteFailed, "closing", ENOENT);
    if (const IoStatus closed = file_.close(); !closed.ok())
        return name_.failed(kExitWriteFailed, "closing", closed.error());
    phase_ = Phase::Placed;
    return {};
}

// The records on the disk, and a new file's name in its folder.
StageStatus Destination::sync_in_place() {
    const IoStatus synced = files_->sync(file_.fd());
    if (!synced.ok() && !cannot_be_synced(synced)) return name_.failed(kExitWriteFailed, "syncing", synced.error());
    if (!created_ || !info_.is_regular) return {};
    const IoStatus named = files_->sync_folder_of(name_.typed());
    if (!named.ok() && !cannot_be_synced(named))
        return name_.failed(kExitWriteFailed, "syncing the folder of", named.error());
    return {};
}

namespace {

// "12 users go", "1 user goes".
std::string users_go(uint64_t count) { return counted(count, "user", "users") + (count == 1 ? " goes" : " go"); }

}  // namespace

void Destination::tell_plan(Console& console, std::optional<uint64_t> new_users) const {
    console.set_text_colour(kWhite);
    const auto line = [&](const std::string& before, const std::string& after) {
        name_.write_fitted_status(console, before, after);
    };
    const std::string coming = new_users ? users_go(*new_users) : "the users that come go";
    if (created_) return line(coming + " to the new file ", "");
    if (!info_.is_regular) return line(coming + " to ", "");
    if (way_ == Way::Append) return line("A: " + coming + " after the " + std::to_string(users_held_) + " of ", "");
    if (info_.size == 0) return line(coming + " to ", ", which is empty");
    const std::string new_ones = new_users ? counted(*new_users, "new one", "new ones") : "the new ones as they come";
    if (users_held_ == 0) return line("O: what ", " holds gives way to " + new_ones);
    line("O: the " + counted(users_held_, "user", "users") + " of ",
         std::string(users_held_ == 1 ? " gives" : " give") + " way to " + new_ones);
}

IoResult<bool> Destination::ends_with_conversion_of(int source_fd, uint64_t records,
                                                    const ConversionOptions& options) const {
    return kestovan::ends_with_conversion_of(*files_, file_.fd(), users_kept(), source_fd, records, options);
}

void Destination::report_thrown_away(Console& console, uint64_t converted) const {
    name_.write_status(console,
                       converted > 0 ? "stopped after " + std::to_string(converted) + " users: "
                                     : std::string("no whole user to convert: "),
                       created_ ? " is left empty" : " is as it was");
}

}  // namespace kestovan
