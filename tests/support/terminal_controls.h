// What in a stream of text a terminal reading it would act on.
#pragma once

#include <string>
#include <string_view>

namespace kestovan::testing {

// The first C0 control other than the line break, DEL, C1 control (as UTF-8 or
// as a bare byte such as 0x9B) or byte that is no UTF-8 at all, described; ""
// when the text has none.
std::string first_terminal_control(std::string_view text);

}  // namespace kestovan::testing
