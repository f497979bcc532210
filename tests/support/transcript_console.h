// A scripted console that also keeps its transcript: everything the program
// wrote, each colour it set and each tone it sounded, in order. Two runs that
// should look and sound the same to the operator compare their transcripts;
// when keys were read plays no part.
#pragma once

#include <string>
#include <string_view>

#include "support/scripted_console.h"

namespace kestovan::testing {

class TranscriptConsole : public ScriptedConsole {
public:
    using ScriptedConsole::ScriptedConsole;

    void clear_screen() override;
    void set_text_colour(uint8_t colour) override;
    void set_background(uint8_t colour) override;
    void write(std::string_view cp437) override;
    void write_glyphs(std::string_view cp437) override;
    void write_host_text(std::string_view utf8) override;
    void goto_xy(int x, int y) override;
    void hide_cursor() override;
    void restore_cursor() override;
    void tone(unsigned hertz) override;
    void delay(std::chrono::milliseconds duration) override;
    void no_tone() override;

    // One entry a line: what was done and with what, text as written.
    const std::string& transcript() const { return transcript_; }

private:
    void note(std::string_view what, std::string_view detail);

    std::string transcript_;
};

}  // namespace kestovan::testing
