# 32-bit ARM Linux, static against musl, for every 32-bit ARM from ARMv6 on:
# the ARMv5TE, soft-float build of Debian's armel, whose musl is built so too.
# The program computes nothing in floating point, so soft float costs nothing
# and runs on hard-float systems alike. Tested on the ARM1176 of the
# Raspberry Pi 1 and Zero, and on the Cortex-A7 of the Pi 2. armv8l is a
# 64-bit ARM CPU running a 32-bit system.
set(hello_archive tar.gz)
set(hello_max_size 40960)
set(hello_arch arm)
set(hello_triple arm-linux-gnueabi)
set(hello_musl arm-linux-musleabi)
set(hello_cpu_flags -march=armv5te -mfloat-abi=soft)
set(hello_qemu arm)
set(hello_qemu_cpu arm1176)
set(hello_also_cpus cortex-a7)
set(hello_packages g++-arm-linux-gnueabi musl-dev:armel qemu-user)
set(hello_for "Linux on 32-bit ARM from ARMv6 on (Raspberry Pi 1 and Zero, any Pi on 32-bit Raspberry Pi OS)")
set(hello_machines armv6l armv7l armv8l)
set(hello_built_for "ARMv5TE, soft float, from Debian's armel: the ARM1176 of the Pi 1 and Zero, the Cortex-A7 of the Pi 2")
# Its packages: Debian's armel and armhf alike; for rpm, armv7hl (Fedora,
# openSUSE) and armv6hl (openSUSE's port for the Pi 1 and Zero).
set(hello_deb armel armhf)
set(hello_rpm [[{"armv6hl": ["armv6l"], "armv7hl": ["armv7l", "armv8l"]}]])
# Its platforms in the container image: the one program serves both.
set(hello_oci linux/arm/v6 linux/arm/v7)
include(${CMAKE_CURRENT_LIST_DIR}/../musl.cmake)
