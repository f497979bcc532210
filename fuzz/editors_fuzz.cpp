// Any keys into any editor: it ends with a value in range or escaped, or keeps
// waiting; it never erases into its prompt, and the answer ends its line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "console/scripted_console.h"
#include "questionnaire/editors.h"

namespace {

using namespace kestovan;

void check(bool condition) {
    if (!condition) std::abort();
}

constexpr std::string_view kPrompt = "Prompt:";

template <class Editor, class InRange>
void drive(Editor editor, const uint8_t* keys, size_t count, InRange in_range) {
    ScriptedConsole console;
    console.write(kPrompt);
    for (size_t i = 0; i < count; ++i) {
        if (keys[i] == 0) {  // a special key: read whole, never given to an editor
            ++i;
            continue;
        }
        const Edit edit = editor.feed(keys[i], console);
        if (edit == Edit::Editing) {
            check(console.where_y() == 1 && console.where_x() > static_cast<int>(kPrompt.size()));
            check(console.row(1).rfind(kPrompt, 0) == 0);
            continue;
        }
        check(in_range(editor));
        // The key choice editor leaves its echo to the question; the others end their line.
        if (edit == Edit::Done && !std::is_same_v<Editor, KeyChoiceEditor>)
            check(console.where_y() == 2 && console.where_x() == 1);
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* keys = data + 1;
    const size_t count = size - 1;
    switch (data[0] % 8) {
        case 0: drive(KeyChoiceEditor("\rYJN"), keys, count, [](const KeyChoiceEditor& e) {
                    return std::string_view("\rYJN\x1b").find(static_cast<char>(e.key())) != std::string_view::npos;
                });
                break;
        case 1: drive(MenuChoiceEditor{}, keys, count, [](const MenuChoiceEditor& e) { return e.value() >= 1 && e.value() <= 4; }); break;
        case 2: drive(SmallNumberEditor{}, keys, count, [](const SmallNumberEditor& e) { return e.value() <= 255; }); break;
        case 3: drive(DigitStringEditor(kBytesAvailField), keys, count, [](const DigitStringEditor& e) { return e.value() >= 0 && e.value() <= 2000000000; }); break;
        case 4: drive(DigitStringEditor(kTimeADayField), keys, count, [](const DigitStringEditor& e) { return e.value() >= 0 && e.value() <= 2000000000; }); break;
        case 5: drive(DigitStringEditor(kMenuSetField), keys, count, [](const DigitStringEditor& e) { return e.value() >= 0 && e.value() <= 255; }); break;
        case 6: drive(DigitStringEditor(kProtocolField), keys, count, [](const DigitStringEditor& e) { return e.value() >= 0 && e.value() <= 255; }); break;
        default: drive(ShortTextEditor{}, keys, count, [](const ShortTextEditor& e) {
                     for (char c : e.text().view())
                         if (static_cast<uint8_t>(c) < 31 || (c >= 'a' && c <= 'z')) return false;
                     return e.text().size() <= 3;
                 });
    }
    return 0;
}
