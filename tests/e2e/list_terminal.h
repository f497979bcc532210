// The built kestovan-list on a pseudo-terminal, as a person at a terminal
// runs it.
#pragma once

#include <string>
#include <vector>

namespace kestovan::testing {

// Everything the lister wrote to a terminal `columns` wide (lines end in CR LF
// there), once it has ended; at most ten seconds of silence are waited for.
std::string list_on_terminal(const std::vector<std::string>& arguments, int columns);

}  // namespace kestovan::testing
