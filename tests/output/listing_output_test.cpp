#include "output/listing_output.h"

#include <gtest/gtest.h>

namespace kestovan {
namespace {

#ifndef NDEBUG
// A line written past the room it was given would overwrite what follows it.
TEST(TextBufferDeathTest, ACommitPastTheRoomStopsTheProgram) {
    TextBuffer buffer;
    char* at = buffer.room(10);
    EXPECT_DEATH(buffer.commit(at + 11), "written past the room");
}
#endif

}  // namespace
}  // namespace kestovan
