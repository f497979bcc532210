#include "files/standard_descriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestovan {
namespace {

// What a child that closed `fd` and then kept the standard descriptors open finds on
// it: "ended" for an input that has ended, "fails" for an output every write to
// fails with EBADF, or what else it found.
std::string found_on_closed(int fd, const char* null_device) {
    const pid_t child = fork();
    if (child == 0) {
        close(fd);
        keep_standard_descriptors_open(null_device);
        char byte = 'x';
        if (fcntl(fd, F_GETFD) == -1) _exit(10);
        if (read(fd, &byte, 1) != 0) _exit(11);
        if (write(fd, &byte, 1) != -1 || errno != EBADF) _exit(12);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "no exit";
    switch (WEXITSTATUS(status)) {
        case 0: return "ended and fails";
        case 10: return "still closed";
        case 11: return "an input that has not ended";
        case 12: return "an output that takes writes";
        default: return "status " + std::to_string(WEXITSTATUS(status));
    }
}

TEST(StandardDescriptors, AClosedOneReadsAsEndedAndFailsAsClosedWithOrWithoutDevNull) {
    for (const char* null_device : {"/dev/null", "/no such folder/null"}) {
        for (int fd = 0; fd <= 2; ++fd) {
            SCOPED_TRACE(std::string(null_device) + ", descriptor " + std::to_string(fd));
            EXPECT_EQ(found_on_closed(fd, null_device), "ended and fails");
        }
    }
}

TEST(StandardDescriptors, AnOpenOneIsLeftAsItIs) {
    struct stat before {};
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    keep_standard_descriptors_open("/no such folder/null");
    struct stat after {};
    ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
}

}  // namespace
}  // namespace kestovan
