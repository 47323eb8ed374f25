#pragma once

namespace fenkard {

// Leaves this process without a core dump and out of reach of other processes of its user
// (ptrace, /proc/PID/mem): a crash or a signal must not put the passwords it holds on disk.
// Call it first thing in main, before any secret is read.
void forbidCoreDumps() noexcept;

} // namespace fenkard
