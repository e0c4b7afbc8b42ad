# aarch64 (64-bit ARM) Linux, static against musl.
set(hello_arch aarch64)
set(hello_cxx_hint "apt-get install g++-aarch64-linux-gnu")
set(hello_musl_hint "dpkg --add-architecture arm64 && apt-get update && apt-get install musl-dev:arm64")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
