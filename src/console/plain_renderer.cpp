#include "console/plain_renderer.h"

#include <algorithm>

namespace kestovan {
namespace {

size_t characters_in(std::string_view utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Where `a` and `b` part, never inside a character.
size_t common_prefix(const std::string& a, const std::string& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    while (n > 0 && n < a.size() && (a[n] & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

void PlainRenderer::finish_rows(const std::vector<std::string>& rows, std::string& out) {
    for (const std::string& row : rows) leave_row(row, out);
}

void PlainRenderer::leave_row(const std::string& row, std::string& out) {
    std::string text = row.size() >= emitted_.size() ? row : emitted_;
    if (text.compare(0, emitted_.size(), emitted_) == 0) {
        text.erase(0, emitted_.size());
    } else {
        text = "\n" + row;  // the part already out was rewritten: show the row again
    }
    out += text;
    out += '\n';
    emitted_.clear();
}

void PlainRenderer::show_prompt(const ScreenModel& screen, std::string& out) {
    const std::string typed = screen.text_at(1, screen.y(), screen.x() - 1);
    if (emitted_.empty()) {
        emitted_ = typed;
        out += emitted_;
    } else if (echo_) {
        echo_typing(typed, out);
    }
}

void PlainRenderer::echo_typing(const std::string& typed, std::string& out) {
    const size_t kept = common_prefix(emitted_, typed);
    for (size_t n = characters_in(std::string_view(emitted_).substr(kept)); n > 0; --n) out += "\b \b";
    out.append(typed, kept);
    emitted_ = typed;
}

void PlainRenderer::end(const ScreenModel& screen, std::string& out) {
    const std::string row = screen.row_text(screen.y());
    if (!row.empty() || !emitted_.empty()) leave_row(row, out);
}

}  // namespace kestovan
