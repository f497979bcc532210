// Turns the bytes a terminal sends into the keys the converter reads: one byte
// per character key, 0 followed by a PC scan code for a key without a character
// (arrows, function keys, Home, End, ...). Pure: bytes and timeouts in, keys out.
//
// Normalised here, once, so no key reader ever sees raw terminal bytes:
//   DEL (127) and Ctrl-H (8)         -> Backspace 8
//   CR (13), LF (10), CR LF           -> Enter 13 (one Enter for CR LF)
//   ESC, then nothing for a while     -> Esc 27
//   ESC O p..y, ESC O M (keypad)      -> 0..9, Enter 13 (application mode; * + , - . / = too)
//   ESC [ ... final, ESC O x          -> 0 + scan code; unknown sequences vanish whole
//   ESC + other key (Alt-key)         -> nothing
//   UTF-8 character                   -> its code page 437 byte; nothing if it has none
//                                        (on a code page 437 terminal each byte is its own key)
//   NUL                               -> nothing
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "text/utf8.h"

namespace kestovan {

// How long a lone ESC waits for the rest of an escape sequence.
inline constexpr std::chrono::milliseconds kEscapeTimeout{50};

// PC scan codes of the keys without a character.
namespace scan {
inline constexpr uint8_t kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134;
inline constexpr uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kCentre = 76, kRight = 77;
inline constexpr uint8_t kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83, kShiftTab = 15;
}  // namespace scan

class KeyDecoder {
public:
    // Escape sequences are only looked for on a terminal; from a pipe every ESC is Esc.
    // A terminal that speaks code page 437 sends its bytes as they are, never UTF-8.
    explicit KeyDecoder(bool escape_sequences, bool utf8 = true)
        : escape_sequences_(escape_sequences), utf8_keys_(utf8) {}

    void feed(uint8_t byte);
    // No byte came within kEscapeTimeout (or the input ended): a lone ESC is Esc,
    // a cut-off sequence is dropped.
    void timeout();
    // Part of a key is held back, waiting for more bytes or a timeout.
    bool waiting() const { return state_ != State::Ground; }

    bool has_key() const { return !keys_.empty(); }
    std::optional<uint8_t> next_key();

private:
    enum class State { Ground, Escape, Csi, CsiLinux, Ss3, Utf8 };

    void ground(uint8_t byte);
    void escape(uint8_t byte);
    void csi(uint8_t byte);
    void ss3(uint8_t byte);
    void csi_linux(uint8_t byte);
    void utf8(uint8_t byte);
    void finish_csi(uint8_t final_byte);
    void special(uint8_t scan_code);
    void abandon_and_refeed(uint8_t byte);

    bool escape_sequences_;
    bool utf8_keys_;
    State state_ = State::Ground;
    bool after_cr_ = false;
    std::string parameters_;
    Utf8Decoder utf8_;
    std::string utf8_bytes_;
    std::deque<uint8_t> keys_;
};

}  // namespace kestovan
