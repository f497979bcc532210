// Answer sets that between them give every field of a converted record each kind
// of value it can take: the defaults, every answer turned round with the ranges'
// ends, and an empty ACP name of our own.
#pragma once

#include <vector>

#include "records/conversion.h"

namespace kestovan::testing {

inline std::vector<ConversionOptions> varied_option_sets() {
    const ConversionOptions turned_round{
        .netmail_from_handle = false,
        .real_name_from_handle = false,
        .use_first_phone = false,
        .acp_from_security_level = false,
        .default_acp_name = ShortString<3>("\x1F\x01\xFF"),
        .ratio_type = RatioType::FilesAndBytes,
        .ratio = 255,
        .bytes_avail = 2000000000,
        .time_a_day = 0,
        .menu_set = 255,
        .protocol = 0,
        .may_change = {true, true, true, true, true, true, true, true, true, true},
        .may_enter_eall = true,
    };
    const ConversionOptions own_empty_acp_name{
        .acp_from_security_level = false,
        .default_acp_name = ShortString<3>(""),
        .ratio_type = RatioType::Disabled,
        .ratio = 0,
        .bytes_avail = 0,
        .time_a_day = 2000000000,
        .may_change = {},
    };
    return {ConversionOptions{}, turned_round, own_empty_acp_name};
}

}  // namespace kestovan::testing
