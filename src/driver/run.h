// A whole run of the converter, from banner to exit status. Everything it shows
// and reads goes through the console; everything it opens, through the file system.
#pragma once

#include <span>
#include <string>

#include "base/exit_status.h"
#include "console/console.h"
#include "files/file_system.h"

namespace kestovan {

// `arguments` are those after the program's name: options, the PCBoard users
// file, then the Zerova users file to write; more are ignored. Returns the exit
// status.
[[nodiscard]] int run_converter(std::span<const std::string> arguments, Console& console, FileSystem& files);

}  // namespace kestovan
