/*
 * Turns screen rows into an append-only text stream, keeping in emitted_ what the current row has
 * already sent so that later calls add only the rest. Prompt, status and typing calls send parts
 * of a row early; leave_row completes it and resets that state for the next one. Comparisons are
 * made in UTF-8, and encoding comes last.
 */
#include "console/plain_renderer.h"

#include <algorithm>
#include <utility>

#include "text/glyph_encoding.h"

namespace kestovan {
namespace {

size_t characters_in(std::string_view utf8) {
    // Counts the bytes that don't continue a character, so the three bytes of '■' count as one.
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Where `a` and `b` part, never inside a character.
size_t common_prefix(const std::string& a, const std::string& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    while (n > 0 && n < a.size() && (a[n] & 0xC0) == 0x80) --n;
    return n;
}

std::string text_before_cursor(const ScreenModel& screen) { return screen.text_at(1, screen.y(), screen.x() - 1); }

}  // namespace

// Each public call builds its text in UTF-8, as the model gives it, and the stream gets it in its encoding.
void PlainRenderer::finish_rows(const std::vector<std::string>& rows, std::string& out) {
    std::string text;
    for (const std::string& row : rows) leave_row(row, text);
    out += encode_for_stream(text, utf8_);
}

void PlainRenderer::leave_row(const std::string& row, std::string& out) {
    // The exchange forgets line_ whichever way the test goes, so an equal row further down is
    // still written.
    if (std::exchange(line_, std::nullopt) == row && emitted_.empty()) {
        prompt_.reset();
        return;  // out already, as it stands
    }
    if (row.starts_with(emitted_)) {
        out.append(row, emitted_.size());
    } else if (reader_ == PlainReader::Echoed) {
        echo_typing(row, out);
    } else {
        out += '\n' + row;  // what went out was rewritten since: the row again, whole
    }
    out += '\n';
    emitted_.clear();
    prompt_.reset();
}

void PlainRenderer::key_asked(const ScreenModel& screen) {
    // Only the first request on a row is recorded; later ones would take in keys already typed.
    if (reader_ == PlainReader::Watched && emitted_.empty() && !prompt_) prompt_ = text_before_cursor(screen);
}

void PlainRenderer::show_prompt(const ScreenModel& screen, std::string& out) {
    std::string text;
    show_prompt_text(screen, text);
    out += encode_for_stream(text, utf8_);
}

void PlainRenderer::show_prompt_text(const ScreenModel& screen, std::string& out) {
    if (reader_ == PlainReader::Record) return;
    const std::string typed = text_before_cursor(screen);
    if (reader_ == PlainReader::Echoed && !emitted_.empty()) {
        echo_typing(typed, out);
        return;
    }
    if (!emitted_.empty()) return;
    const std::string shown = reader_ == PlainReader::Watched && prompt_ ? *prompt_ : typed;
    // An emptied emitted_ means nothing went out, so leave_row later writes the whole row.
    if (!typed.starts_with(shown)) return;  // the prompt is gone from the row: nothing to show is known final
    emitted_ = shown;
    out += emitted_;
}

void PlainRenderer::echo_typing(const std::string& typed, std::string& out) {
    const size_t kept = common_prefix(emitted_, typed);
    // With "abc" out and "abd" typed, kept is 2: one character is rubbed out, then "d" is
    // appended.
    for (size_t n = characters_in(std::string_view(emitted_).substr(kept)); n > 0; --n) out += "\b \b";
    out.append(typed, kept);
    emitted_ = typed;
}

void PlainRenderer::show_row_so_far(const ScreenModel& screen, std::string& out) {
    if (reader_ == PlainReader::Record) return;
    std::string row = screen.row_text(screen.y());
    if (screen.drawn_in_place()) {  // what stands before its fields, "■ converting"
        row = screen.text_at(1, screen.y(), screen.drawn_in_place_from() - 1);
        // On an all-blank row the search gives npos, and npos + 1 wraps to 0, which erases
        // everything.
        row.erase(row.find_last_not_of(' ') + 1);
    }
    // Only growth is written; a shortened or rewritten row is left to the calls that can handle
    // it.
    if (row.size() <= emitted_.size() || !row.starts_with(emitted_)) return;
    out += encode_for_stream(std::string_view(row).substr(emitted_.size()), utf8_);
    emitted_ = row;
}

void PlainRenderer::show_row_as_line(const ScreenModel& screen, std::string& out) {
    if (reader_ == PlainReader::Record || !screen.drawn_in_place()) return;
    std::string row = screen.row_text(screen.y());
    if (row == line_) return;
    const std::string text = row.starts_with(emitted_) ? row.substr(emitted_.size()) : '\n' + row;
    out += encode_for_stream(text + '\n', utf8_);
    emitted_.clear();
    prompt_.reset();
    // Remembered so that leave_row doesn't write the same row again when the cursor leaves it.
    line_ = std::move(row);
}

void PlainRenderer::end(const ScreenModel& screen, std::string& out) {
    const std::string row = screen.row_text(screen.y());
    std::string text;
    // An empty row still needs its line ended if part of it went out earlier.
    if (!row.empty() || !emitted_.empty()) leave_row(row, text);
    out += encode_for_stream(text, utf8_);
}

}  // namespace kestovan
