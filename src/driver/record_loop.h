// The record loop: read a record, convert it, show its handle, hand it to the
// destination's writer (which writes and writes back the blocks before it on a
// thread of its own), then give the operator the chance to call the rest off.
#pragma once

#include <cstdint>

#include "command/command_line.h"
#include "driver/destination.h"
#include "driver/source.h"
#include "records/conversion.h"
#include "records/handle_tally.h"

namespace kestovan {

struct LoopEnd {
    uint64_t converted = 0;
    StageStatus ending;        // done: every record of the source was converted
    uint64_t source_tail = 0;  // bytes after the last whole record, once the source was read to its end
};

// Each converted user's handle goes to `handles`, unless that is null (nobody
// will count them). The destination is told where the records written end.
[[nodiscard]] LoopEnd convert_records(Source& source, Destination& destination, const ConversionOptions& options,
                                      bool sync, Console& console, FileSystem& files, HandleTally* handles);

}  // namespace kestovan
