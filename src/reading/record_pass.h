// One pass over a file's records in batches: each batch worked on by a worker,
// its result taken in the file's order. A regular file is read on several
// threads; anything else, what a file holds past its size when it was opened
// (records added since), and what is left past a worker that ran out of memory,
// on this one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reading/parallel_batches.h"
#include "reading/users_format.h"
#include "reading/users_input.h"

namespace kestovan {

// A file opened and its format told: `shown` is its name as a terminal may show it.
struct FileInHand {
    const std::string& shown;
    const std::string& path;
    UsersFormat format;
    UsersInput& input;
};

// As many workers as the file can use: one for each thread a regular file is
// read on, one for anything else.
template <class Worker>
std::vector<Worker> workers_for(const UsersInput& input, const auto& make) {
    std::vector<Worker> workers;
    const size_t count = input.rewindable() ? listing_threads() : 1;
    for (size_t i = 0; i < count; ++i) workers.push_back(make());
    return workers;
}

// Gives each batch of the file's records to `work` with a worker, and its
// output to `take`, in the file's order, while `take` returns true. Returns how
// many records there were.
template <class Output, class Worker>
uint64_t for_each_batch(const FileInHand& file, std::vector<Worker>& workers, const auto& work, const auto& take) {
    const size_t size = record_size(file.format);
    UsersInput& input = file.input;
    uint64_t number = 0;
    if (workers.size() > 1 && input.rewindable()) {
        const uint64_t start = input.position();
        const uint64_t records = (*input.size() - std::min(start, *input.size())) / size;
        bool taking = true;
        const auto taken = [&](const Output& output) { return taking = take(output); };
        const std::optional<BatchesEnd> end = for_each_batch<Worker, Output>(input.descriptor(), start, records, size,
                                                                             kListingBatchRecords, workers, work,
                                                                             taken);
        if (end) {
            input.moved_to(start + end->records * size, end->error);
            number = end->records;
            if (end->error != 0 || !taking) return number;
        }
    }
    Output output;
    for (auto bytes = input.next_records(size, kListingBatchRecords); !bytes.empty();
         bytes = input.next_records(size, kListingBatchRecords)) {
        const size_t count = bytes.size() / size;
        work(workers.front(), RecordBatch{number + 1, count, bytes, size}, output);
        number += count;
        if (!take(output)) break;
    }
    return number;
}

}  // namespace kestovan
