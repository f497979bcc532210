/*
 * Writes the refusal as a failure line and returns an Ending that carries no Fatal.
 */
#include "driver/stage.h"

#include "text/cp437.h"

namespace kestovan {

Ending refuse_unattended(Console& console) {
    console.set_text_colour(kWhite);
    console.write_failure_line(status_line("not converted: give --force as well to go on despite the warning"));
    return refused();
}

}  // namespace kestovan
