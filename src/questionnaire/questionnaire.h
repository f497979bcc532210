// The fixed series of questions whose answers shape every converted record.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "console/console.h"
#include "records/conversion.h"

namespace kestovan {

// The questions, in the order they are asked. AcpName is asked only when the ACP
// name does not come from the security level.
enum class Question : size_t {
    NetmailFromHandle,
    RealNameFromHandle,
    Phone,
    AcpFromSecurityLevel,
    AcpName,
    RatioType,
    Ratio,
    BytesAvail,
    TimeADay,
    MenuSet,
    Protocol,
    MayChangeHandle,  // the first of the ten, in the order of Changeable: may_change_question
    MayEnterEall = MayChangeHandle + kChangeableCount,
};
inline constexpr size_t kQuestionCount = static_cast<size_t>(Question::MayEnterEall) + 1;

// The question that asks whether users may change the item.
constexpr Question may_change_question(size_t item) {
    return static_cast<Question>(static_cast<size_t>(Question::MayChangeHandle) + item);
}
constexpr Question may_change_question(Changeable item) { return may_change_question(static_cast<size_t>(item)); }

// Keys that answer a question instead of the operator (answers given on the
// command line). The question is not waited for: its prompt and the echo of its
// answer are written exactly as if the keys had been typed. Each must be a
// complete answer its editor accepts (for example "Y", "10\r", "ABC\r").
using PresetAnswers = std::array<std::optional<std::string>, kQuestionCount>;

// Asks every question and fills `options`. False when Esc ended the questionnaire;
// the options then mean nothing.
[[nodiscard]] bool ask_conversion_options(Console& console, ConversionOptions& options,
                                          const PresetAnswers& preset = {});

}  // namespace kestovan
