# 64-bit little-endian POWER Linux, static against musl: POWER8 on, the
# oldest little-endian POWER, and the CPU it is tested on. Its segments are
# 64 KiB apart, so its program is larger than the others.
set(hello_archive tar.gz)
set(hello_max_size 81920)
set(hello_arch ppc64le)
set(hello_triple powerpc64le-linux-gnu)
set(hello_musl powerpc64le-linux-musl)
set(hello_cpu_flags -mcpu=power8)
set(hello_qemu ppc64le)
set(hello_qemu_cpu power8)
set(hello_packages g++-powerpc64le-linux-gnu musl-dev:ppc64el qemu-user)
set(hello_for "Linux on little-endian POWER8 and later")
set(hello_machines ppc64le)
set(hello_built_for "POWER8, the oldest little-endian POWER")
set(hello_deb ppc64el)
set(hello_rpm [[{"ppc64le": ["ppc64le"]}]])
set(hello_oci linux/ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/../musl.cmake)
