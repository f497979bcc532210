// --compare: a Zerova file checked against the PCBoard file it was converted
// from, user by user, on several threads where both are regular files.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "output/listing_output.h"
#include "text/shown_text.h"

namespace kestovan {

struct ComparedFiles {
    std::string pcboard;
    std::string zerova;
    std::optional<uint64_t> start;  // --start: the Zerova record of the first converted user
    // The first file is read as PCBoard (--pcboard), the second as Zerova
    // (--zerova), whatever they look like.
    bool pcboard_named = false;
    bool zerova_named = false;
    bool json = false;
};

// Compares the two files: findings and the summary on
// `out`, a file that cannot be read or stands in the wrong place as a line on
// `err`. Returns the exit status.
[[nodiscard]] int compare_files(const ComparedFiles& files, OutputBuffer& out, std::ostream& err,
                                TextEncoding encoding);

}  // namespace kestovan
