// Each kind's numbers from its own header: <sys/syscall.h> and
// <asm/unistd_32.h> define the same names, so the second has a file of its
// own, reads-x86-32.cpp.
#include "reads.h"

#include <sys/syscall.h>

namespace harness {

std::vector<long> native_reads() { return {SYS_read, SYS_readv}; }

} // namespace harness
