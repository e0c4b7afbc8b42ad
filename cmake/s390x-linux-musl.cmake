# IBM Z Linux (s390x, big-endian), static against musl: built for z196 on,
# the oldest machine Debian's s390x is built for. Tested under qemu's own
# s390x model: qemu cannot offer a z196 as such (its z196 model asks for
# facilities qemu does not emulate).
set(hello_arch s390x)
set(hello_triple s390x-linux-gnu)
set(hello_musl s390x-linux-musl)
set(hello_cpu_flags -march=z196)
set(hello_qemu s390x)
set(hello_qemu_cpu "")
set(hello_cxx_hint "apt-get install g++-s390x-linux-gnu")
set(hello_musl_hint "dpkg --add-architecture s390x && apt-get update && apt-get install musl-dev:s390x")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
