/*
 * Checks the figures gathered from Zerova records: that they don't change with the batch size,
 * which byte counters enter the sums, and how the ACP names are ordered. Records reach a
 * StatsAccumulator one at a time or collected in a RecordTally, and finish() then gives the
 * BoardStatistics to compare. The records are built in memory, so no file or conversion takes
 * part.
 */
#include "stats/board_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "records/byte_order.h"

namespace kestovan {
namespace {

// Zerova records with only the fields the statistics read, at the offsets the
// layout spells out: handle 0, ACP name 202, uploads 227, downloads 231, byte
// counters 235 and 243, last date 323, deleted 402.
ZerovaUserRecord zerova_user(std::string_view handle, std::string_view acp_name, std::string_view date = "12/25/96") {
    // Starting from zeros, counters and the deleted mark read as 0 unless a test sets them. Each
    // text is a length byte and then its characters. Lengths aren't checked here: handle and ACP
    // name must fit their fields, and the date must have at least 8 characters.
    ZerovaUserRecord record{};
    record[0] = static_cast<uint8_t>(handle.size());
    std::memcpy(record.data() + 1, handle.data(), handle.size());
    record[202] = static_cast<uint8_t>(acp_name.size());
    std::memcpy(record.data() + 203, acp_name.data(), acp_name.size());
    record[323] = 8;
    std::memcpy(record.data() + 324, date.data(), 8);
    return record;
}

// Compares figure by figure; one not named here could change with the batches and no test would
// fail.
bool same(const BoardStatistics& a, const BoardStatistics& b) {
    return a.records == b.records && a.deleted == b.deleted && a.first_call == b.first_call &&
           a.last_call == b.last_call && a.never_called == b.never_called && a.by_year == b.by_year &&
           a.by_acp_name == b.by_acp_name && a.other_acp_names == b.other_acp_names && a.uploads == b.uploads &&
           a.downloads == b.downloads && a.upload_bytes == b.upload_bytes && a.download_bytes == b.download_bytes &&
           a.byte_counters_left_out == b.byte_counters_left_out && a.shared_handles == b.shared_handles;
}

// Many ACP names, more than are kept, the handles of some shared, dates of
// many years and some none: the figures must not depend on how the records
// were cut into batches.
TEST(BoardStatistics, TheFiguresAreTheSameWhateverTheBatches) {
    std::vector<ZerovaUserRecord> users;
    for (size_t i = 0; i < 2000; ++i) {
        // 7 shares no factor with 1000, so the 997 remainders give 997 different names of at most
        // three digits: 996 gives 6972, so "972".
        const std::string name = std::to_string(i % 997 * 7 % 1000);
        const std::string date = i % 13 == 0 ? "  /  /  "
                                             : "01/0" + std::to_string(1 + i % 9) + "/" + std::to_string(10 + i % 90);
        // Handles repeat after 1500: users 1500 to 1999 take those of 0 to 499 again, which makes
        // the 500 shared handles.
        ZerovaUserRecord user = zerova_user("USER " + std::to_string(i % 1500), name, date);
        // Runs from -1000 to 999, so negative counters are summed too.
        store_i32le(user, 227, static_cast<int32_t>(i) - 1000);
        store_f64le(user, 235, static_cast<double>(i) * 1e9);
        user[402] = i % 5 == 0;
        users.push_back(user);
    }
    StatsAccumulator one_by_one(zerova::kRecordSize);
    for (const ZerovaUserRecord& user : users) one_by_one.add(user);
    const BoardStatistics expected = one_by_one.finish();
    EXPECT_EQ(expected.records, 2000u);
    EXPECT_EQ(expected.deleted, 400u);
    EXPECT_EQ(expected.by_acp_name.size(), kAcpNamesKept);
    // Counts users, not names: those whose name wasn't kept. With the users of the kept names they
    // make up all 2000.
    EXPECT_EQ(
        expected.other_acp_names, 2000 - [&] {
            uint64_t kept = 0;
            for (const auto& name : expected.by_acp_name) kept += name.users;
            return kept;
        }());
    EXPECT_EQ(expected.shared_handles, 500u);
    // 0 to 1999 add up to 1999000, times 10^9. Each counter is a whole number far below 2^53, so
    // none is left out of the sum.
    EXPECT_EQ(expected.upload_bytes, ByteTotal{1999000} * 1000 * 1000000);
    // Batches of 7 end with one of 5, and 3000 takes all users at once.
    for (const size_t batch : {size_t{1}, size_t{7}, size_t{256}, size_t{3000}}) {
        SCOPED_TRACE(batch);
        StatsAccumulator batched(zerova::kRecordSize);
        RecordTally tally;
        for (size_t start = 0; start < users.size(); start += batch) {
            // The same tally serves every batch, so without this the users of earlier batches
            // would be counted again.
            tally.clear();
            for (size_t k = start; k < std::min(start + batch, users.size()); ++k) tally.add(users[k]);
            batched.add(tally);
        }
        EXPECT_TRUE(same(batched.finish(), expected));
    }
}

TEST(BoardStatistics, ByteCountersThatAreNoWholeBytesAreLeftOutAndCounted) {
    const std::vector<double> counters = {0,
                                          1,
                                          9007199254740991.0,
                                          9007199254740992.0,
                                          -1,
                                          0.5,
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity()};
    StatsAccumulator statistics(zerova::kRecordSize);
    for (const double counter : counters) {
        ZerovaUserRecord user = zerova_user("A", "10");
        store_f64le(user, 243, counter);
        statistics.add(user);
    }
    const BoardStatistics figures = statistics.finish();
    // 0, 1 and 2^53 - 1 are taken and add up to 2^53. The counter 2^53 itself is left out, like
    // the four after it: a double can't tell it from 2^53 + 1.
    EXPECT_EQ(figures.download_bytes, ByteTotal{9007199254740992});
    EXPECT_EQ(figures.byte_counters_left_out, 5u);
}

TEST(BoardStatistics, AcpNamesThatAreLevelsComeFirstByTheirValue) {
    StatsAccumulator statistics(zerova::kRecordSize);
    for (const std::string_view name : {"NEW", "110", "9", "", "10", "NEW", "A\"\\", "9"})
        statistics.add(zerova_user("A", name));
    // Levels go by value, where order as text would put 9 after 110. The other names follow in
    // byte order, the empty one first; how many users a name has plays no part.
    std::vector<Counted<std::string>> expected = {{"9", 2}, {"10", 1}, {"110", 1}, {"", 1}, {"A\"\\", 1}, {"NEW", 2}};
    EXPECT_EQ(statistics.finish().by_acp_name, expected);
}

}  // namespace
}  // namespace kestovan
