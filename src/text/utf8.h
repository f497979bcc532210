// UTF-8, the encoding of host text (paths, error messages) and of the keys a
// UTF-8 terminal sends. One decoder for both: it takes one byte at a time, so a
// key reader can feed it as bytes arrive and a string can be run through it.
#pragma once

#include <cstdint>
#include <string>

namespace kestovan {

void append_utf8(std::string& out, char32_t code_point);

class Utf8Decoder {
public:
    enum class Step {
        Character,    // code_point() is complete
        Pending,      // the byte started or continued a sequence
        Invalid,      // the sequence ending with this byte is no character (overlong, surrogate, too large)
        NotALead,     // the byte can start no sequence
        Interrupted,  // the byte is no continuation: the sequence before it was cut off; the byte is not used
    };

    Step feed(uint8_t byte);
    char32_t code_point() const { return code_point_; }
    void reset() { length_ = 0; }

    static bool is_lead(uint8_t byte) { return byte >= 0xC2 && byte <= 0xF4; }

private:
    Step start(uint8_t byte);  // the first byte of a character

    char32_t code_point_ = 0;
    int length_ = 0;  // of the sequence being read; 0 between characters
    int seen_ = 0;
};

}  // namespace kestovan
