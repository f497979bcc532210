// Every answer the questionnaire takes, each fact once: the range and default of
// each number field (answer_fields.h), and the command-line option that gives
// the answer instead of a key, with what its line in --help adds. The editors,
// the questionnaire, the command line and --help all read them here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "questionnaire/answer_fields.h"
#include "questionnaire/questionnaire.h"
#include "records/conversion.h"

namespace kestovan {

// How an option writes its answer.
enum class OptionValue {
    YesNo,      // yes, y, no or n
    Phone,      // 1 or 2
    AcpName,    // up to kAcpNameLength characters of code page 437
    RatioType,  // 1 to 4, or the type's name
    Number,     // 1 to the field's maximum
    MayChange,  // a list of the changeable items, each answered yes
    NoChange,   // the same, each answered no
};

// An option that answers a question (for the two lists: the ten permission
// questions).
struct AnswerOption {
    std::string_view name;  // as typed, "--ratio"
    OptionValue value;
    Question question;
    std::string_view what;               // what --help says the answer is
    const NumberField* field = nullptr;  // OptionValue::Number
    std::string_view unit = {};          // of the number, where it has one
    std::string_view note = {};          // what --help says of it beyond its values
};

inline constexpr std::array kAnswerOptions{
    AnswerOption{"--netmail-from-handle", OptionValue::YesNo, Question::NetmailFromHandle,
                 "the handle as netmail name"},
    AnswerOption{"--real-name-from-handle", OptionValue::YesNo, Question::RealNameFromHandle,
                 "the handle as real name"},
    AnswerOption{"--phone", OptionValue::Phone, Question::Phone, "the 1st or the 2nd telephone number"},
    AnswerOption{"--acp-from-level", OptionValue::YesNo, Question::AcpFromSecurityLevel,
                 "the security level as ACP name"},
    AnswerOption{"--acp-name",
                 OptionValue::AcpName,
                 Question::AcpName,
                 "the default ACP name",
                 nullptr,
                 {},
                 "implies --acp-from-level=no"},
    AnswerOption{"--ratio-type", OptionValue::RatioType, Question::RatioType, "the default ratio type"},
    AnswerOption{"--ratio", OptionValue::Number, Question::Ratio, "the default ratio", &kRatioField},
    AnswerOption{"--bytes-avail", OptionValue::Number, Question::BytesAvail, "the byte allowance", &kBytesAvailField,
                 "bytes"},
    AnswerOption{"--time-a-day", OptionValue::Number, Question::TimeADay, "the time a day", &kTimeADayField, "seconds"},
    AnswerOption{"--menu-set", OptionValue::Number, Question::MenuSet, "the menu set", &kMenuSetField},
    AnswerOption{"--protocol", OptionValue::Number, Question::Protocol, "the protocol number", &kProtocolField},
    AnswerOption{"--may-change", OptionValue::MayChange, Question::MayChangeHandle, "what users may change themselves"},
    AnswerOption{"--no-change", OptionValue::NoChange, Question::MayChangeHandle, "what users may not change"},
    AnswerOption{"--eall", OptionValue::YesNo, Question::MayEnterEall, "whether users may enter EALL messages"},
};

// The ratio types by name, in the order of their numbers 1 to 4.
inline constexpr std::array<std::string_view, 4> kRatioTypeNames{"files-and-bytes", "files", "bytes", "disabled"};

// The items of --may-change and --no-change, in the order of their questions.
inline constexpr std::array<std::string_view, kChangeableCount> kChangeableNames{
    "handle",   "real-name",     "netmail-name", "location", "phone",
    "password", "screen-length", "cpu-type",     "menu-set", "protocol",
};

}  // namespace kestovan
