// Text in whole listings: formulas guarded, code page 437 locales, hostile
// paths and names, texts full of quotes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "lister/lister.h"
#include "listing/user_row.h"
#include "output/row_format.h"
#include "records/conversion.h"
#include "support/files.h"
#include "support/lister_run.h"
#include "support/listing_samples.h"
#include "support/option_sets.h"
#include "support/text.h"

namespace kestovan::testing {
namespace {

// Cells that begin with =, +, - or @ get an apostrophe in front in CSV, so that a spreadsheet
// takes them for text. A=B and the name led by a space stay as they are, because the sign is not
// their first character. JSON carries each name unchanged.
TEST(ListerText, CsvCellsThatLookLikeFormulasAreGuardedAndJsonKeepsThem) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"=cmd|\"/c calc\"!A1", "'=cmd|\"/c calc\"!A1"},
        {"+1+2", "'+1+2"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"A=B", "A=B"},
        {" =LEADING", " =LEADING"},
    };
    std::vector<PcbUserRecord> users;
    for (const auto& [name, guarded] : names) users.push_back(pcb_user(name));
    users[0][111] = 0xFF;  // uploads -1: a number, never guarded
    // Both bytes of the 16-bit count must be 0xFF for it to read as -1 in two's complement.
    users[0][112] = 0xFF;
    TempDir dir;
    testing::write_file(dir.path("USERS"), joined(users));
    // parse_csv takes the quoting away again, so the cells are compared by content: the first name
    // holds quotes and is still compared as plain text.
    const auto records = parse_csv(list({"--format=csv", dir.path("USERS")}).out);
    const auto lines = lines_of(list({"--format=json", dir.path("USERS")}).out);
    // A header record stands before the users, hence the + 1 here and in the loop. JSON has no
    // header, so user k is on line k. An ASSERT is needed because the loop indexes by this count.
    ASSERT_EQ(records.size(), names.size() + 1);
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(records[k + 1][1], names[k].second);
        EXPECT_EQ(parse_json_object(lines[k])["name"], names[k].first);
    }
    EXPECT_EQ(records[1][11], "-1");
}

TEST(ListerText, InACodePage437LocaleTablesAndCsvAreCodePage437) {
    TempDir dir;
    // 0x80, 0x81 and 0xE1 are letters in code page 437 and must come out as the same bytes. 0x9B,
    // ESC and BEL would act on a terminal, and each becomes one question mark, so the text keeps
    // its length.
    testing::write_file(dir.path("USERS"), joined({pcb_user("\x80\x81\x9B \xE1 ESC\x1B[2J\x07!")}));
    for (const char* format : {"--format=table", "--format=csv"}) {
        const Listing run = list({format, dir.path("USERS")}, std::nullopt, TextEncoding::Cp437);
        EXPECT_NE(run.out.find("\x80\x81? \xE1 ESC?[2J?!"), std::string::npos) << format << run.out;
        // Line ends are taken out first, so that only what stands within the lines is judged.
        std::string without_line_ends = run.out;
        std::erase(without_line_ends, '\n');
        std::erase(without_line_ends, '\r');
        EXPECT_FALSE(has_terminal_commands(without_line_ends)) << format;
    }
    const Listing json = list({"--format=json", dir.path("USERS")}, std::nullopt, TextEncoding::Cp437);
    // The locale does not change JSON: the same bytes arrive as their code page 437 glyphs in
    // UTF-8, ESC as ← and BEL as •, so nothing is lost to a question mark.
    EXPECT_EQ(parse_json_object(lines_of(json.out).at(0))["name"], "Çü¢ ß ESC←[2J•!") << "JSON is UTF-8";
    // One byte is one column in code page 437, so size() measures the width directly.
    const Listing cut = list({dir.path("USERS")}, 20, TextEncoding::Cp437);
    for (const std::string& line : lines_of(cut.out)) EXPECT_LE(line.size(), 20u) << line;
}

// Whether UTF-8 text holds ESC, BEL or CSI in 8 bits (U+009B), or a byte that
// is no UTF-8 at all, such as a raw 0x9B.
bool has_control_sequences(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length of the sequence. 0x80 to 0xC1 cannot begin one, being
        // continuation bytes or overlong forms, and get 0, which the next line reports. A length
        // of 0 must not pass, or the loop would stand still.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        // A sequence cut off by the end of the text counts as a hit too, which also keeps the
        // reads below within the string.
        if (length == 0 || i + length > utf8.size()) return true;
        // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For C2 9B this gives 2, and the loop makes it 2 << 6 | 0x1B = 0x9B, the
        // 8-bit CSI.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return true;
            c = c << 6 | (next & 0x3F);
        }
        if (c == 0x1B || c == 0x07 || c == 0x9B) return true;
        i += length;
    }
    return false;
}

// A code page 437 terminal takes ESC and BEL as commands, and 0x9B (the cent
// sign) as CSI: none of them may stand in its output.
bool has_cp437_control_sequences(const std::string& cp437) {
    return cp437.find_first_of("\x1B\x07\x9B") != std::string::npos;
}

TEST(ListerText, HostilePathsAndNamesNeverReachAnOutputRaw) {
    TempDir dir;
    // Three ways to smuggle a command into a path: ESC and BEL, a raw 0x9B that is no UTF-8, and
    // U+009B encoded as C2 9B. The literals are split because the 2 would otherwise be read as
    // part of the hex escape.
    const std::vector<std::string> hostile = {"\x1B]0;PWNED\x07\x1B[2J",
                                              "CSI\x9B"
                                              "2J",
                                              "C1\xC2\x9B"
                                              "2J"};
    const PcbUserRecord user = pcb_user(
        "\x1B]0;PWNED\x07\x9B"
        "2J");
    for (const std::string& name : hostile) {
        const std::string path = dir.path(name);
        testing::write_file(path, joined({user, pcb_user("BOB")}));
        testing::write_file(path + ".DAT", converted({user, pcb_user("BOB")}));
        // The files of the last two runs are not created here, so those runs try the messages that
        // name a path rather than the listing.
        const std::vector<std::vector<std::string>> runs = {
            {path, path + ".DAT"},
            {"--format=csv", path, path + ".DAT"},
            {"--check", path, path + ".DAT"},
            {"--compare", path, path + ".DAT"},
            {path + ".MISSING"},
            {"--fields=name", path + "\x1B[2J"},
        };
        for (const std::vector<std::string>& arguments : runs) {
            const Listing run = list(arguments);
            EXPECT_FALSE(has_control_sequences(run.out)) << arguments[0] << run.out;
            EXPECT_FALSE(has_control_sequences(run.err)) << arguments[0] << run.err;
            // The same arguments run again for a code page 437 terminal, where the judgement is by
            // single bytes and not by decoded characters.
            const Listing cp437 = list(arguments, std::nullopt, TextEncoding::Cp437);
            const std::string all = cp437.out + cp437.err;
            EXPECT_FALSE(has_cp437_control_sequences(all)) << arguments[0] << all;
        }
    }
}

// Every text at its capacity and made of what CSV and JSON must escape.
TEST(ListerText, TextsFullOfQuotesComeBackWhole) {
    ZerovaUserRecord record{};
    const std::vector<ShortStringField> texts = {zerova::kHandle,      zerova::kLocation, zerova::kRealName,
                                                 zerova::kNetmailName, zerova::kPassword, zerova::kPhoneNumber,
                                                 zerova::kCpuType,     zerova::kAcpName,  zerova::kSignature};
    for (const ShortStringField& text : texts) {
        // A text is stored as a length byte followed by its characters, so the characters start at
        // offset + 1. Setting the length to the capacity leaves no unused tail.
        record[text.offset] = static_cast<uint8_t>(text.capacity);
        for (size_t i = 0; i < text.capacity; ++i) record[text.offset + 1 + i] = i % 2 == 0 ? '"' : '\\';
    }
    TempDir dir;
    testing::write_file(dir.path("USERS.DAT"), Bytes(record.begin(), record.end()));
    // Built apart from the record, from the same alternation of quote and backslash, so that the
    // expected text does not depend on the field table.
    const std::string signature = [] {
        std::string text;
        for (size_t i = 0; i < 80; ++i) text += i % 2 == 0 ? '"' : '\\';
        return text;
    }();
    const auto csv = parse_csv(list({"--zerova", "--format=csv", dir.path("USERS.DAT")}).out);
    // The header and one user. If a quote inside a field were not doubled, the parser could end
    // the field early and the records would come apart.
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[1][31], signature);
    const auto json = parse_json_object(lines_of(list({"--zerova", "--format=json", dir.path("USERS.DAT")}).out).at(0));
    EXPECT_EQ(json.at("signature"), signature);
    // Each text starts the pattern afresh with a quote, so the 30 characters of the handle equal
    // the first 30 of the signature.
    EXPECT_EQ(json.at("handle"), signature.substr(0, 30));
}

}  // namespace
}  // namespace kestovan::testing
