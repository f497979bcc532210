// Standard input, output and error as both programs start with them.
#pragma once

namespace kestovan {

// A program started with standard input, output or error closed would hand those
// numbers to the first files it opens: read keys or users from a users file or from
// its own signal pipe, write its lines into a file it writes. Each closed one gets a
// stand-in that keeps what closed means: an input that has ended, an output every
// write to fails (EBADF). /dev/null opened for reading is both; in a root without it
// (a bare chroot), a pipe nobody writes is. `null_device` is only for tests.
void keep_standard_descriptors_open(const char* null_device = "/dev/null");

}  // namespace kestovan
