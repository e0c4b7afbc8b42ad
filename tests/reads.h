// The system calls that read a descriptor, by the numbers a thread blocked
// in one shows in /proc/PID/task/TID/syscall. Those numbers are the kind of
// program's the thread runs: this machine's own, or, for a 32-bit x86
// program on an x86-64 machine (Wine's loader for a 32-bit Windows program),
// the 32-bit ones, which the kernel's <asm/unistd_32.h> gives.
#pragma once

#include <vector>

namespace harness {

// read and readv for programs of this machine's own kind.
std::vector<long> native_reads();
// The same for 32-bit x86 programs; empty where this machine's headers do
// not say.
std::vector<long> x86_32_reads();

} // namespace harness
