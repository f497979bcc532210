/*
 * Keeps two spellings of one path and picks between them by reader: console lines get the
 * upper-cased copy, while the failure handed up to the caller carries the path as typed. Warnings
 * and status lines only write and let the run go on, whereas refuse and failed produce an Ending
 * that the caller has to return.
 */
#include "driver/file_name.h"

#include <utility>

#include "text/cp437.h"

namespace kestovan {
namespace {

// Bytes pass through uint8_t, so one above 127 is not taken for a negative number;
// "/tmp/users.dat" becomes "/TMP/USERS.DAT".
std::string upper_cased(std::string path) {
    for (char& c : path) c = static_cast<char>(ascii_upper_case(static_cast<uint8_t>(c)));
    return path;
}

}  // namespace

// Relies on typed_ being declared before shown_: the parameter is already moved from when shown_
// is built.
FileName::FileName(std::string typed) : typed_(std::move(typed)), shown_(upper_cased(typed_)) {}

Ending FileName::refuse(Console& console, std::string_view tail) const {
    console.set_text_colour(kWhite);
    console.write_failure_line(status_line(shown_ + std::string(tail)));
    return refused();
}

void FileName::warn(Console& console, std::string_view tail) const {
    console.set_text_colour(kWhite);
    console.write_warning_line(status_line(shown_ + std::string(tail)));
}

void FileName::warn_of_doubt(Console& console, std::string_view kind, const std::string& doubt) const {
    warn(console, " does not look like a " + std::string(kind) + " users file (" + cp437_glyphs_to_utf8(doubt) + ")");
}

void FileName::write_status(Console& console, std::string_view before, std::string_view tail) const {
    console.write(kStatusMark);
    console.write(before);
    console.write_host_text(shown_);
    write_line(console, tail);
}

void FileName::write_fitted_status(Console& console, std::string_view before, std::string_view tail) const {
    console.write_fitted_line(status_line(std::string(before) + shown_ + std::string(tail)));
}

Ending FileName::failed(int runtime_error, std::string action, int error) const {
    return kestovan::failed(runtime_error, std::move(action), typed_, error);
}

}  // namespace kestovan
