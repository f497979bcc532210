// The two points where the operator can still call a run off once the files are
// settled: before the first record, and after every record written.
#pragma once

#include "console/console.h"
#include "driver/stage.h"

namespace kestovan {

// "■ aborted", the one way a run says it was called off.
void report_abandoned(Console& console);

// "Press a key to start ..."; done when the conversion is to start, abandoned on Esc.
// `without_waiting`: the prompt is shown and answered as if a key had been pressed.
[[nodiscard]] StageStatus confirm_start(Console& console, bool without_waiting);

// Swallows the keys waiting; true when Esc was among them.
[[nodiscard]] bool escape_pressed(Console& console);

// The same after a step that kept the run from looking (securing space, a
// sync): the keyboard is read now, whatever the pace of frames.
[[nodiscard]] bool escape_pressed_meanwhile(Console& console);

// A signal ended a wait the run could not look up from (an open that waits
// for a FIFO's other end): said as Esc is, "■ aborted".
[[nodiscard]] Ending abandoned_by_signal(Console& console);

// Whether a signal asked the run to end during such a step, said as Esc is
// ("■ aborted"); the keys pressed meanwhile stay where they are.
[[nodiscard]] bool signal_arrived_meanwhile(Console& console);

}  // namespace kestovan
