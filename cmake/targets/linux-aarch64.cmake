# aarch64 (64-bit ARM) Linux, static against musl: ARMv8.0 on, tested on
# the Cortex-A53 of the Raspberry Pi 3. Its segments are 64 KiB apart, so
# its program is larger than the others.
set(hello_archive tar.gz)
set(hello_max_size 81920)
set(hello_arch aarch64)
set(hello_triple aarch64-linux-gnu)
set(hello_musl aarch64-linux-musl)
set(hello_cpu_flags -march=armv8-a)
set(hello_qemu aarch64)
set(hello_qemu_cpu cortex-a53)
set(hello_packages g++-aarch64-linux-gnu musl-dev:arm64 qemu-user)
set(hello_for "Linux on 64-bit ARM (Raspberry Pi 3 and later on a 64-bit OS, ARM servers)")
set(hello_machines aarch64)
set(hello_built_for "ARMv8.0-A, as the Cortex-A53 of the Raspberry Pi 3")
set(hello_deb arm64)
set(hello_rpm [[{"aarch64": ["aarch64"]}]])
set(hello_oci linux/arm64)
include(${CMAKE_CURRENT_LIST_DIR}/../musl.cmake)
