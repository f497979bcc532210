// --compare: a Zerova file checked against the PCBoard file it was converted
// from, user by user, on several threads where both are regular files.
#pragma once

#include <ostream>

#include "listing/arguments.h"
#include "listing/listing_output.h"
#include "listing/shown_text.h"

namespace kestovan {

// Compares the two files `arguments` names: findings and the summary on
// `out`, a file that cannot be read or stands in the wrong place as a line on
// `err`. Returns the exit status.
[[nodiscard]] int compare_files(const ListerArguments& arguments, OutputBuffer& out, std::ostream& err,
                                TextEncoding encoding);

}  // namespace kestovan
