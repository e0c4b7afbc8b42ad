# 32-bit ARM Linux, static against musl, for every 32-bit ARM from ARMv6 on:
# the ARMv5TE, soft-float build of Debian's armel, whose musl is built so too.
# The program computes nothing in floating point, so soft float costs nothing
# and runs on hard-float systems alike. Tested on the ARM1176 of the
# Raspberry Pi 1 and Zero, and on the Cortex-A7 of the Pi 2.
set(hello_arch arm)
set(hello_triple arm-linux-gnueabi)
set(hello_musl arm-linux-musleabi)
set(hello_cpu_flags -march=armv5te -mfloat-abi=soft)
set(hello_qemu arm)
set(hello_qemu_cpu arm1176)
set(hello_also_cpus cortex-a7)
set(hello_cxx_hint "apt-get install g++-arm-linux-gnueabi")
set(hello_musl_hint "dpkg --add-architecture armel && apt-get update && apt-get install musl-dev:armel")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
