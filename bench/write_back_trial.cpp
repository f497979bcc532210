// What the disk itself gives a writer that starts write-back while it writes,
// against one that writes everything and then waits for it all:
// `write_back_trial FILE MIB WINDOW_KIB [WRITE_KIB]` writes MIB mebibytes of
// ones to the new FILE in writes of WRITE_KIB (256 unless given) and syncs it;
// a WINDOW_KIB of 0 syncs only at the end, any other starts write-back of each
// window as it fills and waits for the window before. It prints the whole
// time and the final sync's share of it, in seconds, and removes FILE.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool fail(const char* what) {
    std::fprintf(stderr, "write_back_trial: %s: %s\n", what, std::strerror(errno));
    return false;
}

#ifdef __linux__
bool write_back(int fd, off_t offset, off_t window) {
    if (::sync_file_range(fd, offset, window, SYNC_FILE_RANGE_WRITE) != 0) return fail("starting write-back");
    if (offset < window) return true;
    const unsigned waited = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(fd, offset - window, window, waited) != 0) return fail("waiting for write-back");
    return true;
}
#else
bool write_back(int, off_t, off_t) { return true; }
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: write_back_trial FILE MIB WINDOW_KIB [WRITE_KIB]\n");
        return 2;
    }
    const off_t total = static_cast<off_t>(std::strtoull(argv[2], nullptr, 10)) << 20;
    const off_t window = static_cast<off_t>(std::strtoull(argv[3], nullptr, 10)) << 10;
    const size_t write_bytes = (argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 256) << 10;
    if (write_bytes == 0 || (window != 0 && window % static_cast<off_t>(write_bytes) != 0)) {
        std::fprintf(stderr, "write_back_trial: the window must be a multiple of the writes\n");
        return 2;
    }
    const std::vector<char> block(write_bytes, 1);
    const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("creating"), 1;
    const Clock::time_point start = Clock::now();
    bool ok = true;
    for (off_t written = 0; ok && written < total;) {
        ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()) || fail("writing");
        written += static_cast<off_t>(block.size());
        if (ok && window != 0 && written % window == 0) ok = write_back(fd, written - window, window);
    }
    const Clock::time_point syncing = Clock::now();
    ok = ok && (::fdatasync(fd) == 0 || fail("syncing"));
    const double sync_seconds = seconds_since(syncing);
    const double all_seconds = seconds_since(start);
    ::close(fd);
    ::unlink(argv[1]);
    if (!ok) return 1;
    std::printf("%.3f %.3f\n", all_seconds, sync_seconds);
    return 0;
}
