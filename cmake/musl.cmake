# Static, position-independent Linux programs on musl, built with the GCC of
# the target's own triple: a download that runs on any Linux of its CPU,
# whatever its C library. A toolchain file sets hello_arch and the install
# hints hello_cxx_hint and hello_musl_hint, then includes this.
#
# musl's own compiler wrapper cannot link static-pie, so the link is spelt
# out: musl's rcrt1.o, which relocates the program itself at start, the
# compiler's crtbeginS.o, crtendS.o and libgcc, and no C++ runtime, which
# the program never calls (tests/shipped.cmake checks for it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${hello_arch})

set(names ${hello_arch}-linux-gnu-g++)
if(CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL hello_arch)
    list(APPEND names g++)
endif()
find_program(HELLO_CXX NAMES ${names})
if(NOT HELLO_CXX)
    message(FATAL_ERROR "no g++ for ${hello_arch}-linux-gnu: ${hello_cxx_hint}")
endif()
set(CMAKE_CXX_COMPILER ${HELLO_CXX})

# Where distributions put musl for a CPU: Debian and Ubuntu, Arch, musl's
# own default prefix, cross roots; or set HELLO_MUSL_LIB and HELLO_MUSL_INCLUDE.
set(musl_roots /usr/lib/${hello_arch}-linux-musl /usr/lib/musl /usr/local/musl /usr/${hello_arch}-linux-musl)
find_path(HELLO_MUSL_LIB rcrt1.o PATHS ${musl_roots} PATH_SUFFIXES lib NO_DEFAULT_PATH)
find_path(HELLO_MUSL_INCLUDE bits/alltypes.h PATHS /usr/include/${hello_arch}-linux-musl ${musl_roots}
          PATH_SUFFIXES include NO_DEFAULT_PATH)
if(NOT HELLO_MUSL_LIB OR NOT HELLO_MUSL_INCLUDE OR NOT EXISTS ${HELLO_MUSL_LIB}/libc.a)
    message(FATAL_ERROR "no musl for ${hello_arch} (rcrt1.o, libc.a and its headers): ${hello_musl_hint}")
endif()

foreach(part include crtbeginS.o crtendS.o)
    execute_process(COMMAND ${HELLO_CXX} -print-file-name=${part} OUTPUT_VARIABLE gcc_${part}
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND ${HELLO_CXX} -print-libgcc-file-name OUTPUT_VARIABLE libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# musl's headers in place of the build machine's C library, then the
# compiler's own.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc -isystem ${HELLO_MUSL_INCLUDE} -isystem ${gcc_include}")
set(lib ${HELLO_MUSL_LIB})
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> -static-pie -nostdlib \
${lib}/rcrt1.o ${lib}/crti.o ${gcc_crtbeginS.o} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> \
-L${lib} -lc ${libgcc} ${gcc_crtendS.o} ${lib}/crtn.o")

# What runs its programs on this machine: nothing on its own CPU, else qemu.
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL hello_arch)
    find_program(HELLO_RUNNER qemu-${hello_arch})
    if(HELLO_RUNNER)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${HELLO_RUNNER})
    else()
        set(HELLO_RUNNER_MISSING "no qemu-${hello_arch} to run ${hello_arch} programs: apt-get install qemu-user")
    endif()
endif()
