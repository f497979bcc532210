// Scratch folders and small users files for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestovan::testing {

class TempDir {
public:
    // Under the system's temporary folder, named `prefix` and a random part.
    explicit TempDir(std::string_view prefix = "kestovan-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(std::string_view name) const { return (root_ / name).string(); }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

using Bytes = std::vector<uint8_t>;

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);
bool file_exists(const std::string& path);
// The new files a run makes beside `destination` (".NAME.kestovan-XXXXXX") that
// stand in its folder now: none once a run is over, whatever ended it.
std::vector<std::string> new_files_beside(const std::string& destination);

// A 400-byte PCBoard record: the name space-padded, everything else spaces.
Bytes pcb_record(std::string_view name);
// Records with these names, one after another.
Bytes pcb_file(const std::vector<std::string>& names);
// `count` records, each with a handle of its own: "USER 1", "USER 2", ...
Bytes numbered_users(size_t count);
// The Zerova users file the converter makes of a PCBoard one with every default answer.
Bytes converted_file(const Bytes& pcb_users);

}  // namespace kestovan::testing
