// The 32-bit x86 numbers: see reads.cpp. Other machines' kernels have an
// <asm/unistd_32.h> too, for their own 32-bit programs.
#include "reads.h"

#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<asm/unistd_32.h>)
#include <asm/unistd_32.h>
#define HELLO_X86_32_READS                                                                         \
    { __NR_read, __NR_readv }
#endif

namespace harness {

std::vector<long> x86_32_reads() {
#ifdef HELLO_X86_32_READS
    return HELLO_X86_32_READS;
#else
    return {};
#endif
}

} // namespace harness
