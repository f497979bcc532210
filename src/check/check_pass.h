// --check of one file: every record's problems, and in a Zerova file the
// handles held by more than one user, found in one pass (a second names the
// holders of shared handles).
#pragma once

#include "output/listing_output.h"
#include "reading/record_pass.h"
#include "text/shown_text.h"

namespace kestovan {

// The problem lines and the summary on `out`; kProblemsFound when there are
// problems, else kListed.
[[nodiscard]] int check_file(const FileInHand& file, OutputBuffer& out, TextEncoding encoding);

}  // namespace kestovan
