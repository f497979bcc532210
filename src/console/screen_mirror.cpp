/*
 * Applies each screen operation to the window's model and, when present, the transcript's. Program
 * text is split at cursor controls, while host text goes in cell by cell. Placing a field sets
 * field_placed_, which the next write consumes or cancels, so only glyphs written directly after
 * placement are cut to the window.
 */
#include "console/screen_mirror.h"

#include <algorithm>
#include <utility>

#include "text/cp437.h"

namespace kestovan {
namespace {

size_t find_cursor_control(std::string_view cp437) {
    for (size_t i = 0; i < cp437.size(); ++i) {
        const char c = cp437[i];
        if (c == '\b' || c == '\r' || c == '\n') return i;
    }
    return std::string_view::npos;
}

}  // namespace

void write_program_text(ScreenModel& screen, std::string_view cp437) {
    while (!cp437.empty()) {
        const size_t control = find_cursor_control(cp437);
        // For "ab\rcd" this puts "ab", then "cd" on the next pass; with no control left, npos
        // makes substr take everything.
        screen.put_cp437(cp437.substr(0, control));
        if (control == std::string_view::npos) return;
        switch (cp437[control]) {
            case '\b': screen.backspace(); break;
            case '\r': screen.carriage_return(); break;
            default: screen.line_feed();
        }
        cp437.remove_prefix(control + 1);
    }
}

void write_host_text(ScreenModel& screen, std::string_view utf8) {
    for (char32_t c : host_text_to_cells(utf8)) screen.put(c);
}

void ScreenMirror::clear() {
    field_placed_ = false;
    each([](ScreenModel& model) { model.clear(); });
}

void ScreenMirror::write(std::string_view cp437) {
    field_placed_ = false;
    each([cp437](ScreenModel& model) { write_program_text(model, cp437); });
}

void ScreenMirror::write_glyphs(std::string_view cp437) {
    // The exchange limits the cut to one write. Without a transcript the text goes out uncut.
    if (std::exchange(field_placed_, false) && transcript_) {
        transcript_->put_cp437(cp437);
        // One byte is one glyph: with 40 columns and x at 38, two are kept. The max stops a
        // negative difference from becoming a huge size_t.
        window_.put_cp437(cp437.substr(0, static_cast<size_t>(std::max(0, window_.columns() - window_.x()))));
        return;
    }
    each([cp437](ScreenModel& model) { model.put_cp437(cp437); });
}

void ScreenMirror::write_host_text(std::string_view utf8) {
    field_placed_ = false;
    // The qualification is needed because the member's name hides the free function.
    each([utf8](ScreenModel& model) { kestovan::write_host_text(model, utf8); });
}

void ScreenMirror::move_to(int x, int y) {
    field_placed_ = true;
    each([x, y](ScreenModel& model) { model.move_to(x, y); });
}

void ScreenMirror::place_field(int x) {
    field_placed_ = true;
    each([x](ScreenModel& model) { model.place_field(x); });
}

}  // namespace kestovan
