// The least a one-thread run can cost: the converter's own reading and writing
// of whole records, with the conversion replaced by copying one fixed record
// into each slot and nothing shown. `copy_floor SOURCE DESTINATION [RECORDS_PER_BLOCK]`;
// the block sizes are the converter's, the read block's unless given
// (`copy_floor --block-sizes` prints them).
// What a whole run costs beyond this is conversion and screen; what this costs
// beyond `dd` is the work of touching every byte of the new file once.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/file_system.h"
#include "files/record_files.h"

int main(int argc, char** argv) {
    using namespace kestovan;
    if (argc == 2 && std::strcmp(argv[1], "--block-sizes") == 0) {
        std::printf("reads of %zu records, writes of %zu KiB\n", kRecordsPerBlock, kWriteBytes / 1024);
        return 0;
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: copy_floor SOURCE DESTINATION [RECORDS_PER_BLOCK]\n");
        return 2;
    }
    const size_t records_per_block = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : kRecordsPerBlock;
    if (records_per_block == 0) {
        std::fprintf(stderr, "copy_floor: RECORDS_PER_BLOCK must be a positive number\n");
        return 2;
    }
    PosixFileSystem files;
    const IoResult<int> source_fd = files.open_for_reading(argv[1]);
    // A new file, as the benchmark's runs write: emptying an existing one would have
    // ext4 write it all out at close (its guard for files replaced by truncation).
    IoResult<int> destination_fd = files.create_new(argv[2]);
    const bool existed = destination_fd.failed_with(EEXIST);
    if (existed) destination_fd = files.open_for_writing(argv[2]);
    if (!source_fd.ok() || !destination_fd.ok()) {
        std::fprintf(stderr, "copy_floor: %s\n",
                     std::strerror(source_fd.ok() ? destination_fd.error() : source_fd.error()));
        return 1;
    }
    ZerovaUserRecord fixed{};
    fixed.fill(1);
    SourceRecords source(files, source_fd.value(), records_per_block);
    DestinationRecords destination(files, destination_fd.value(), 0);
    // Where next() points the record; until the first record, at a blank one.
    const PcbUserRecord blank{};
    std::span<const uint8_t, pcb::kRecordSize> record(blank);
    const auto errno_of = [](const IoStatus& status) { return status.ok() ? 0 : status.error(); };
    int error = existed ? errno_of(files.truncate(destination_fd.value(), 0)) : 0;
    while (error == 0 && source.next(record) == SourceRecords::Next::Record) {
        std::memcpy(destination.slot().data(), fixed.data(), fixed.size());
        error = errno_of(destination.commit());
    }
    if (error == 0) error = errno_of(destination.flush());
    if (error == 0) error = errno_of(files.close(destination_fd.value()));
    if (error != 0) std::fprintf(stderr, "copy_floor: %s\n", std::strerror(error));
    return error == 0 ? 0 : 1;
}
