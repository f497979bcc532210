// The two points where the operator can still call a run off once the files are
// settled: before the first record, and after every record written.
#pragma once

#include "console/console.h"

namespace kestovan {

// "Press a key to start ..."; Esc sets `aborted`.
void confirm_start(Console& console, bool& aborted);

// Swallows the keys waiting; Esc among them sets `aborted`.
void check_keyboard(Console& console, bool& aborted);

}  // namespace kestovan
