// A whole scripted run over any users file and any keys: it ends normally (or,
// without a whole user, says there is nothing to convert), the destination holds
// exactly the records it counted, each of them well formed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "driver/run.h"
#include "records/user_records.h"
#include "support/scripted_console.h"

namespace {

using namespace kestovan;

void check(bool condition) {
    if (!condition) std::abort();
}

std::string scratch(const char* name) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/kestovan-fuzz-" + std::to_string(getpid()) + "-" + name;
}

void write_all(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    check(fd >= 0);
    check(write(fd, data, size) == static_cast<ssize_t>(size));
    close(fd);
}

std::string read_all(const std::string& path) {
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

}  // namespace

// The first byte says how many of the next bytes are keys; the rest is the users file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t key_count = std::min<size_t>(data[0], size - 1);
    const std::string keys(reinterpret_cast<const char*>(data) + 1, key_count);
    const uint8_t* users = data + 1 + key_count;
    const size_t users_size = size - 1 - key_count;

    static const std::string source = scratch("users");
    static const std::string destination = scratch("USERS.DAT");
    write_all(source, users, users_size);
    unlink(destination.c_str());

    ScriptedConsole console(keys, 80, 25);
    PosixFileSystem files;
    const int status = run_converter(std::vector<std::string>{source, destination}, console, files);
    // Converted, called off by Esc or the end of the keys, or nothing to convert.
    check(status == 0 || status == 1 || status == 3);
    check((status == 3) == (users_size < pcb::kRecordSize));

    const std::string out = read_all(destination);
    check(out.size() % zerova::kRecordSize == 0);
    const size_t records = out.size() / zerova::kRecordSize;
    check(records <= users_size / pcb::kRecordSize);
    check(status != 0 || records == users_size / pcb::kRecordSize);  // 0 only when every user was converted
    const std::string summary = "■ done. converted " + std::to_string(records) + " users.";
    bool summary_shown = false;
    for (const std::string& row : console.rows()) summary_shown |= row == summary;
    check(summary_shown == (records > 0));
    for (size_t r = 0; r < records; ++r) {
        const char* record = out.data() + r * zerova::kRecordSize;
        for (const Field& reserved : zerova::kReserved)
            for (size_t i = reserved.offset; i < reserved.offset + reserved.size; ++i) check(record[i] == 0);
        check(static_cast<uint8_t>(record[0]) <= 30);
    }
    return 0;
}
