// The records unit's whole-record and word-rule entry points, under the names
// tests use them by.
#pragma once

#include "records/conversion.h"
#include "records/text_normalisation.h"

namespace kestovan::testing {

using kestovan::convert_user;
using kestovan::extract_word;
using kestovan::join_words;

}  // namespace kestovan::testing
