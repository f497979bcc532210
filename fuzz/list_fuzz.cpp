// Any record of either layout, listed: its CSV line parses back to the cells a
// table would show before fitting, its JSON line parses back to the same cells
// (numbers that are not finite as null, flags as true or false), and no cell is
// wider in a table than the widest its field can hold, which a table of a file
// read only once takes as the column's width. The first byte picks the layout.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listing/user_row.h"
#include "output/listing_output.h"

using namespace kestovan;

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// An RFC 4180 line without its CR LF, cut into fields; a guarded formula keeps its '.
std::vector<std::string> csv_fields(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    require(!quoted);
    return fields;
}

// One value of a JSON object as the lister writes it: a string (unescaped), a
// number, true, false or null, as text.
std::string json_value(std::string_view line, size_t& at) {
    std::string value;
    if (line[at] != '"') {
        while (at < line.size() && line[at] != ',' && line[at] != '}') value += line[at++];
        return value;
    }
    for (++at; line[at] != '"'; ++at) {
        if (line[at] != '\\') {
            value += line[at];
            continue;
        }
        ++at;
        if (line[at] == 'u') {
            value += static_cast<char>(std::stoi(std::string(line.substr(at + 1, 4)), nullptr, 16));
            at += 4;
        } else {
            value += line[at];
        }
    }
    ++at;
    return value;
}

std::vector<std::string> json_values(std::string_view line) {
    std::vector<std::string> values;
    require(line.starts_with("{") && line.ends_with("}\n"));
    for (size_t at = 1; line[at] != '}';) {
        require(line[at] == '"');
        at = line.find("\":", at + 1) + 2;
        values.push_back(json_value(line, at));
        if (line[at] == ',') ++at;
    }
    return values;
}

bool finite_number(const std::string& cell) {
    char* end = nullptr;
    const double value = std::strtod(cell.c_str(), &end);
    return end != cell.c_str() && *end == '\0' && std::isfinite(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const UsersFormat format = data[0] % 2 ? UsersFormat::Zerova : UsersFormat::PCBoard;
    std::vector<uint8_t> record(record_size(format), 0);
    std::copy(data + 1, data + std::min(size, record.size() + 1), record.begin());

    const auto fields = chosen_fields(format, std::nullopt, false).value();
    RowReader table_cells(fields, TextEncoding::Utf8, std::nullopt, true);
    const std::span<const std::string_view> in_table = table_cells.read_cells(7, record);
    for (size_t i = 0; i < fields.size(); ++i)
        require(columns_of(in_table[i], TextEncoding::Utf8) <= fields[i]->column.widest);

    RowReader cells(fields, TextEncoding::Utf8, std::nullopt);
    const std::span<const std::string_view> shown = cells.read_cells(7, record);
    const std::vector<std::string> expected(shown.begin(), shown.end());

    TextBuffer lines;
    RowReader csv(fields, TextEncoding::Utf8, std::nullopt);
    csv.append_csv_line(lines, 7, record);
    std::string_view line = lines.text();
    require(line.ends_with("\r\n"));
    std::vector<std::string> parsed = csv_fields(line.substr(0, line.size() - 2));
    require(parsed.size() == expected.size());
    for (size_t i = 0; i < parsed.size(); ++i) {
        const bool guarded = parsed[i].starts_with("'") && parsed[i].substr(1) == expected[i];
        require(parsed[i] == expected[i] || guarded);
    }

    lines.clear();
    RowReader json(fields, TextEncoding::Utf8, std::nullopt);
    json.append_json_line(lines, 7, record);
    parsed = json_values(lines.text());
    require(parsed.size() == expected.size());
    for (size_t i = 0; i < parsed.size(); ++i) {
        switch (fields[i]->column.kind) {
            case CellKind::Flag: require(parsed[i] == (expected[i] == "yes" ? "true" : "false")); break;
            case CellKind::Number:
            case CellKind::ByteCount:
                require(finite_number(expected[i]) ? parsed[i] == expected[i] : parsed[i] == "null");
                break;
            case CellKind::Text: require(parsed[i] == expected[i]); break;
        }
    }
    return 0;
}
