// The checks take any bytes without harm, and every record the converter writes,
// from any 400 bytes, passes the Zerova check.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "records/conversion.h"
#include "records/record_check.h"

using namespace kestovan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    [[maybe_unused]] const auto doubt = pcboard_file_doubt(bytes, size);
    [[maybe_unused]] const bool zerova = looks_like_zerova_records(bytes);
    // The fixed-size span below needs a whole record's bytes, so shorter input only exercises the
    // two calls above.
    if (size < pcb::kRecordSize) return 0;
    const std::span<const uint8_t, pcb::kRecordSize> source(data, pcb::kRecordSize);
    [[maybe_unused]] const auto pcboard_problems = check_pcboard_record(source);
    ConversionOptions options;
    // A byte after the record, if there is one, sets the options; input of exactly one record
    // keeps the defaults.
    if (size > pcb::kRecordSize) {
        const uint8_t flags = data[pcb::kRecordSize];
        options.netmail_from_handle = flags & 1;
        options.real_name_from_handle = flags & 2;
        options.use_first_phone = flags & 4;
        options.acp_from_security_level = flags & 8;
        // The upper four bits give 0 to 15, brought into 1 to 4: for flags 0x70, 7 % 4 is 3, so
        // the value is 4.
        options.ratio_type = static_cast<RatioType>(1 + (flags >> 4) % 4);
    }
    ZerovaUserRecord record{};
    RecordConverter(options).convert(source, record);
    if (!check_zerova_record(record).empty()) std::abort();
    return 0;
}
