// An Append run twice adds every user twice: the second run finds its own
// users at the end of the destination. Told by the records themselves: the
// last records of the destination are exactly those the source converts to
// with this run's answers.
#pragma once

#include <cstdint>

#include "files/file_system.h"
#include "records/conversion.h"

namespace kestovan {

// Whether the `destination_records` whole records of `destination_fd` end with
// the conversion of the `source_records` records of `source_fd`. Both files are
// read where they stand, their positions left as they are; the comparison stops
// at the first record that differs. A failure is the source's: a destination
// that cannot be read back is taken to hold no such records.
[[nodiscard]] IoResult<bool> ends_with_conversion_of(FileSystem& files, int destination_fd,
                                                     uint64_t destination_records, int source_fd,
                                                     uint64_t source_records, const ConversionOptions& options);

}  // namespace kestovan
