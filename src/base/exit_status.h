// The exit statuses of both programs: what a calling script can rely on.
#pragma once

namespace kestovan {

inline constexpr int kExitConverted = 0;         // every record of the source converted (or --help, --version)
inline constexpr int kExitAbandoned = 1;         // called off: Esc, Q, the end of scripted keys
inline constexpr int kExitRefused = 2;           // usage error, source not found, destination refused
inline constexpr int kExitNothingConverted = 3;  // the source held no whole user: nothing converted
inline constexpr int kExitReadFailed = 100;
inline constexpr int kExitWriteFailed = 101;
// 128 + n: signal n ended the run.

// kestovan-list's.
inline constexpr int kListed = 0;         // listed, checked and clean, or compared and alike
inline constexpr int kProblemsFound = 1;  // --check found problems, --compare differences
inline constexpr int kUsageError = 2;     // bad arguments, unreadable or undecidable file, output not written

}  // namespace kestovan
