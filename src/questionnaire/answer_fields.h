// The number fields of the questionnaire, each with its range and default, and
// the longest ACP name: what the editors take, the questions ask with, and the
// option table gives the command line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "questionnaire/editors.h"
#include "records/conversion.h"

namespace kestovan {

// A lone 0 cannot be typed, so a number field takes from 1 to its maximum, or
// its default when nothing is typed.
inline constexpr uint64_t kLeastNumber = 1;

inline constexpr NumberField kRatioField{.max_digits = 3,
                                         .maximum = 255,
                                         .default_value = kEnterAnswers.ratio,
                                         .width = 0,
                                         .refuse_full_field_at_once = true};
inline constexpr NumberField kBytesAvailField{.max_digits = 10,
                                              .maximum = 2000000000,
                                              .default_value = static_cast<uint64_t>(kEnterAnswers.bytes_avail),
                                              .width = 10,
                                              .refuse_full_field_at_once = false};
inline constexpr NumberField kTimeADayField{.max_digits = 10,
                                            .maximum = 2000000000,
                                            .default_value = static_cast<uint64_t>(kEnterAnswers.time_a_day),
                                            .width = 10,
                                            .refuse_full_field_at_once = false};
inline constexpr NumberField kMenuSetField{.max_digits = 10,
                                           .maximum = 255,
                                           .default_value = kEnterAnswers.menu_set,
                                           .width = 0,
                                           .refuse_full_field_at_once = false};
inline constexpr NumberField kProtocolField{.max_digits = 10,
                                            .maximum = 255,
                                            .default_value = kEnterAnswers.protocol,
                                            .width = 0,
                                            .refuse_full_field_at_once = false};

// The longest default ACP name the operator can give.
inline constexpr size_t kAcpNameLength = AcpNameText::capacity();

}  // namespace kestovan
