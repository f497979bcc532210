#include "files/write_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestovan::testing {
namespace {

struct Written {
    uint64_t to;
    WriteBackSteps expected;
};

struct WindowCase {
    std::string name;
    uint64_t first_offset;
    std::vector<Written> writes;
};

constexpr uint64_t kWindow = 4096;

// Each window goes to the disk once it is full and is waited for once the next
// one has gone, whatever the writes' size: none is started twice, none skipped.
TEST(WriteBackWindows, EachFullWindowIsStartedAndThenWaitedForBehindTheWriter) {
    const std::vector<WindowCase> cases{
        {"writes smaller than a window, ending inside them",
         0,
         {{1000, {}},
          {4000, {}},
          {5000, {{0, 4096}, {}}},
          {8000, {}},
          {9000, {{4096, 4096}, {0, 4096}}},
          {13000, {{8192, 4096}, {4096, 4096}}}}},
        {"writes ending on the windows' ends", 0, {{4096, {{0, 4096}, {}}}, {8192, {{4096, 4096}, {0, 4096}}}}},
        {"appended: the first window begins with the writing",
         2000,
         {{2000, {}}, {4095, {}}, {4096, {{2000, 2096}, {}}}, {8192, {{4096, 4096}, {2000, 2096}}}}},
        {"appended in the middle of a later window",
         5000,
         {{8191, {}}, {8192, {{5000, 3192}, {}}}, {12288, {{8192, 4096}, {5000, 3192}}}}},
        {"a write past several windows starts them all at once",
         0,
         {{12293, {{0, 12288}, {}}}, {16384, {{12288, 4096}, {0, 12288}}}, {40000, {{16384, 20480}, {12288, 4096}}}}},
        {"nothing written, or the same end again", 0, {{0, {}}, {4096, {{0, 4096}, {}}}, {4096, {}}, {5000, {}}}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBackWindows windows(c.first_offset, kWindow);
        for (const Written& written : c.writes) {
            SCOPED_TRACE("written to " + std::to_string(written.to));
            const WriteBackSteps steps = windows.written_to(written.to);
            EXPECT_EQ(steps.start.offset, written.expected.start.offset);
            EXPECT_EQ(steps.start.length, written.expected.start.length);
            EXPECT_EQ(steps.wait.offset, written.expected.wait.offset);
            EXPECT_EQ(steps.wait.length, written.expected.wait.length);
        }
    }
}

}  // namespace
}  // namespace kestovan::testing
