// The fixed series of questions whose answers shape every converted record.
#pragma once

#include "console/console.h"
#include "records/conversion.h"

namespace kestovan {

// Asks every question and fills `options`. False when Esc ended the questionnaire;
// the options then mean nothing.
bool ask_conversion_options(Console& console, ConversionOptions& options);

}  // namespace kestovan
