// What the stages of a run share: how one ends the run early.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "base/exit_status.h"
#include "base/result.h"
#include "console/console.h"
#include "files/file_system.h"

namespace kestovan {

// A failure that ends the program: "Runtime error <status> at <action> <path>: <reason>.",
// the runtime error number being the exit status.
struct Fatal {
    std::string action;
    std::string path;
    int error;
};

// How a stage ended the run early: the exit status, and the failure to report.
struct Ending {
    int status = kExitAbandoned;
    std::optional<Fatal> fatal;

    bool is_fatal() const { return fatal.has_value(); }
};

inline Ending abandoned() { return {kExitAbandoned, std::nullopt}; }
inline Ending refused() { return {kExitRefused, std::nullopt}; }
inline Ending failed(int runtime_error, std::string action, const std::string& path, int error) {
    return {runtime_error, Fatal{std::move(action), path, error}};
}

// What a stage produces, or how it ended the run.
template <class T>
using Staged = Result<T, Ending>;
// A stage that produces nothing but its outcome.
using StageStatus = Staged<Done>;

// After a warning with --yes: nobody is there to read it, so the run stops,
// saying what lets it go on.
[[nodiscard]] Ending refuse_unattended(Console& console);

// A signal that ends the run (Ctrl-C while a FIFO waits for its writer) ends
// the wait; any other one (a resize) lets it go on.
template <class Open>
IoResult<int> open_unless_interrupted(Console& console, Open open) {
    console.present();  // the person sees what the run waits for
    for (;;) {
        if (console.interrupting_signal() != 0) return failure(EINTR);  // came before the open could be interrupted
        IoResult<int> opened = open();
        if (!opened.failed_with(EINTR) || console.interrupting_signal() != 0) return opened;
    }
}

}  // namespace kestovan
