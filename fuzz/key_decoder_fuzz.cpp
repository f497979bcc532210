// Any bytes at any pace decode into keys the readers understand: a 0 is always
// followed by a known scan code, and a timeout always settles the decoder.
#include <cstdint>
#include <cstdlib>

#include "console/key_decoder.h"

namespace {

bool known_scan_code(uint8_t code) {
    using namespace kestovan::scan;
    return (code >= kF1 && code <= kF10) || code == kF11 || code == kF12 || code == kHome || code == kUp ||
           code == kPageUp || code == kLeft || code == kCentre || code == kRight || code == kEnd || code == kDown ||
           code == kPageDown || code == kInsert || code == kDelete || code == kShiftTab;
}

void drain(kestovan::KeyDecoder& decoder) {
    while (auto key = decoder.next_key()) {
        if (*key == 10) std::abort();  // LF is always Enter by now
        if (*key == 0) {
            auto scan = decoder.next_key();
            if (!scan || !known_scan_code(*scan)) std::abort();
        }
    }
}

}  // namespace

// The input's first half is the bytes; bit i of the second half says whether the
// escape timeout passed before byte i.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int mode = 0; mode < 4; ++mode) {
        const bool escape_sequences = mode & 1, utf8 = mode & 2;
        kestovan::KeyDecoder decoder(escape_sequences, utf8);
        const size_t bytes = size / 2 + size % 2;
        for (size_t i = 0; i < bytes; ++i) {
            const size_t bit = bytes + i / 8;
            if (bit < size && (data[bit] >> (i % 8) & 1)) decoder.timeout();
            decoder.feed(data[i]);
            if (i % 7 == 0) drain(decoder);
        }
        decoder.timeout();
        if (decoder.waiting()) std::abort();
        drain(decoder);
    }
    return 0;
}
