#include "driver/appended_before.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

#include "records/user_records.h"

namespace kestovan {
namespace {

constexpr uint64_t kRecordsAtOnce = 256;

// Reads exactly `into.size()` bytes at `offset`: a file shorter than it was is no match.
IoStatus read_exactly(FileSystem& files, int fd, uint64_t offset, std::span<uint8_t> into) {
    for (size_t done = 0; done < into.size();) {
        const IoResult<size_t> read = files.read_at(fd, offset + done, into.subspan(done));
        if (read.failed_with(EINTR)) continue;
        if (!read.ok()) return io_status(read.error());
        if (read.value() == 0) return io_status(EIO);
        done += read.value();
    }
    return {};
}

}  // namespace

IoResult<bool> ends_with_conversion_of(FileSystem& files, int destination_fd, uint64_t destination_records,
                                       int source_fd, uint64_t source_records, const ConversionOptions& options) {
    if (source_records == 0 || source_records > destination_records) return false;
    const RecordConverter converter(options);
    const uint64_t first = destination_records - source_records;
    std::vector<uint8_t> source(static_cast<size_t>(std::min(source_records, kRecordsAtOnce)) * pcb::kRecordSize);
    std::vector<uint8_t> held(static_cast<size_t>(std::min(source_records, kRecordsAtOnce)) * zerova::kRecordSize);
    std::vector<uint8_t> converted(zerova::kRecordSize);
    for (uint64_t done = 0; done < source_records;) {
        const size_t batch = static_cast<size_t>(std::min(source_records - done, kRecordsAtOnce));
        const std::span<uint8_t> from = std::span<uint8_t>(source).first(batch * pcb::kRecordSize);
        const std::span<uint8_t> to = std::span<uint8_t>(held).first(batch * zerova::kRecordSize);
        if (const IoStatus read = read_exactly(files, source_fd, done * pcb::kRecordSize, from); !read.ok())
            return failure(read.error());
        // A destination its user may write but not read tells nothing; what reads it
        // later (an Append's copy of its users) says why it cannot be.
        if (!read_exactly(files, destination_fd, (first + done) * zerova::kRecordSize, to).ok()) return false;
        for (size_t i = 0; i < batch; ++i) {
            converter.convert(std::span<const uint8_t, pcb::kRecordSize>(from.data() + i * pcb::kRecordSize,
                                                                         pcb::kRecordSize),
                              std::span<uint8_t, zerova::kRecordSize>(converted.data(), zerova::kRecordSize));
            if (!std::equal(converted.begin(), converted.end(),
                            to.begin() + static_cast<long>(i * zerova::kRecordSize)))
                return false;
        }
        done += batch;
    }
    return true;
}

}  // namespace kestovan
