// Any sequence of screen operations, with frames drawn at any points and the
// window resized at any time, leaves a terminal that obeys the renderer's
// bytes showing exactly the model, and the renderer writes only what its
// header lists.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/ansi_interpreter.h"
#include "console/ansi_renderer.h"

namespace {

using kestovan::AnsiRenderer;
using kestovan::ScreenModel;
using kestovan::testing::AnsiInterpreter;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

void check(AnsiInterpreter& terminal, const ScreenModel& model, bool utf8, const std::string& out) {
    if (!terminal.feed(out)) {
        std::fprintf(stderr, "refused: %s\n", terminal.error().c_str());
        std::abort();
    }
    const std::string problem = kestovan::testing::difference(terminal, model, utf8);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
}

void frame(ScreenModel& model, AnsiRenderer& renderer, AnsiInterpreter& terminal, bool utf8) {
    std::string out;
    renderer.draw_changes(model, model.take_changes(), out);
    renderer.draw(model, out);
    check(terminal, model, utf8, out);
}

// `taller`: the window has that many rows more than the model (a huge window, capped).
void operate(Input& in, ScreenModel& model, AnsiRenderer& renderer, AnsiInterpreter& terminal, bool utf8, int taller) {
    switch (in.next() % 12) {
        case 0:
        case 1:
        case 2: {
            const char byte = static_cast<char>(in.next());
            model.put_cp437(std::string_view(&byte, 1));
            break;
        }
        case 3:
            model.carriage_return();
            model.line_feed();
            break;
        case 4: model.line_feed(); break;
        case 5: model.backspace(); break;
        case 6: model.move_to(in.next() % 42, in.next() % 22); break;
        case 7: model.set_foreground(in.next()); break;
        case 8: model.set_background(in.next()); break;
        case 9: model.set_cursor_visible(in.next() & 1); break;
        case 10:
            if (in.next() % 8 == 0) model.clear();
            else
                frame(model, renderer, terminal, utf8);
            break;
        default: {
            if (in.next() % 4 != 0) break;
            frame(model, renderer, terminal, utf8);
            const int columns = 1 + in.next() % 40, rows = 1 + in.next() % 20;
            model.resize(columns, rows);
            terminal.resize(columns, rows + taller);
            std::string out;
            renderer.start_over(model, taller == 0, out);
            if (!terminal.feed(out)) std::abort();
        }
    }
}

}  // namespace

// The first bytes choose the screen size, the character set and the window; the rest are operations.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const int columns = 1 + in.next() % 40;
    const int rows = 1 + in.next() % 20;
    const uint8_t kind = in.next();
    const bool utf8 = (kind & 1) == 0;
    const int taller = (kind & 2) ? 3 : 0;
    ScreenModel model(columns, rows);
    model.journal_changes();
    AnsiRenderer renderer(columns, rows, utf8, taller == 0);
    AnsiInterpreter terminal(columns, rows + taller, utf8);
    while (in.more()) operate(in, model, renderer, terminal, utf8, taller);
    frame(model, renderer, terminal, utf8);
    return 0;
}
