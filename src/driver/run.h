// A whole run of the converter, from banner to exit status. Everything it shows
// and reads goes through the console; everything it opens, through the file system.
#pragma once

#include <span>
#include <string>

#include "console/console.h"
#include "driver/file_system.h"

namespace kestovan {

// Exit statuses a script can rely on.
inline constexpr int kExitConverted = 0;   // every record of the source converted (or --help, --version)
inline constexpr int kExitAbandoned = 1;   // called off: Esc, Q, the end of scripted keys
inline constexpr int kExitRefused = 2;     // usage error, source not found, destination refused
inline constexpr int kExitReadFailed = 100;
inline constexpr int kExitWriteFailed = 101;
// 128 + n: signal n ended the run.

// `arguments` are those after the program's name: options, the PCBoard users
// file, then the Zerova users file to write; more are ignored. Returns the exit
// status.
[[nodiscard]] int run_converter(std::span<const std::string> arguments, Console& console, FileSystem& files);

}  // namespace kestovan
