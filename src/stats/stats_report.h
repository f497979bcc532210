// A file's statistics as a person reads them (a block of lines with bar
// charts) and as a script reads them (one JSON object on a line).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "stats/board_statistics.h"

namespace kestovan {

// How a block is shown: the width its charts fit, a bar's cell, and whether
// the text is UTF-8 or code page 437.
struct StatsLook {
    size_t width;
    std::string_view bar_cell;
    bool utf8;
};

// A full block where a terminal shows it (UTF-8 or code page 437), '#' on a
// pipe or in a file.
[[nodiscard]] std::string_view bar_cell(bool terminal, bool utf8);

// "USERS: PCBoard users file", a line for each figure, and the charts of the
// users by year of their last call and by security level or ACP name.
// `shown_name` is the file's name as the terminal may show it; every line ends
// in LF.
[[nodiscard]] std::string statistics_text(std::string_view shown_name, std::string_view format_name,
                                          const BoardStatistics& statistics, const StatsLook& look);

// {"file":…,"format":"PCBoard","users":10,…} and LF, every count exact.
// `name` is UTF-8 with no control characters, as a file's name is shown.
[[nodiscard]] std::string statistics_json(std::string_view name, std::string_view format_name,
                                          const BoardStatistics& statistics);
// {"file":…,"no_users":"zeros"} and LF, for a file that holds no users.
[[nodiscard]] std::string no_users_json(std::string_view name, std::string_view what);

}  // namespace kestovan
