// A users file as the run names it: the path as typed, which goes to the file
// system and into the lines that ask the sysop to act on it, and the path as
// status lines show it, upper-cased. Every line that speaks of the file is
// written here, so a file is named the same way wherever the run speaks of it.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "driver/stage.h"

namespace kestovan {

class FileName {
public:
    FileName() = default;
    explicit FileName(std::string typed);

    const std::string& typed() const { return typed_; }
    // Upper-cased, a..z only.
    const std::string& shown() const { return shown_; }

    // "■ SHOWN<tail>", a line that says why the run cannot go on; the run is refused.
    [[nodiscard]] Ending refuse(Console& console, std::string_view tail) const;
    // "■ SHOWN<tail>", a warning that asks nothing.
    void warn(Console& console, std::string_view tail) const;
    // "■ SHOWN does not look like a KIND users file (DOUBT)"; `doubt` is code page 437 text.
    void warn_of_doubt(Console& console, std::string_view kind, const std::string& doubt) const;
    // "■ SHOWN<tail>" as a line of the dialogue; "■ <before>SHOWN<tail>" with words before it.
    void write_status(Console& console, std::string_view tail) const { write_status(console, "", tail); }
    void write_status(Console& console, std::string_view before, std::string_view tail) const;
    // The same, broken at words to a warning's width where a long path would
    // wrap it mid-word; on this screen only, not restated.
    void write_fitted_status(Console& console, std::string_view before, std::string_view tail) const;
    // The failure that ends the run, named with the path as typed: upper-cased,
    // it could name another file.
    [[nodiscard]] Ending failed(int runtime_error, std::string action, int error) const;

private:
    std::string typed_;
    std::string shown_;
};

}  // namespace kestovan
