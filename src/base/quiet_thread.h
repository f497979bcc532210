// A helper thread no signal is delivered to: a signal reaches the thread that
// reads the source and looks at the keys, which stops the run after the record
// at hand, and a helper's writes are never cut short by it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>
#include <signal.h>

namespace kestovan {

// Empty when the system has no thread to give: the caller does the work itself.
template <class Work>
std::optional<std::thread> start_quiet_thread(Work&& work) {
    sigset_t every_signal;
    sigset_t before;
    sigfillset(&every_signal);
    pthread_sigmask(SIG_BLOCK, &every_signal, &before);  // the new thread starts with the mask it was made under
    std::optional<std::thread> started;
    try {
        started.emplace(std::forward<Work>(work));
    } catch (const std::system_error&) {
        started.reset();
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

// Tells a helper that waits on `changed` for its work that no more will come,
// and waits for it to end: it sees `stopping` once it has done what it was given.
// The helper is gone after, and `stopping` false again.
inline void stop_helper(std::optional<std::thread>& helper, std::mutex& mutex, std::condition_variable& changed,
                        bool& stopping) {
    if (!helper) return;
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    helper->join();
    helper.reset();
    stopping = false;
}

}  // namespace kestovan
