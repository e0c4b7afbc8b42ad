# aarch64 (64-bit ARM) Linux, static against musl: ARMv8.0 on, tested on
# the Cortex-A53 of the Raspberry Pi 3.
set(hello_arch aarch64)
set(hello_triple aarch64-linux-gnu)
set(hello_musl aarch64-linux-musl)
set(hello_cpu_flags -march=armv8-a)
set(hello_qemu aarch64)
set(hello_qemu_cpu cortex-a53)
set(hello_cxx_hint "apt-get install g++-aarch64-linux-gnu")
set(hello_musl_hint "dpkg --add-architecture arm64 && apt-get update && apt-get install musl-dev:arm64")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
