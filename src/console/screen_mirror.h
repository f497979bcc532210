// The program's screen operations applied to every model a console keeps, in
// one place: the window's model, and where a transcript is written beside the
// terminal, the transcript's model of the plain text's fixed size.
//
// The program is told the place and width of one model, the lead: the
// transcript's when there is one, so what it writes is the same whatever the
// window. A field it places (the progress name) is cut on the window's model
// at its last column, as the program would cut it for a narrow window, so the
// terminal never wraps or scrolls for it. The program places a field only on
// the row it is on: each model keeps its own row.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen_model.h"

namespace kestovan {

// Program text into a model: byte 8 moves left, CR and LF break lines, every
// other byte is shown as its glyph.
void write_program_text(ScreenModel& screen, std::string_view cp437);
// Host text (UTF-8) into a model, each character as the one-column cell it is
// shown as: a control byte is a visible glyph.
void write_host_text(ScreenModel& screen, std::string_view utf8);

class ScreenMirror {
public:
    explicit ScreenMirror(ScreenModel& window) : window_(window) {}
    // The transcript's model from now on, and the lead.
    void add_transcript(ScreenModel& transcript) { transcript_ = &transcript; }

    ScreenModel& lead() { return transcript_ ? *transcript_ : window_; }
    const ScreenModel& lead() const { return transcript_ ? *transcript_ : window_; }

    void clear();
    void set_foreground(uint8_t colour) {
        each([colour](ScreenModel& model) { model.set_foreground(colour); });
    }
    void set_background(uint8_t colour) {
        each([colour](ScreenModel& model) { model.set_background(colour); });
    }
    void set_cursor_visible(bool visible) {
        each([visible](ScreenModel& m) { m.set_cursor_visible(visible); });
    }
    void write(std::string_view cp437);
    void write_glyphs(std::string_view cp437);
    void write_host_text(std::string_view utf8);
    // The cursor to (x, y) in every model.
    void move_to(int x, int y);
    // A field placed at column x of the row each model is on.
    void place_field(int x);

private:
    template <class Operation>
    void each(Operation operation) {
        operation(window_);
        if (transcript_) operation(*transcript_);
    }

    ScreenModel& window_;
    ScreenModel* transcript_ = nullptr;
    bool field_placed_ = false;  // a field was placed last: what is written next is that field
};

}  // namespace kestovan
