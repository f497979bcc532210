#include "questionnaire/questionnaire.h"

#include <string_view>

#include "questionnaire/editors.h"

namespace kestovan {
namespace {

constexpr std::string_view kYesNoKeys = "\rYJN";

struct YesNoQuestion {
    std::string_view prompt;
    std::string_view accepted;
    std::string_view yes_keys;
    std::string_view yes_echo;
    std::string_view no_echo;
    std::string_view escape_echo;  // empty: an escaped answer is not echoed
    bool& (*answer)(ConversionOptions&);
};

constexpr YesNoQuestion yes_no(std::string_view prompt, std::string_view yes_keys, std::string_view escape_echo,
                               bool& (*answer)(ConversionOptions&)) {
    return {prompt, kYesNoKeys, yes_keys, "YES", "NO", escape_echo, answer};
}

template <Changeable item>
bool& may_change(ConversionOptions& o) { return o.may_change_item(item); }

constexpr YesNoQuestion kNetmail = yes_no("Use handle as netmail name [YES]:", "\rYJ", "NO",
                                          [](ConversionOptions& o) -> bool& { return o.netmail_from_handle; });
constexpr YesNoQuestion kRealName = yes_no("Use handle as realname [YES]:", "\rYJ", "NO",
                                           [](ConversionOptions& o) -> bool& { return o.real_name_from_handle; });
constexpr YesNoQuestion kPhone = {"Use 1st or 2nd telnr as phonenr [1ST]:", "\r12YJN", "\r1YJ", "1ST", "2ND", "2ND",
                                  [](ConversionOptions& o) -> bool& { return o.use_first_phone; }};
constexpr YesNoQuestion kAcp = yes_no("Use seclevl as ACP name [YES]:", "\rYJ", "",
                                      [](ConversionOptions& o) -> bool& { return o.acp_from_security_level; });

constexpr YesNoQuestion kPermissionQuestions[] = {
    yes_no("Are users allowed to change their handle [NO]:", "YJ", "NO", may_change<Changeable::Handle>),
    yes_no("Are users allowed to change their real name [YES]:", "\rYJ", "YES", may_change<Changeable::RealName>),
    yes_no("Are users allowed to change their netmail name [YES]:", "\rYJ", "", may_change<Changeable::NetmailName>),
    yes_no("Are users allowed to change their location [YES]:", "\rYJ", "", may_change<Changeable::Location>),
    yes_no("Are users allowed to change their phone number [YES]:", "\rYJ", "", may_change<Changeable::PhoneNumber>),
    yes_no("Are users allowed to change their password [YES]:", "\rYJ", "", may_change<Changeable::Password>),
    yes_no("Are users allowed to change their screenlength [YES]:", "\rYJ", "", may_change<Changeable::ScreenLength>),
    yes_no("Are users allowed to change their CPU type [YES]:", "\rYJ", "", may_change<Changeable::CpuType>),
    yes_no("Are users allowed to change their menuset [YES]:", "\rYJ", "YES", may_change<Changeable::MenuSet>),
    yes_no("Are users allowed to change their protocol [YES]:", "\rYJ", "NO", may_change<Changeable::Protocol>),
};
constexpr YesNoQuestion kEall = yes_no("Are users allowed to enter EALL messages [NO]:", "YJ", "NO",
                                       [](ConversionOptions& o) -> bool& { return o.may_enter_eall; });

void prompt(Console& console, std::string_view text) {
    console.set_text_colour(kWhite);
    console.write(text);
    console.set_text_colour(kLightBlue);
}

// Answers one yes/no question; false when it was escaped.
bool ask(Console& console, ConversionOptions& options, const YesNoQuestion& question) {
    prompt(console, question.prompt);
    KeyChoiceEditor editor(question.accepted);
    const Edit edit = run_editor(editor, console);
    const bool yes = edit == Edit::Done && question.yes_keys.find(static_cast<char>(editor.key())) != std::string_view::npos;
    question.answer(options) = yes;
    const std::string_view echo = edit == Edit::Escaped ? question.escape_echo : yes ? question.yes_echo : question.no_echo;
    if (!echo.empty()) write_line(console, echo);
    return edit == Edit::Done;
}

template <class Editor>
bool ask_with(Console& console, std::string_view text, Editor& editor) {
    prompt(console, text);
    return run_editor(editor, console) == Edit::Done;
}

bool ask_default_acp_name(Console& console, ConversionOptions& options) {
    options.default_acp_name.clear();
    ShortTextEditor editor;
    const bool answered = ask_with(console, "Enter default ACP name [NOR]:", editor);
    options.default_acp_name = editor.text();
    return answered;
}

bool ask_ratio_type(Console& console, ConversionOptions& options) {
    console.set_text_colour(kWhite);
    write_line(console, "Ratio types:    1 files and bytes");
    write_line(console, "                2 files");
    write_line(console, "                3 bytes");
    write_line(console, "                4 disabled");
    MenuChoiceEditor editor;
    const bool answered = ask_with(console, "Enter default ratio type [3]:", editor);
    options.ratio_type = static_cast<RatioType>(editor.value());
    return answered;
}

bool ask_ratio(Console& console, ConversionOptions& options) {
    SmallNumberEditor editor;
    const bool answered = ask_with(console, "Enter default ratio [3]:", editor);
    options.ratio = editor.value();
    return answered;
}

template <class T>
bool ask_digits(Console& console, std::string_view text, DigitField field, T& answer) {
    DigitStringEditor editor(field);
    const bool answered = ask_with(console, text, editor);
    answer = static_cast<T>(editor.value());
    return answered;
}

bool ask_names_and_numbers(Console& console, ConversionOptions& o) {
    if (!ask(console, o, kNetmail) || !ask(console, o, kRealName) || !ask(console, o, kPhone)) return false;
    if (!ask(console, o, kAcp)) return false;
    if (!o.acp_from_security_level && !ask_default_acp_name(console, o)) return false;
    return ask_ratio_type(console, o) && ask_ratio(console, o) &&
           ask_digits(console, "Enter default BytesAvail [100000000]:", kBytesAvailField, o.bytes_avail) &&
           ask_digits(console, "Enter default TimeADay [3600]:", kTimeADayField, o.time_a_day) &&
           ask_digits(console, "Enter default menuset [1]:", kMenuSetField, o.menu_set) &&
           ask_digits(console, "Enter default protocol nr [1]:", kProtocolField, o.protocol);
}

bool ask_permissions(Console& console, ConversionOptions& o) {
    for (const YesNoQuestion& question : kPermissionQuestions)
        if (!ask(console, o, question)) return false;
    return true;
}

// The last question is followed by an empty line however it was answered.
bool ask_eall(Console& console, ConversionOptions& o) {
    const bool answered = ask(console, o, kEall);
    console.set_text_colour(kWhite);
    console.write(kLineBreak);
    return answered;
}

}  // namespace

bool ask_conversion_options(Console& console, ConversionOptions& options, const PresetAnswers&) {
    return ask_names_and_numbers(console, options) && ask_permissions(console, options) && ask_eall(console, options);
}

}  // namespace kestovan
