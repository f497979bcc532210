/*
 * Joins record numbers into a phrase that ends by counting those not named.
 */
#include "output/report_text.h"

namespace kestovan {

std::string record_list(std::span<const uint64_t> records, uint64_t count) {
    std::string list;
    for (size_t i = 0; i < records.size(); ++i) {
        // "and" waits for the remainder when some are unnamed.
        if (i > 0) list += i + 1 == records.size() && count == records.size() ? " and " : ", ";
        list += std::to_string(records[i]);
    }
    if (count > records.size()) list += " and " + std::to_string(count - records.size()) + " more";
    return list;
}

}  // namespace kestovan
