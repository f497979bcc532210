// --check of one file: every record's problems, and the handles held by more
// than one user (of a PCBoard file: the handles its users get once
// converted), found in one pass (a second names the holders of shared handles).
#pragma once

#include "check/check_report.h"
#include "output/listing_output.h"
#include "reading/record_pass.h"
#include "text/shown_text.h"

namespace kestovan {

// The problem lines and the summary on `out` (or every finding as a CSV row
// or a JSON object, `format`); kProblemsFound when there are
// problems, else kListed. Problems name their fields by `field_namer`.
[[nodiscard]] int check_file(const FileInHand& file, OutputBuffer& out, OutputFormat format, TextEncoding encoding,
                             FieldNamer field_namer = nullptr);

}  // namespace kestovan
