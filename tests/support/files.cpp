/*
 * Makes scratch folders and builds, writes, reads and converts small users files in them. The
 * PCBoard builders rest on one another: numbered_users makes names, pcb_file strings records
 * together and pcb_record lays out each one. converted_file turns such bytes into the Zerova file
 * a run is expected to write.
 */
#include "support/files.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "records/conversion.h"

namespace kestovan::testing {

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp writes the random part over the X's in place, so the pattern must be a modifiable
    // string that ends in them.
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken away write permission on the folder, which would stop the removal of
    // what is in it. Errors are dropped, as a destructor should not throw.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::string& path) {
    // A block at a time: the tests build unoptimised, and a byte at a time would
    // take seconds over a large destination.
    std::ifstream in(path, std::ios::binary);
    Bytes bytes;
    // The last read usually falls short and fails, but gcount still tells what it got: 70000 bytes
    // come as 65536 and 4464. A file that cannot be opened gives no bytes.
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0) bytes.insert(bytes.end(), block, block + in.gcount());
    return bytes;
}

std::vector<std::string> new_files_beside(const std::string& destination) {
    const std::filesystem::path path(destination);
    // Only the first eight characters of the name are compared: for USERS.DAT a match starts with
    // ".USERS.DA".
    const std::string hidden = "." + path.filename().string().substr(0, 8);
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(hidden) && name.find(".kestovan-") != std::string::npos) found.push_back(name);
    }
    return found;
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

Bytes pcb_record(std::string_view name) {
    Bytes record(400, ' ');
    // A name past 25 characters is cut, so it cannot run into the next field.
    std::memcpy(record.data(), name.data(), std::min<size_t>(name.size(), 25));
    return record;
}

Bytes pcb_file(const std::vector<std::string>& names) {
    Bytes file;
    for (const std::string& name : names) {
        const Bytes record = pcb_record(name);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

Bytes numbered_users(size_t count) {
    std::vector<std::string> names;
    for (size_t i = 1; i <= count; ++i) names.push_back("USER " + std::to_string(i));
    return pcb_file(names);
}

Bytes converted_file(const Bytes& pcb_users) {
    Bytes out;
    const RecordConverter converter{ConversionOptions{}};
    // Whole records only: of 950 bytes two are converted and the last 150 dropped.
    for (size_t at = 0; at + 400 <= pcb_users.size(); at += 400) {
        ZerovaUserRecord record{};
        converter.convert(std::span<const uint8_t, 400>(pcb_users.data() + at, 400), record);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

}  // namespace kestovan::testing
