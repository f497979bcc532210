/*
 * Puts the questions to the operator in turn and writes each answer straight into the caller's
 * ConversionOptions. Yes/no questions are constants handled by ask(); the name, the ratio type and
 * the numbers use editors of their own. All of them go through ask_with(), which writes the prompt
 * and runs the editor on the keys given in advance, then on the console's. Esc makes a step return
 * false, and the && chains and early returns carry that up to ask_conversion_options(), so no
 * later question is asked.
 */
#include "questionnaire/questionnaire.h"

#include <string>
#include <string_view>

#include "questionnaire/answer_fields.h"
#include "questionnaire/editors.h"

namespace kestovan {
namespace {

// Y and J both mean yes; whether Enter does is up to the question's yes_keys. Esc needs no place
// here, as the editor takes it whatever the set.
constexpr std::string_view kYesNoKeys = "\rYJN";

// An accepted key found in yes_keys stores true and any other accepted key stores false, so
// yes_keys must hold only keys that are also in accepted.
struct YesNoQuestion {
    std::string_view prompt;
    std::string_view accepted;
    std::string_view yes_keys;
    std::string_view yes_echo;
    std::string_view no_echo;
    std::string_view escape_echo;  // empty: an escaped answer is not echoed
    Question question;
    // Gives the bool to set in the options passed at the time of asking, which lets constant
    // questions serve any ConversionOptions.
    bool& (*answer)(ConversionOptions&);
};

// Fills in the keys and echoes that plain yes/no questions share; the phone question differs in
// both and is written out in full.
constexpr YesNoQuestion yes_no(Question question, std::string_view prompt, std::string_view yes_keys,
                               std::string_view escape_echo, bool& (*answer)(ConversionOptions&)) {
    return {prompt, kYesNoKeys, yes_keys, "YES", "NO", escape_echo, question, answer};
}

// The item is a template argument because a plain function pointer, as YesNoQuestion keeps, cannot
// carry a captured value.
template <Changeable item>
bool& may_change(ConversionOptions& o) {
    return o.may_change_item(item);
}

// Enter gives the answer ConversionOptions starts with.
template <Changeable item>
constexpr YesNoQuestion may_change_asked(std::string_view prompt, std::string_view escape_echo) {
    const bool enter_says_yes = ConversionOptions{}.may_change[static_cast<size_t>(item)];
    // Enter is accepted either way; leaving "\r" out of the yes keys is what turns it into a no.
    return yes_no(may_change_question(item), prompt, enter_says_yes ? "\rYJ" : "YJ", escape_echo, may_change<item>);
}

constexpr YesNoQuestion kNetmail = yes_no(Question::NetmailFromHandle, "Use handle as netmail name [YES]:", "\rYJ",
                                          "NO", [](ConversionOptions& o) -> bool& { return o.netmail_from_handle; });
constexpr YesNoQuestion kRealName = yes_no(Question::RealNameFromHandle, "Use handle as realname [YES]:", "\rYJ", "NO",
                                           [](ConversionOptions& o) -> bool& { return o.real_name_from_handle; });
// Typing 2 is accepted but is not a yes key, so use_first_phone becomes false and 2ND is echoed;
// 1, Y, J and Enter all choose the first number.
constexpr YesNoQuestion kPhone = {"Use 1st or 2nd telnr as phonenr [1ST]:",
                                  "\r12YJN",
                                  "\r1YJ",
                                  "1ST",
                                  "2ND",
                                  "2ND",
                                  Question::Phone,
                                  [](ConversionOptions& o) -> bool& { return o.use_first_phone; }};
constexpr YesNoQuestion kAcp = yes_no(Question::AcpFromSecurityLevel, "Use seclevl as ACP name [YES]:", "\rYJ", "",
                                      [](ConversionOptions& o) -> bool& { return o.acp_from_security_level; });

constexpr YesNoQuestion kPermissionQuestions[] = {
    may_change_asked<Changeable::Handle>("Are users allowed to change their handle [NO]:", "NO"),
    may_change_asked<Changeable::RealName>("Are users allowed to change their real name [YES]:", "YES"),
    may_change_asked<Changeable::NetmailName>("Are users allowed to change their netmail name [YES]:", ""),
    may_change_asked<Changeable::Location>("Are users allowed to change their location [YES]:", ""),
    may_change_asked<Changeable::PhoneNumber>("Are users allowed to change their phone number [YES]:", ""),
    may_change_asked<Changeable::Password>("Are users allowed to change their password [YES]:", ""),
    may_change_asked<Changeable::ScreenLength>("Are users allowed to change their screenlength [YES]:", ""),
    may_change_asked<Changeable::CpuType>("Are users allowed to change their CPU type [YES]:", ""),
    may_change_asked<Changeable::MenuSet>("Are users allowed to change their menuset [YES]:", "YES"),
    may_change_asked<Changeable::Protocol>("Are users allowed to change their protocol [YES]:", "NO"),
};
// Asked in the order of Changeable, as Question numbers them, each prompt naming the
// answer Enter gives.
static_assert(std::size(kPermissionQuestions) == kChangeableCount && [] {
    // Checked at compile time: a reordered entry, or a changed default whose prompt still names
    // the old answer, stops the build.
    for (size_t i = 0; i < kChangeableCount; ++i) {
        const std::string_view named = ConversionOptions{}.may_change[i] ? "[YES]:" : "[NO]:";
        if (kPermissionQuestions[i].question != may_change_question(i)) return false;
        if (!kPermissionQuestions[i].prompt.ends_with(named)) return false;
    }
    return true;
}());
constexpr YesNoQuestion kEall = yes_no(Question::MayEnterEall, "Are users allowed to enter EALL messages [NO]:", "YJ",
                                       "NO", [](ConversionOptions& o) -> bool& { return o.may_enter_eall; });

// What every question needs: where it is asked, where its answer goes and the
// keys given in advance for it.
struct Asking {
    Console& console;
    ConversionOptions& options;
    const PresetAnswers& preset;

    std::string_view given_keys(Question question) const {
        const std::optional<std::string>& keys = preset[static_cast<size_t>(question)];
        return keys ? std::string_view(*keys) : std::string_view();
    }
};

// The text is white and light blue stays set afterwards, so what the editor echoes and the answer
// written after it stand out from the prompt.
void prompt(Console& console, std::string_view text) {
    console.set_text_colour(kWhite);
    console.write(text);
    console.set_text_colour(kLightBlue);
}

// The editor is the caller's, so that its answer can be read once this returns.
template <class Editor>
Edit ask_with(const Asking& asking, Question question, std::string_view text, Editor& editor) {
    prompt(asking.console, text);
    return run_editor(editor, asking.console, asking.given_keys(question));
}

// Answers one yes/no question; false when it was escaped.
bool ask(const Asking& asking, const YesNoQuestion& question) {
    KeyChoiceEditor editor(question.accepted);
    const Edit edit = ask_with(asking, question.question, question.prompt, editor);
    // Done is tested first, so Esc counts as no and stores false, whatever key the editor holds.
    const bool yes = edit == Edit::Done &&
                     question.yes_keys.find(static_cast<char>(editor.key())) != std::string_view::npos;
    question.answer(asking.options) = yes;
    // The echo after Esc is the question's own text and does not follow the stored answer: Esc at
    // the real name question shows YES while false is stored.
    const std::string_view echo = edit == Edit::Escaped ? question.escape_echo
                                  : yes                 ? question.yes_echo
                                                        : question.no_echo;
    if (!echo.empty()) write_line(asking.console, echo);
    return edit == Edit::Done;
}

// The prompt of a question whose answer Enter gives is shown in brackets.
std::string prompt_with_default(std::string_view question, std::string_view answer) {
    return std::string(question) + " [" + std::string(answer) + "]:";
}

bool ask_default_acp_name(const Asking& asking) {
    asking.options.default_acp_name.clear();
    ShortTextEditor editor;
    // The prompt is a temporary string passed on as a view; it lives until ask_with() has
    // returned, which is as long as the view is used.
    const Edit edit = ask_with(asking, Question::AcpName,
                               prompt_with_default("Enter default ACP name", kEnterAnswers.default_acp_name.view()),
                               editor);
    asking.options.default_acp_name = editor.text();
    return edit == Edit::Done;
}

bool ask_ratio_type(const Asking& asking) {
    // The question before left light blue set, so the menu needs white again.
    asking.console.set_text_colour(kWhite);
    write_line(asking.console, "Ratio types:    1 files and bytes");
    write_line(asking.console, "                2 files");
    write_line(asking.console, "                3 bytes");
    write_line(asking.console, "                4 disabled");
    MenuChoiceEditor editor;
    // The bracketed default is the enumerator's own number, so the numbering of RatioType has to
    // match the menu lines above.
    const std::string type = std::to_string(static_cast<int>(kEnterAnswers.ratio_type));
    const Edit edit = ask_with(asking, Question::RatioType, prompt_with_default("Enter default ratio type", type),
                               editor);
    asking.options.ratio_type = editor.value();
    return edit == Edit::Done;
}

// T must be able to hold the field's maximum, or the cast would cut the value: 255 fits eight
// unsigned bits, and 2000000000 fits a signed 32-bit integer, whose limit is 2147483647.
template <class T>
bool ask_number(const Asking& asking, Question question, std::string_view text, NumberField field, T& answer) {
    NumberEditor editor(field);
    const Edit edit = ask_with(asking, question, prompt_with_default(text, std::to_string(field.default_value)),
                               editor);
    answer = static_cast<T>(editor.value());
    return edit == Edit::Done;
}

bool ask_names_and_numbers(const Asking& a) {
    ConversionOptions& o = a.options;
    if (!ask(a, kNetmail) || !ask(a, kRealName) || !ask(a, kPhone) || !ask(a, kAcp)) return false;
    // Relies on the line above having returned on Esc, which also stores false. When the name
    // comes from the security level, default_acp_name keeps what the caller had in it and keys
    // given for that question go unused.
    if (!o.acp_from_security_level && !ask_default_acp_name(a)) return false;
    return ask_ratio_type(a) && ask_number(a, Question::Ratio, "Enter default ratio", kRatioField, o.ratio) &&
           ask_number(a, Question::BytesAvail, "Enter default BytesAvail", kBytesAvailField, o.bytes_avail) &&
           ask_number(a, Question::TimeADay, "Enter default TimeADay", kTimeADayField, o.time_a_day) &&
           ask_number(a, Question::MenuSet, "Enter default menuset", kMenuSetField, o.menu_set) &&
           ask_number(a, Question::Protocol, "Enter default protocol nr", kProtocolField, o.protocol);
}

bool ask_permissions(const Asking& asking) {
    for (const YesNoQuestion& question : kPermissionQuestions)
        if (!ask(asking, question)) return false;
    return true;
}

// The last question is followed by an empty line however it was answered.
bool ask_eall(const Asking& asking) {
    // The result is kept so that the colour and the line break follow even after Esc here; Esc at
    // an earlier question never gets this far.
    const bool answered = ask(asking, kEall);
    asking.console.set_text_colour(kWhite);
    asking.console.write(kLineBreak);
    return answered;
}

}  // namespace

bool ask_conversion_options(Console& console, ConversionOptions& options, const PresetAnswers& preset) {
    const Asking asking{console, options, preset};
    // Answers are stored as they are given, so after a false return the options hold a mix of new
    // answers and old values.
    return ask_names_and_numbers(asking) && ask_permissions(asking) && ask_eall(asking);
}

}  // namespace kestovan
