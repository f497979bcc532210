#include "records/duplicate_handles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestovan {
namespace {

// The check's pass over the handles, as the lister makes it.
DuplicateHandles one_pass(const std::vector<std::string>& handles) {
    DuplicateHandles duplicates;
    for (const std::string& handle : handles) duplicates.add_hash(DuplicateHandles::hash_of(handle));
    return duplicates;
}

// Each handle held more than once, named as the check names it: by its first holder.
std::vector<std::pair<std::string, std::vector<uint64_t>>> shared(const DuplicateHandles& duplicates,
                                                                  const std::vector<std::string>& handles) {
    std::vector<std::pair<std::string, std::vector<uint64_t>>> found;
    for (const DuplicateHandles::Holders& holders : duplicates.shared()) {
        EXPECT_EQ(holders.count, holders.records.size());
        found.emplace_back(handles[holders.records.front() - 1], holders.records);
    }
    return found;
}

// Runs the parts last first, as threads may.
void run_parts_backwards(size_t parts, const std::function<void(size_t)>& part) {
    for (size_t i = parts; i-- > 0;) part(i);
}

// Shared handles are listed in the order and spelling duplicates() must give: the spelling is that
// of the first holder, as in "max Hacker".
struct HandleCase {
    std::vector<std::string> handles;
    std::vector<std::pair<std::string, std::vector<uint64_t>>> shared;
};

TEST(DuplicateHandles, AHandleHeldByManyKeepsItsFirstRecordsAndItsCount) {
    std::vector<std::string> sysops(25, "SYSOP");
    sysops.insert(sysops.begin() + 12, "ANNE");  // a run broken in two
    DuplicateHandles handles = one_pass(sysops);
    ASSERT_TRUE(handles.find_shared());
    const auto duplicates = handles.shared();
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(duplicates[0].count, 25u);
    EXPECT_EQ(handles.handles_held_more_than_once(), 1u);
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
    for (const HandleCase& test : cases)
        for (const PartRunner& runner : {PartRunner(run_parts_here), PartRunner(run_parts_backwards)}) {
            DuplicateHandles handles = one_pass(test.handles);
            EXPECT_EQ(handles.find_shared(runner), !test.shared.empty()) << test.handles.size();
            EXPECT_EQ(shared(handles, test.handles), test.shared);
        }
}

// Batches of a file spread over workers, in any order, find what one pass finds.
TEST(DuplicateHandles, SharesOfAFileInAnyOrderFindWhatOnePassFinds) {
    std::vector<std::string> handles;
    for (int i = 0; i < 40; ++i)
        handles.push_back(i % 7 == 0 ? "SYSOP" : i % 5 == 0 ? "ANNE" : "USER " + std::to_string(i));
    handles.insert(handles.begin() + 20, 6, "RUN");  // a run that crosses batches
    DuplicateHandles whole = one_pass(handles);
    ASSERT_TRUE(whole.find_shared());

    constexpr size_t kBatch = 4;
    std::vector<DuplicateHandles> shares(3);
    for (size_t first = (handles.size() - 1) / kBatch * kBatch;; first -= kBatch) {
        std::vector<uint64_t> hashes;
        for (size_t k = first; k < std::min(first + kBatch, handles.size()); ++k)
            hashes.push_back(DuplicateHandles::hash_of(handles[k]));
        shares[(first / kBatch) % shares.size()].add_hashes_from(first + 1, hashes);
        if (first == 0) break;
    }
    DuplicateHandles spread;
    ASSERT_TRUE(spread.find_shared_among(shares, run_parts_backwards));
    EXPECT_EQ(shared(spread, handles), shared(whole, handles));
    EXPECT_EQ(spread.handles_held_more_than_once(), 3u);
}

// --- Whether a file about to be written is a Zerova users file ---

}  // namespace
}  // namespace kestovan
