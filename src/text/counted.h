// A count with its noun: "1 user", "3 users".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestovan {

[[nodiscard]] inline std::string counted(uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace kestovan
