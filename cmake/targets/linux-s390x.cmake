# IBM Z Linux (s390x, big-endian), static against musl: built for z196 on,
# the oldest machine Debian's s390x is built for. Tested under qemu's own
# s390x model: qemu cannot offer a z196 as such (its z196 model asks for
# facilities qemu does not emulate).
set(hello_archive tar.gz)
set(hello_max_size 40960)
set(hello_arch s390x)
set(hello_triple s390x-linux-gnu)
set(hello_musl s390x-linux-musl)
set(hello_cpu_flags -march=z196)
set(hello_qemu s390x)
set(hello_packages g++-s390x-linux-gnu musl-dev:s390x qemu-user)
set(hello_for "Linux on IBM Z (big-endian)")
set(hello_machines s390x)
set(hello_built_for "z196, as Debian builds s390x; qemu emulates no z196 in full, so its tests run on qemu's own model")
set(hello_deb s390x)
set(hello_rpm [[{"s390x": ["s390x"]}]])
set(hello_oci linux/s390x)
include(${CMAKE_CURRENT_LIST_DIR}/../musl.cmake)
