// Whole runs of the lister in process, and the small users files they read:
// PCBoard records made field by field, converted by the real converter.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/result.h"
#include "lister/lister.h"
#include "records/conversion.h"
#include "support/files.h"

namespace kestovan::testing {

struct Listing {
    int status;
    std::string out;
    std::string err;
};

// Keeps what the lister writes; fails with `error` once `room` bytes are taken.
class StringSink final : public ListingSink {
public:
    // With the defaults no write fails.
    explicit StringSink(size_t room = SIZE_MAX, int error = 0) : room_(room), error_(error) {}
    Status<int> write(std::string_view bytes) override {
        // Checked before anything is added, so a write that doesn't fit is refused whole: with
        // room for 10 and 8 held, 3 more bytes fail and the text stays at 8.
        if (text.size() + bytes.size() > room_) return failure(error_);
        text += bytes;
        return {};
    }
    std::string text;

private:
    size_t room_;
    int error_;
};

// Without a width the run counts as one that doesn't write to a terminal.
inline Listing list(const std::vector<std::string>& arguments, std::optional<size_t> width = std::nullopt,
                    TextEncoding encoding = TextEncoding::Utf8) {
    StringSink out;
    std::ostringstream err;
    const int status = run_lister(arguments, out, err, width, encoding);
    return {status, out.text, err.str()};
}

// A separator at the end adds no empty part, but two in a row do: "a\n\nb\n" gives "a", "" and
// "b". Empty text gives no parts.
inline std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

inline PcbUserRecord pcb_user(std::string_view name, std::string_view city = "SPRINGFIELD, IL") {
    PcbUserRecord record;
    record.fill(' ');
    // Copied at full length, so the name must fit in the 25 bytes before the city, which would
    // otherwise overwrite its end.
    std::memcpy(record.data(), name.data(), name.size());
    std::memcpy(record.data() + 25, city.data(), city.size());
    std::memcpy(record.data() + 61, "555-0100", 8);
    std::memcpy(record.data() + 87, "961225", 6);
    std::memcpy(record.data() + 93, "23:59", 5);
    // Both 8-byte counters become MBF zeros; the spaces from the fill would read as a tiny
    // fraction.
    std::memset(record.data() + 208, 0, 16);
    record[224] = 'N';
    return record;
}

inline Bytes joined(const std::vector<PcbUserRecord>& records) {
    Bytes file;
    for (const PcbUserRecord& record : records) file.insert(file.end(), record.begin(), record.end());
    return file;
}

inline Bytes converted(const std::vector<PcbUserRecord>& records, const ConversionOptions& options = {}) {
    const RecordConverter converter(options);
    // Sized up front, so each record is converted straight into its own 1000 bytes: record 2 goes
    // to bytes 2000 to 2999.
    Bytes file(records.size() * 1000);
    for (size_t k = 0; k < records.size(); ++k)
        converter.convert(records[k], std::span<uint8_t, 1000>(file.data() + k * 1000, 1000));
    return file;
}

}  // namespace kestovan::testing
