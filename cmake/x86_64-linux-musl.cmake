# x86_64 Linux, static against musl.
set(hello_arch x86_64)
set(hello_cxx_hint "apt-get install g++")
set(hello_musl_hint "apt-get install musl-tools musl-dev")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
