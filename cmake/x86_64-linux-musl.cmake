# x86_64 Linux, static against musl: every 64-bit PC, its first CPUs included.
set(hello_arch x86_64)
set(hello_triple x86_64-linux-gnu)
set(hello_musl x86_64-linux-musl)
set(hello_cpu_flags -march=x86-64)
set(hello_qemu x86_64)
set(hello_cxx_hint "apt-get install g++")
set(hello_musl_hint "apt-get install musl-tools musl-dev")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
