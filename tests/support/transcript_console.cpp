/*
 * Each override adds an entry to the transcript and then hands the same call to ScriptedConsole,
 * so the screen model and the beeps work as they do without a transcript. Key reading is not
 * overridden and leaves no entry.
 */
#include "support/transcript_console.h"

namespace kestovan::testing {

void TranscriptConsole::note(std::string_view what, std::string_view detail) {
    // The space is added even when there is no detail, so "clear screen" is followed by one. Line
    // breaks inside the detail are kept, and such an entry covers several lines.
    transcript_.append(what).append(" ").append(detail).append("\n");
}

void TranscriptConsole::clear_screen() {
    note("clear screen", "");
    ScriptedConsole::clear_screen();
}

void TranscriptConsole::set_text_colour(uint8_t colour) {
    note("colour", std::to_string(colour));
    ScriptedConsole::set_text_colour(colour);
}

void TranscriptConsole::set_background(uint8_t colour) {
    note("background", std::to_string(colour));
    ScriptedConsole::set_background(colour);
}

// An empty write shows nothing, so it is not part of what the operator sees.
void TranscriptConsole::write(std::string_view cp437) {
    if (!cp437.empty()) note("write", cp437);
    ScriptedConsole::write(cp437);
}

void TranscriptConsole::write_glyphs(std::string_view cp437) {
    // Has its own label, so the same bytes sent through write and through write_glyphs make
    // transcripts that differ.
    if (!cp437.empty()) note("glyphs", cp437);
    ScriptedConsole::write_glyphs(cp437);
}

void TranscriptConsole::write_host_text(std::string_view utf8) {
    if (!utf8.empty()) note("host text", utf8);
    ScriptedConsole::write_host_text(utf8);
}

void TranscriptConsole::goto_xy(int x, int y) {
    note("goto", std::to_string(x) + "," + std::to_string(y));
    ScriptedConsole::goto_xy(x, y);
}

void TranscriptConsole::hide_cursor() {
    note("hide cursor", "");
    ScriptedConsole::hide_cursor();
}

void TranscriptConsole::restore_cursor() {
    note("restore cursor", "");
    ScriptedConsole::restore_cursor();
}

void TranscriptConsole::tone(unsigned hertz) {
    note("tone", std::to_string(hertz));
    ScriptedConsole::tone(hertz);
}

void TranscriptConsole::delay(std::chrono::milliseconds duration) {
    // Noted whether or not a tone is on, unlike the beeps of the base class: a silent pause of 250
    // gives "delay 250 ms".
    note("delay", std::to_string(duration.count()) + " ms");
    ScriptedConsole::delay(duration);
}

void TranscriptConsole::no_tone() {
    note("no tone", "");
    ScriptedConsole::no_tone();
}

}  // namespace kestovan::testing
