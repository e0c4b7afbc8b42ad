# 64-bit RISC-V Linux, static against musl: RV64GC with double-precision
# floating point (lp64d), the baseline Debian builds riscv64 for, as on the
# VisionFive 2, the Milk-V boards and the HiFive Unmatched. Tested on the
# SiFive U54, a strict RV64GC core: qemu's own rv64 CPU also runs Zbb and
# other extensions beyond it. Debian 12 has no riscv64 archive, so no musl
# to install: musl is built from Debian's source package, pinned here, with
# the target's own CPU flags (cmake/musl-source.cmake).
set(hello_archive tar.gz)
set(hello_max_size 40960)
set(hello_arch riscv64)
set(hello_triple riscv64-linux-gnu)
set(hello_musl riscv64-linux-musl)
set(hello_cpu_flags -march=rv64gc -mabi=lp64d)
set(hello_qemu riscv64)
set(hello_qemu_cpu sifive-u54)
set(hello_musl_source_version 1.2.3-1)
set(hello_musl_source_sha256 [[{
    "musl_1.2.3-1.dsc": "243a7462e9c751da662c4c61d4c96b6318c796ba302b72f6cdf74ea5427a9b4f",
    "musl_1.2.3.orig.tar.gz": "7d5b0b6062521e4627e099e4c9dc8248d32a30285e959b7eecaa780cf8cfd4a4",
    "musl_1.2.3.orig.tar.gz.asc": "eb83fe63629f569ca1bd2b52b852093c75656bc526ff19c1402151d7cd584ba2",
    "musl_1.2.3-1.debian.tar.xz": "8f12cc808dbec030179a25ce2645a4c0b622ee8011c2afcec53b87ec5867a8cc"
}]])
set(hello_packages g++-riscv64-linux-gnu dpkg-dev qemu-user)
set(hello_for "Linux on 64-bit RISC-V, RV64GC: VisionFive 2, Milk-V, HiFive Unmatched")
set(hello_machines riscv64)
set(hello_built_for "RV64GC, Debian's riscv64 baseline, with musl built from Debian's source package")
set(hello_deb riscv64)
set(hello_rpm [[{"riscv64": ["riscv64"]}]])
set(hello_oci linux/riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/../musl.cmake)
