// Test data for whole listings: names no board would choose, as each layout
// shows them, and the CSV and JSON the listing writes read back.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records/conversion.h"

namespace kestovan::testing {

struct AwkwardName {
    std::string pcboard;       // the 25 bytes of the name, before padding
    std::string shown;         // as the PCBoard listing shows it (UTF-8)
    std::string shown_handle;  // as the Zerova listing shows the converted handle
};

// Every awkward name, and the users made of them.
extern const std::vector<AwkwardName> kAwkwardNames;
std::vector<PcbUserRecord> awkward_users();

// An RFC 4180 parser, strict about CR LF.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);
// One line of JSON as the listing writes it: its keys and their values as text.
std::map<std::string, std::string> parse_json_object(std::string_view line);

// Whether text holds a byte a terminal takes as a command: ESC, BEL, BS, TAB,
// CR, DEL or NUL.
bool has_terminal_commands(const std::string& text);

}  // namespace kestovan::testing
