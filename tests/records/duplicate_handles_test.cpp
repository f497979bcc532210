/*
 * Looks for handles held by several records in two passes over the same list. The first pass adds
 * only hashes; the second notes the record number and handle wherever a hash may be shared, and
 * duplicates() then gives each shared handle with its count and records. The tests ask
 * second_pass_needed() between the two, before a holder is noted.
 */
#include "records/duplicate_handles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestovan {
namespace {

// Both passes of the check over the handles, as the lister makes them.
DuplicateHandles first_pass(const std::vector<std::string>& handles) {
    DuplicateHandles duplicates;
    for (const std::string& handle : handles) duplicates.add_hash(DuplicateHandles::hash_of(handle));
    return duplicates;
}

// The number starts at 1 and advances for each handle, noted or not, so a handle in first and
// third place gives records 1 and 3.
void second_pass(DuplicateHandles& duplicates, const std::vector<std::string>& handles) {
    uint64_t record = 0;
    for (const std::string& handle : handles)
        if (++record; duplicates.may_be_shared(DuplicateHandles::hash_of(handle)))
            duplicates.note_holder(record, handle);
}

// Shared handles are listed in the order and spelling duplicates() must give: the spelling is that
// of the first holder, as in "max Hacker".
struct HandleCase {
    std::vector<std::string> handles;
    std::vector<std::pair<std::string, std::vector<uint64_t>>> shared;
};

// The list of records stops at ten while the count goes on to 25, so the count must not be taken
// from the list's size.
TEST(DuplicateHandles, AHandleHeldByManyKeepsItsFirstRecordsAndItsCount) {
    const std::vector<std::string> sysops(25, "SYSOP");
    DuplicateHandles handles = first_pass(sysops);
    ASSERT_TRUE(handles.second_pass_needed());
    second_pass(handles, sysops);
    const auto duplicates = handles.duplicates();
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(duplicates[0].count, 25u);
    EXPECT_EQ(duplicates[0].records, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(DuplicateHandles, EachHandleHeldTwiceWithItsRecords) {
    const std::vector<HandleCase> cases = {
        {{"ANNE", "BOB", "CARL"}, {}},
        {{}, {}},
        {{"MAX HACKER", "ANNE", "MAX HACKER"}, {{"MAX HACKER", {1, 3}}}},
        {{"max Hacker", "MAX HACKER", "Max hacker"}, {{"max Hacker", {1, 2, 3}}}},
        {{"X", "Y", "X", "Y", "X"}, {{"X", {1, 3, 5}}, {"Y", {2, 4}}}},
        {{"", "A", ""}, {{"", {1, 3}}}},
        {{"A", "A", "A", "A", "B", "A", "B"}, {{"A", {1, 2, 3, 4, 6}}, {"B", {5, 7}}}},  // a run kept short
        {{"C", "C", "C"}, {{"C", {1, 2, 3}}}},
        {{"\x8E", "\x84"}, {}},                              // code page 437 Ä and ä: only a..z count as A..Z
        {{"MAX HACKER", "MAX  HACKER", "MAX HACKER "}, {}},  // the file holds them apart
        {{std::string("A\0B", 3), std::string("A\0C", 3)}, {}},
    };
    for (const HandleCase& test : cases) {
        DuplicateHandles handles = first_pass(test.handles);
        const bool second = handles.second_pass_needed();
        // Would also fail if two different handles in a case had the same hash.
        EXPECT_EQ(second, !test.shared.empty()) << test.handles.size();
        second_pass(handles, test.handles);
        std::vector<std::pair<std::string, std::vector<uint64_t>>> found;
        for (const DuplicateHandles::Holders& holders : handles.duplicates()) {
            // Holds because no case has more than ten holders of one handle.
            EXPECT_EQ(holders.count, holders.records.size());
            found.emplace_back(holders.handle, holders.records);
        }
        EXPECT_EQ(found, test.shared);
    }
}

// --- Whether a file about to be written is a Zerova users file ---

}  // namespace
}  // namespace kestovan
