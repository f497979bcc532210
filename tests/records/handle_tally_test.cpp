#include "records/handle_tally.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestovan {
namespace {

struct TallyCase {
    const char* name;
    std::vector<std::string> held;
    std::vector<std::string> added;
};

// The counts as a person would make them, one handle at a time (a..z as A..Z).
HandleTally::Counts counted_by_hand(const TallyCase& c) {
    const auto folded = [](std::string handle) {
        for (char& letter : handle)
            if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        return handle;
    };
    // For each folded handle, first counts the held users and second the added ones.
    std::map<std::string, std::pair<uint64_t, uint64_t>> holders;
    for (const std::string& handle : c.held) ++holders[folded(handle)].first;
    for (const std::string& handle : c.added) ++holders[folded(handle)].second;
    HandleTally::Counts counts;
    for (const auto& [handle, users] : holders) {
        // A handle counts once however many share it: 20000 users named JOHN make one shared
        // handle.
        if (users.first + users.second > 1) ++counts.shared_handles;
        // Here users are counted, not handles: 9000 added in threes onto 3000 held handles give
        // 9000.
        if (users.first > 0) counts.new_users_on_held_handles += users.second;
    }
    return counts;
}

// Each number is used for "every" handles in a row, so a count of 6000 with every = 2 makes 3000
// pairs.
std::vector<std::string> numbered(const std::string& stem, int count, int every = 1) {
    std::vector<std::string> handles;
    for (int i = 0; i < count; ++i) handles.push_back(stem + std::to_string(i / every));
    return handles;
}

// Enough users that the hashes are sorted in several passes, byte by byte.
TEST(HandleTally, CountsAsOneHandleAtATimeWould) {
    std::vector<std::string> mixed = numbered("USER ", 50000);
    const std::vector<std::string> pairs = numbered("TWICE ", 6000, 2);
    mixed.insert(mixed.end(), pairs.begin(), pairs.end());
    const std::vector<TallyCase> cases{
        {"nobody", {}, {}},
        {"one user", {}, {"JOHN"}},
        {"a handle twice, a..z folded", {}, {"John", "JOHN", "MARY"}},
        {"many users of one name", {}, std::vector<std::string>(20000, "JOHN")},
        {"thousands of users, some in pairs", {}, mixed},
        {"appended onto the file's own handles", numbered("USER ", 30000), numbered("USER ", 90000, 3)},
        {"appended, nothing shared", {"OLD ONE", "OLD TWO"}, {"NEW ONE"}},
    };
    // The new users sorted in runs of the run's size, in many runs merged on the
    // tally's thread (runs of 7 leave a short one last), or in one; counted on
    // this thread, or in ranges on three (the many users' cases).
    for (const size_t hashes_a_run : {kHashesARun, size_t{1000}, size_t{7}}) {
        for (const TallyCase& c : cases) {
            for (const size_t parts : {size_t{1}, size_t{3}}) {
                SCOPED_TRACE(std::string(c.name) + ", runs of " + std::to_string(hashes_a_run) + ", counted in " +
                             std::to_string(parts));
                HandleTally tally(hashes_a_run, parts);
                tally.expect(c.held.size(), c.added.size());
                for (const std::string& handle : c.held) tally.add_held(handle);
                for (const std::string& handle : c.added) tally.add_new(handle);
                const HandleTally::Counts counts = tally.count();
                const HandleTally::Counts expected = counted_by_hand(c);
                EXPECT_EQ(counts.shared_handles, expected.shared_handles);
                EXPECT_EQ(counts.new_users_on_held_handles, expected.new_users_on_held_handles);
            }
        }
    }
}

}  // namespace
}  // namespace kestovan
