/*
 * Words the status lines that stages share and writes them to the console, any path in them passed
 * through shown_path first. The refusal and warning functions only write: the caller still has to
 * end the run, by returning an Ending such as refused().
 */
#include "driver/stage.h"

#include "text/cp437.h"

namespace kestovan {

std::string shown_path(std::string path) {
    // Bytes are replaced one for one, so the path keeps its length: users.new becomes USERS.NEW.
    for (char& c : path) c = static_cast<char>(upper_case(static_cast<uint8_t>(c)));
    return path;
}

void report_refusal(Console& console, const std::string& path, std::string_view tail) {
    console.set_text_colour(kWhite);
    console.write_failure_line(status_line(shown_path(path) + std::string(tail)));
}

void warn_of_doubt(Console& console, const std::string& path, std::string_view kind, const std::string& doubt) {
    console.set_text_colour(kWhite);
    console.write_warning_line(status_line(shown_path(path) + " does not look like a " + std::string(kind) +
                                           " users file (" + cp437_glyphs_to_utf8(doubt) + ")"));
}

void refuse_unattended(Console& console) {
    console.set_text_colour(kWhite);
    console.write_failure_line(status_line("not converted: give --force as well to go on despite the warning"));
}

void write_status_with_path(Console& console, std::string_view path, std::string_view tail) {
    console.write(kStatusMark);
    console.write_host_text(shown_path(std::string(path)));
    write_line(console, tail);
}

}  // namespace kestovan
