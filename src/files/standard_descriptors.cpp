#include "files/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace kestovan {
namespace {

// The read end of a pipe whose write end is closed: reads end, writes fail.
int ended_pipe() {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    close(ends[1]);
    return ends[0];
}

int stand_in_for_closed(const char* null_device) {
    const int null = open(null_device, O_RDONLY);
    return null >= 0 ? null : ended_pipe();
}

}  // namespace

void keep_standard_descriptors_open(const char* null_device) {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        const int opened = stand_in_for_closed(null_device);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace kestovan
