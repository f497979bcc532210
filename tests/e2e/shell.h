// What the end-to-end tests that run the converter through the shell share.
#pragma once

#include <string>

namespace kestovan::testing {

// A path as one word for the shell.
inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

// A path as the status lines show it.
inline std::string shown(std::string path) {
    for (char& c : path)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return path;
}

// How a command run through the shell ended, and what it wrote.
struct Shell {
    int status;
    std::string output;  // standard output and error
};

}  // namespace kestovan::testing
