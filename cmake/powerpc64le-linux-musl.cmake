# 64-bit little-endian POWER Linux, static against musl: POWER8 on, the
# oldest little-endian POWER, and the CPU it is tested on.
set(hello_arch ppc64le)
set(hello_triple powerpc64le-linux-gnu)
set(hello_musl powerpc64le-linux-musl)
set(hello_cpu_flags -mcpu=power8)
set(hello_qemu ppc64le)
set(hello_qemu_cpu power8)
set(hello_cxx_hint "apt-get install g++-powerpc64le-linux-gnu")
set(hello_musl_hint "dpkg --add-architecture ppc64el && apt-get update && apt-get install musl-dev:ppc64el")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
