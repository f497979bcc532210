// Words the reports of --check and --compare share.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestovan {

// The records named, of `count` in all: "3", "3 and 7", "3, 7 and 9",
// "3, 7, 9 and 12 more".
[[nodiscard]] std::string record_list(std::span<const uint64_t> records, uint64_t count);

}  // namespace kestovan
