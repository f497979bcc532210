/*
 * Supplies names that are hard to list and reads listings back, so tests can compare values
 * instead of quoting. The CSV and JSON parsers walk the text once with an index and undo the
 * escapes; whatever breaks the format is reported through gtest expectations while parsing goes
 * on. They take just the forms a listing needs, not any JSON.
 */
#include "support/listing_samples.h"

#include <gtest/gtest.h>

#include "support/lister_run.h"

namespace kestovan::testing {

// Bytes of code page 437 with the UTF-8 expected for them; control bytes come out as that page's
// symbols. Some literals are split because a hex escape takes every hex digit after it, so the B
// of BELL would join \x07. In the name with a double space, the handle alone loses one, and keeps
// its leading space.
const std::vector<AwkwardName> kAwkwardNames = {
    {"JOHN, DOE", "JOHN, DOE", "JOHN, DOE"},
    {"SAY \"HI\" NOW", "SAY \"HI\" NOW", "SAY \"HI\" NOW"},
    {"BACK\\SLASH \\\"", "BACK\\SLASH \\\"", "BACK\\SLASH \\\""},
    {"\x80\x81\x82\xE1 STRA\xE1"
     "E",
     "Çüéß STRAßE", "Çüéß STRAßE"},
    {"ESC\x1B[2J\x07"
     "BELL",
     "ESC←[2J•BELL", "ESC←[2J•BELL"},
    {"\r\nCR LF\tTAB\x7F", "♪◙CR LF○TAB⌂", "♪◙CR LF○TAB⌂"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
    {" LEADING  TWO", " LEADING  TWO", " LEADING TWO"},
    {"\xFF\xFE,\"", "\u00A0■,\"", "\u00A0■,\""},
    {"\x9B\x9C\x9D \xC9\xCD\xBB", "¢£¥ ╔═╗", "¢£¥ ╔═╗"},
};

std::vector<PcbUserRecord> awkward_users() {
    std::vector<PcbUserRecord> users;
    for (const AwkwardName& name : kAwkwardNames) users.push_back(pcb_user(name.pcboard));
    return users;
}

namespace {

// Goes up to U+FFFF, which is all that four hex digits can give. U+00FC becomes C3 BC, and U+266A
// becomes E2 99 AA.
void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A flat JSON object: strings decoded, other values as written.
}  // namespace

// An RFC 4180 parser, strict about CR LF.
std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    std::string field;
    size_t i = 0;
    while (i < text.size()) {
        // Inside quotes, commas, CR and LF belong to the field, and a doubled quote stands for
        // one; a single quote ends the part.
        if (text[i] == '"') {
            for (++i; i < text.size(); ++i) {
                if (text[i] != '"') {
                    field += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        }
        for (; i < text.size() && text[i] != ',' && text[i] != '\r'; ++i) {
            EXPECT_NE(text[i], '\n') << "a line feed without CR, or outside quotes";
            EXPECT_NE(text[i], '"') << "a quote in an unquoted field";
            field += text[i];
        }
        // Runs for empty fields too: in "a,\r\n" the index stands on the CR after the comma, and
        // an empty second field is added.
        fields.push_back(std::move(field));
        field.clear();
        if (i < text.size() && text[i] == '\r') {
            EXPECT_EQ(text.substr(i, 2), "\r\n");
            records.push_back(std::move(fields));
            fields.clear();
            // Passes CR and LF together, so the next record starts at its first character.
            i += 2;
        } else {
            ++i;
        }
    }
    // Fields move into records only at a CR, so text ending in "a,b" leaves two behind.
    EXPECT_TRUE(fields.empty()) << "the last record has no CR LF";
    return records;
}

std::map<std::string, std::string> parse_json_object(std::string_view line) {
    std::map<std::string, std::string> object;
    size_t i = 0;
    // Steps on even if the character is a different one, so a mismatch is reported and the rest
    // still read.
    auto expect = [&](char c) {
        EXPECT_LT(i, line.size());
        EXPECT_EQ(line[i], c) << "at " << i << " of " << line;
        ++i;
    };
    auto string = [&]() {
        std::string value;
        expect('"');
        while (i < line.size() && line[i] != '"') {
            EXPECT_GE(static_cast<unsigned char>(line[i]), 0x20) << "a raw control byte in a JSON string";
            if (line[i] != '\\') {
                value += line[i++];
                continue;
            }
            const char escape = line[++i];
            ++i;
            switch (escape) {
                case 'u':  // four hex digits: always fits
                    append_utf8(value, static_cast<uint32_t>(std::stoul(std::string(line.substr(i, 4)), nullptr, 16)));
                    i += 4;
                    break;
                case 'n': value += '\n'; break;
                case 't': value += '\t'; break;
                case 'r': value += '\r'; break;
                case 'b': value += '\b'; break;
                case 'f': value += '\f'; break;
                // The quote, backslash and slash stand for themselves.
                default: value += escape;
            }
        }
        expect('"');
        return value;
    };
    expect('{');
    while (i < line.size() && line[i] != '}') {
        if (line[i] == ',') ++i;
        // Read in a statement of its own, as the key has to be taken before the colon and value.
        const std::string key = string();
        expect(':');
        if (line[i] == '"') {
            object[key] = string();
        } else {
            // A number, true, false or null runs to the next comma or brace and is kept as text.
            // An array or object with commas would be cut at the first one, so values must be
            // flat.
            const size_t end = line.find_first_of(",}", i);
            object[key] = std::string(line.substr(i, end - i));
            i = end;
        }
    }
    expect('}');
    // Nothing may follow the closing brace, so the line has to be passed without its line feed.
    EXPECT_EQ(i, line.size());
    return object;
}

bool has_terminal_commands(const std::string& text) {
    // The length of 7 keeps the NUL in the set, where a plain literal would end before it. A line
    // feed isn't in the set, so text of several lines passes.
    return text.find_first_of(std::string("\x1B\x07\x08\t\r\x7F\0", 7)) != std::string::npos;
}

}  // namespace kestovan::testing
