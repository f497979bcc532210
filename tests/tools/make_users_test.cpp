// make_users, the tool that writes made-up PCBoard users files for the sample
// and the benchmarks: run as a program, its board looked at with kestovan-list.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/text.h"

namespace kestovan::testing {
namespace {

struct Ran {
    int status;
    std::string output;
};

// A shell command run in `folder`, its output kept there.
Ran run(const std::string& folder, const std::string& command) {
    const std::string out = folder + "/.out";
    const std::string line = "cd '" + folder + "' && { " + command + " ; } > '" + out + "' 2>&1";
    const int status = std::system(line.c_str());
    const Bytes text = read_file(out);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(text.begin(), text.end())};
}

// A number after `"key":` in a JSON object.
uint64_t json_number(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? 0 : std::stoull(json.substr(at + key.size() + 3));
}

// How many objects an array of the JSON object holds, and the most users of one.
std::pair<size_t, uint64_t> json_rows(const std::string& json, const std::string& key) {
    const size_t begin = json.find("\"" + key + "\":["), end = json.find(']', begin);
    const std::string rows = json.substr(begin, end - begin);
    size_t count = 0;
    uint64_t most = 0;
    for (size_t at = rows.find("\"users\":"); at != std::string::npos; at = rows.find("\"users\":", at + 1)) {
        ++count;
        most = std::max<uint64_t>(most, std::stoull(rows.substr(at + 8)));
    }
    return {count, most};
}

// The board make_users writes for benchmarks is one a sysop would have: the
// users' own names but for a few held twice or spaced otherwise on purpose,
// last calls over many years, a few who never called, a few deleted, levels
// spread as a board's are.
TEST(MakeUsers, WritesABoardWithARealisticSpread) {
    TempDir dir;
    ASSERT_EQ(run(dir.root().string(), std::string(KESTOVAN_MAKE_USERS_BINARY) + " 200000 USERS").status, 0);
    const Ran stats = run(dir.root().string(), std::string(KESTOVAN_LIST_BINARY) + " --stats --format=json USERS");
    ASSERT_EQ(stats.status, 0) << stats.output;
    EXPECT_EQ(json_number(stats.output, "records"), 200000u);
    const uint64_t deleted = json_number(stats.output, "deleted"), never = json_number(stats.output, "never_called");
    EXPECT_TRUE(deleted > 2000 && deleted < 20000) << deleted;
    EXPECT_TRUE(never > 2000 && never < 20000) << never;
    EXPECT_EQ(json_number(stats.output, "damaged_dates"), 0u);
    const auto [years, most_in_a_year] = json_rows(stats.output, "by_year");
    EXPECT_GE(years, 10u);
    EXPECT_LT(most_in_a_year, 200000u / 5) << "no year holds a fifth of the users";
    const auto [levels, most_at_a_level] = json_rows(stats.output, "by_security_level");
    EXPECT_GT(levels, 20u) << "more levels than a chart shows";
    EXPECT_LT(most_at_a_level, 200000u / 2);
    const uint64_t shared = json_number(stats.output, "shared_handles");
    EXPECT_TRUE(shared >= 100 && shared <= 1000) << "a few shared handles: " << shared;

    // Every shared handle's row names the other records that hold it.
    const Ran check = run(dir.root().string(), std::string(KESTOVAN_LIST_BINARY) + " --check --format=csv USERS");
    EXPECT_EQ(check.status, 1);
    const Bytes users = read_file(dir.path("USERS"));
    const auto name_of = [&users](uint64_t record) {
        return std::string(users.begin() + static_cast<std::ptrdiff_t>((record - 1) * 400),
                           users.begin() + static_cast<std::ptrdiff_t>((record - 1) * 400 + 25));
    };
    uint64_t also_held = 0, spaced_otherwise = 0;
    for (const std::string& row : lines_of(check.output)) {
        std::vector<std::string> cells;
        std::istringstream fields(row);
        for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
        if (cells.size() != 8 || cells[2] != "name") continue;
        std::istringstream others(cells[7]);
        for (uint64_t other; others >> other;) {
            ++also_held;
            spaced_otherwise += name_of(other) != name_of(std::stoull(cells[1]));
        }
    }
    EXPECT_GE(200000 - also_held, 150000u) << "distinct handles";
    EXPECT_GE(spaced_otherwise, 100u) << "names that differ only in their spaces";
}

}  // namespace
}  // namespace kestovan::testing
