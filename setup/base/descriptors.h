#pragma once

namespace fenkard {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed. Call it first thing in
// main: otherwise the next file or socket opened takes such a number, and whatever the program
// then writes to stdout or stderr goes into it (the server connection, say).
void ensureStandardDescriptors() noexcept;

} // namespace fenkard
