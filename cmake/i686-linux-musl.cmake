# 32-bit x86 Linux, static against musl, for the P6 family on (i686), tested
# on a Pentium II. Debian's i386 musl is built for i686 too.
set(hello_arch i686)
set(hello_triple i686-linux-gnu)
set(hello_musl i386-linux-musl)
set(hello_cpu_flags -march=i686)
set(hello_qemu i386)
set(hello_qemu_cpu pentium2)
set(hello_cxx_hint "apt-get install g++-i686-linux-gnu")
set(hello_musl_hint "dpkg --add-architecture i386 && apt-get update && apt-get install musl-dev:i386")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
