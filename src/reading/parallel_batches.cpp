/*
 * Counts the processors in this process's affinity mask and holds the result between one and
 * eight; a failed query counts as one.
 */
#include "reading/parallel_batches.h"

#include <algorithm>

#include <sched.h>

namespace kestovan {

namespace {

constexpr size_t kMostThreads = 8;

}  // namespace

size_t listing_threads() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    return std::clamp<size_t>(static_cast<size_t>(std::max(processors, 1)), 1, kMostThreads);
}

}  // namespace kestovan
