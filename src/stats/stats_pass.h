// --stats of one file after another: one pass over its records, their tally
// shown as text with charts, or as one JSON object a file.
#pragma once

#include <cstddef>

#include "output/listing_output.h"
#include "reading/record_pass.h"
#include "text/shown_text.h"

namespace kestovan {

class FileStatistics {
public:
    // `width` is the charts': the terminal's, or the usual width on a pipe;
    // `terminal` whether it is a terminal they are drawn on.
    FileStatistics(bool json, size_t width, bool terminal, TextEncoding encoding, OutputBuffer& out)
        : json_(json), width_(width), terminal_(terminal), encoding_(encoding), out_(out) {}

    void show(const FileInHand& file);

private:
    bool json_;
    size_t width_;
    bool terminal_;
    TextEncoding encoding_;
    OutputBuffer& out_;
    size_t files_shown_ = 0;
};

}  // namespace kestovan
