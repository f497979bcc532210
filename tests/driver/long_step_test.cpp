#include "driver/long_step.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "support/scripted_console.h"

namespace kestovan {
namespace {

using namespace std::chrono_literals;

// Knows when a status line has reached the screen, so that a step can last
// exactly until it is seen, and no test waits on the wall clock for a second.
class WatchedConsole : public ScriptedConsole {
public:
    using ScriptedConsole::ScriptedConsole;
    void write_host_text(std::string_view utf8) override {
        ScriptedConsole::write_host_text(utf8);
        if (utf8.find("the thing") != std::string_view::npos) seen = true;
    }
    std::atomic<bool> seen = false;
};

// A step that lasts until its status is shown (or, were it never, a few seconds).
IoStatus lasting_until_seen(const WatchedConsole& console, int error) {
    for (auto waited = 0ms; !console.seen && waited < 5s; waited += 1ms) std::this_thread::sleep_for(1ms);
    return io_status(error);
}

TEST(LongStep, SaysWhatItDoesOnlyOnceItHasTakenASecond) {
    struct Case {
        std::string name;
        std::chrono::milliseconds clock_at_each_reading;
        std::string before;  // what the screen's row holds already, code page 437
        int error;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        {"a quick step", 0ms, "", 0, {}},
        {"a long step", 300ms, "", 0, {"■ doing the thing"}},
        {"a long step that fails", 300ms, "", EIO, {"■ doing the thing"}},
        {"a long step after text on the row", 300ms, "\xFE converting", 0, {"■ converting", "■ doing the thing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedConsole console;
        console.move_clock_at_each_reading(c.clock_at_each_reading);
        console.write(c.before);
        const bool lasts = c.clock_at_each_reading > 0ms;
        const IoStatus done = run_long_step(console, "doing the thing", [&] {
            return lasts ? lasting_until_seen(console, c.error) : io_status(c.error);
        });
        EXPECT_EQ(done.ok(), c.error == 0);
        EXPECT_EQ(done.ok() ? 0 : done.error(), c.error);
        EXPECT_EQ(console.rows(), c.rows);
        if (lasts) {
            EXPECT_EQ(console.colour_at(1, static_cast<int>(c.rows.size())), kWhite);
        }
    }
}

}  // namespace
}  // namespace kestovan
