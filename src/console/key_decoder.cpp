#include "console/key_decoder.h"

#include <array>
#include <string_view>

#include "text/cp437.h"

namespace kestovan {
namespace {

constexpr uint8_t kEsc = 27;
constexpr size_t kMaxParameters = 32;

// ESC [ n ~ by its number n; 0 for none.
// clang-format off
constexpr std::array<uint8_t, 25> kTildeKeys{
    0, scan::kHome, scan::kInsert, scan::kDelete, scan::kEnd, scan::kPageUp, scan::kPageDown, scan::kHome, scan::kEnd,
    0, 0, 59, 60, 61, 62, 63,      // F1 to F5
    0, 64, 65, 66, 67, 68,         // F6 to F10
    0, scan::kF11, scan::kF12};
// clang-format on

std::optional<uint8_t> tilde_key(int number) {
    const auto at = static_cast<size_t>(number);  // a negative number wraps past the end
    const uint8_t key = at < kTildeKeys.size() ? kTildeKeys[at] : 0;
    return key != 0 ? std::optional<uint8_t>(key) : std::nullopt;
}

// Looks `final_byte` up among `finals`: the byte at its place in `keys`.
std::optional<uint8_t> key_for(uint8_t final_byte, std::string_view finals, std::string_view keys) {
    const size_t at = finals.find(static_cast<char>(final_byte));
    if (at == std::string_view::npos) return std::nullopt;
    return static_cast<uint8_t>(keys[at]);
}

// Final bytes shared by CSI and SS3 forms (ESC [ A and ESC O A are both Up):
// the arrows, the keypad's centre, Home, End and F1 to F4.
std::optional<uint8_t> letter_key(uint8_t final_byte) {
    static constexpr uint8_t kKeys[] = {scan::kUp,     scan::kDown,   scan::kRight, scan::kLeft,
                                        scan::kCentre, scan::kHome,   scan::kEnd,   scan::kF1,
                                        scan::kF1 + 1, scan::kF1 + 2, scan::kF1 + 3};
    return key_for(final_byte, "ABCDEHFPQRS", std::string_view(reinterpret_cast<const char*>(kKeys), sizeof kKeys));
}

// The keypad in application mode (ESC O p .. ESC O y, ESC O M, ...): the keys
// its face shows, as in numeric mode.
std::optional<uint8_t> keypad_key(uint8_t final_byte) {
    return key_for(final_byte, "pqrstuvwxyMjklmnoX", "0123456789\r*+,-./=");
}

// The digits before the first other character: "3;5" gives 3, so a modifier after the semicolon is
// ignored. No digits give 0, and a value over 1000 gives -1 before the int can overflow;
// tilde_key() has no key for either.
int first_number(const std::string& parameters) {
    int number = 0;
    for (char c : parameters) {
        if (c < '0' || c > '9') break;
        number = number * 10 + (c - '0');
        if (number > 1000) return -1;
    }
    return number;
}

}  // namespace

std::optional<uint8_t> KeyDecoder::next_key() {
    if (keys_.empty()) return std::nullopt;
    const uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
}

void KeyDecoder::special(uint8_t scan_code) {
    // ground() drops NUL bytes, so a 0 in the queue marks a scan code.
    keys_.push_back(0);
    keys_.push_back(scan_code);
}

void KeyDecoder::feed(uint8_t byte) {
    switch (state_) {
        case State::Ground: ground(byte); break;
        case State::Escape: escape(byte); break;
        case State::Csi: csi(byte); break;
        case State::CsiLinux: csi_linux(byte); break;
        case State::Ss3: ss3(byte); break;
        case State::Utf8: utf8(byte); break;
    }
}

void KeyDecoder::timeout() {
    switch (state_) {
        case State::Escape: keys_.push_back(kEsc); break;
        case State::Utf8:  // not UTF-8 after all: a code page 437 terminal's bytes
            for (char c : utf8_bytes_) keys_.push_back(static_cast<uint8_t>(c));
            break;
        default: break;
    }
    state_ = State::Ground;
}

void KeyDecoder::abandon_and_refeed(uint8_t byte) {
    state_ = State::Ground;
    ground(byte);
}

void KeyDecoder::ground(uint8_t byte) {
    // Read before it is overwritten, so only an LF directly after the CR is swallowed: CR LF LF
    // gives two Enters.
    const bool after_cr = after_cr_;
    after_cr_ = byte == '\r';
    // Without escape sequences an ESC falls through to the last branch and is queued at once, with
    // no timeout needed.
    if (byte == kEsc && escape_sequences_) {
        state_ = State::Escape;
    } else if (byte == '\r') {
        keys_.push_back(13);
    } else if (byte == '\n') {
        if (!after_cr) keys_.push_back(13);
    } else if (byte == 127) {
        keys_.push_back(8);
    } else if (byte == 0) {
        // Ctrl-Space; no key of ours.
    } else if (utf8_keys_ && Utf8Decoder::is_lead(byte)) {
        state_ = State::Utf8;
        utf8_bytes_.assign(1, static_cast<char>(byte));
        utf8_.reset();
        utf8_.feed(byte);
    } else {
        keys_.push_back(byte);
    }
}

void KeyDecoder::escape(uint8_t byte) {
    if (byte == '[') {
        state_ = State::Csi;
        parameters_.clear();
    } else if (byte == 'O') {
        state_ = State::Ss3;
    } else if (byte == kEsc) {
        keys_.push_back(kEsc);  // the first ESC stood alone; the second may start a sequence
    } else if (byte < 0x20 || byte >= 0x7F) {
        // Neither a sequence nor Alt with a key: the held ESC was a key of its own and goes in
        // ahead of this byte.
        keys_.push_back(kEsc);
        abandon_and_refeed(byte);
    } else {
        state_ = State::Ground;  // Alt with a key: not a key of ours
    }
}

void KeyDecoder::csi(uint8_t byte) {
    // The Linux console sends ESC [ [ A to ESC [ [ E for F1 to F5. After parameters a '[' is an
    // ordinary final byte.
    if (byte == '[' && parameters_.empty()) {
        state_ = State::CsiLinux;
    } else if (byte >= 0x20 && byte <= 0x3F) {
        // Past the limit bytes are still consumed but not stored, so a long sequence can't grow
        // the string and its final byte still ends it.
        if (parameters_.size() < kMaxParameters) parameters_ += static_cast<char>(byte);
    } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Ground;
        finish_csi(byte);
    } else {
        abandon_and_refeed(byte);
    }
}

void KeyDecoder::finish_csi(uint8_t final_byte) {
    // Private forms (ESC [ ? ..., ESC [ < ... mouse reports) are never keys.
    if (!parameters_.empty() && (parameters_[0] < '0' || parameters_[0] > ';')) return;
    const std::optional<uint8_t> key = final_byte == '~' ? tilde_key(first_number(parameters_))
                                                         : letter_key(final_byte);
    if (key) special(*key);
}

void KeyDecoder::csi_linux(uint8_t byte) {
    // One byte ends this form whatever it is: 'C' gives 59 + 2 = 61, F3, and another printable
    // byte vanishes with the sequence.
    state_ = State::Ground;
    if (byte >= 'A' && byte <= 'E') special(static_cast<uint8_t>(scan::kF1 + byte - 'A'));
    else if (byte < 0x20 || byte > 0x7E)
        abandon_and_refeed(byte);
}

void KeyDecoder::ss3(uint8_t byte) {
    if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Ground;
        if (auto key = keypad_key(byte)) keys_.push_back(*key);
        else if (auto scan_code = letter_key(byte))
            special(*scan_code);
    } else if (byte >= 0x20 && byte <= 0x3F) {
        // modifier digits some terminals put inside SS3
    } else {
        abandon_and_refeed(byte);
    }
}

void KeyDecoder::utf8(uint8_t byte) {
    const Utf8Decoder::Step step = utf8_.feed(byte);
    if (step == Utf8Decoder::Step::Interrupted) {
        // The bytes held so far make no character, so each becomes a key of its own, ahead of the
        // byte that interrupted them.
        for (char c : utf8_bytes_) keys_.push_back(static_cast<uint8_t>(c));
        abandon_and_refeed(byte);
        return;
    }
    utf8_bytes_ += static_cast<char>(byte);
    if (step == Utf8Decoder::Step::Pending) return;
    state_ = State::Ground;
    if (step != Utf8Decoder::Step::Character) return;
    // Only printable characters: a typed '←' must not become the byte 27 (Esc).
    const std::optional<uint8_t> cp437 = unicode_to_cp437(utf8_.code_point());
    if (cp437 && *cp437 >= 0x20) keys_.push_back(*cp437);
}

}  // namespace kestovan
