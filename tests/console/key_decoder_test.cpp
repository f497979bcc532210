#include "console/key_decoder.h"

#include <gtest/gtest.h>

namespace kestovan {
namespace {

// kPause in an input stands for "no byte arrived within the escape timeout".
constexpr char kPause = '\x02';

std::string decode(std::string_view input, bool escape_sequences = true) {
    KeyDecoder decoder(escape_sequences);
    for (char c : input) {
        if (c == kPause) decoder.timeout();
        else
            decoder.feed(static_cast<uint8_t>(c));
    }
    decoder.timeout();
    std::string keys;
    while (auto key = decoder.next_key()) keys += static_cast<char>(*key);
    return keys;
}

std::string special(char scan_code) { return std::string(1, '\0') + scan_code; }

TEST(KeyDecoder, NormalisesWhatTerminalsSend) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a", "a"},
        {"\x7f", "\b"},
        {"\b", "\b"},
        {"\r", "\r"},
        {"\n", "\r"},
        {"\r\n", "\r"},  // one Enter
        {"\r\r", "\r\r"},
        {"\n\n", "\r\r"},
        {std::string(1, '\0'), ""},
        {"\x1b\x02", "\x1b"},  // a lone ESC after the timeout
        {"\x1b\x02\x1b\x02", "\x1b\x1b"},
        {"\x1b\x1b\x02", "\x1b\x1b"},
        {"\x1b\r", "\x1b\r"},
        {"\x1bx", ""},  // Alt-x is no key of ours
        {"\x1b[A", special('H')},
        {"\x1b[B", special('P')},
        {"\x1b[C", special('M')},
        {"\x1b[D", special('K')},
        {"\x1bOA", special('H')},
        {"\x1b[1;5A", special('H')},  // Ctrl-Up
        {"\x1b[H", special('G')},
        {"\x1b[F", special('O')},
        {"\x1b[4~", special('O')},
        {"\x1b[6~", special('Q')},
        {"\x1b[3~", special('S')},
        {"\x1b[2~", special('R')},
        {"\x1bOP", special(';')},       // F1
        {"\x1b[[A", special(';')},      // F1 on the Linux console
        {"\x1b[21~", special('D')},     // F10
        {"\x1b[24~", special('\x86')},  // F12
        {"\x1bOp", "0"},                // the keypad in application mode
        {"\x1bOq", "1"},
        {"\x1bOy", "9"},
        {"\x1bOM", "\r"},  // its Enter
        {"\x1bOk\x1bOm\x1bOn", "+-."},
        {"\x1bOs\x1bOw\x1bOM", "37\r"},
        {"\x1bOz", ""},
        {"\x1b[99~", ""},       // unknown: swallowed whole
        {"\x1b[<0;10;5M", ""},  // a mouse report
        {"\x1b[?1;2c", ""},
        {"\x1b[", ""},  // cut off by the timeout
        {"\x1b[~a", "a"},
        {"\x1b[Ax", special('H') + "x"},
        {"\xc3\xa9", "\x82"},      // é
        {"\xe2\x96\xa0", "\xfe"},  // ■
        {"\xe2\x86\x90", ""},      // ← is byte 27's glyph, and must not become Esc
        {"\xe4\xb8\xad", ""},      // no code page 437 form
        {"\x82", "\x82"},          // a code page 437 terminal's é
        {"\xc7z", "\xc7z"},        // not UTF-8 after all
        {"\xc3", "\xc3"},
    };
    for (const auto& [input, keys] : cases) EXPECT_EQ(decode(input), keys) << ::testing::PrintToString(input);
}

// A code page 437 terminal sends its own bytes: a byte that would lead UTF-8 is
// a key at once, never held for a continuation.
TEST(KeyDecoder, OnACodePage437TerminalEveryByteIsItsOwnKey) {
    KeyDecoder decoder(true, false);
    for (char c : std::string("\xe1\xc4\x80\x8e")) decoder.feed(static_cast<uint8_t>(c));
    EXPECT_FALSE(decoder.waiting());
    std::string keys;
    while (auto key = decoder.next_key()) keys += static_cast<char>(*key);
    EXPECT_EQ(keys, "\xe1\xc4\x80\x8e");
}

TEST(KeyDecoder, FromAPipeEveryEscIsEsc) {
    EXPECT_EQ(decode("\x1b[A", false), "\x1b[A");
    EXPECT_EQ(decode("y\n\x1b", false), "y\r\x1b");
    EXPECT_EQ(decode("\x7f", false), "\b");
}

TEST(KeyDecoder, HoldsAnEscUntilTheSequenceIsDecided) {
    KeyDecoder decoder(true);
    decoder.feed(0x1b);
    EXPECT_TRUE(decoder.waiting());
    EXPECT_FALSE(decoder.has_key());
    decoder.feed('[');
    decoder.feed('A');
    EXPECT_FALSE(decoder.waiting());
    EXPECT_EQ(decoder.next_key(), 0);
    EXPECT_EQ(decoder.next_key(), 'H');
    EXPECT_EQ(decoder.next_key(), std::nullopt);
}

}  // namespace
}  // namespace kestovan
