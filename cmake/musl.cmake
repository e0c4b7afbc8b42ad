# Static, position-independent Linux programs on musl, built with the GCC of
# the target's own triple: a download that runs on any Linux of its CPU,
# whatever its C library. A target's record (record.cmake) declares, besides
# what every record does, then includes this:
#   hello_triple    the GNU cross compiler's triple (its g++ is <triple>-g++)
#   hello_musl      musl's folder for the CPU, under /usr/lib and /usr/include
#   hello_cpu_flags the compiler's switches for the oldest CPU the download claims
#   hello_qemu      qemu's name for the CPU (qemu-<name> runs its programs)
#   hello_qemu_cpu  that oldest CPU as qemu names it, or nothing for qemu's own
#   hello_also_cpus more CPUs, as qemu names them, to run the table on as well
# and, where the distribution has no musl for the CPU, the pins of the
# source package to build it from (musl-source.cmake).
#
# musl's own compiler wrapper cannot link static-pie, so the link is spelt
# out: musl's rcrt1.o, which relocates the program itself at start, the
# compiler's crtbeginS.o, crtendS.o and libgcc, and no C++ runtime, which
# the program never calls (tests/checks/shipped_linux.py checks for it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${hello_arch})
if(HELLO_RECORD_ONLY) # its facts read, not a toolchain set up
    return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/record.cmake)
hello_install_line(hint "${hello_packages}")

set(names ${hello_triple}-g++)
if(CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL hello_arch)
    list(APPEND names g++)
endif()
find_program(HELLO_CXX NAMES ${names})
if(NOT HELLO_CXX)
    message(FATAL_ERROR "no g++ for ${hello_triple}: ${hint}")
endif()
set(CMAKE_CXX_COMPILER ${HELLO_CXX})

# Where distributions put musl for a CPU: Debian and Ubuntu, Arch, musl's
# own default prefix, cross roots; or set HELLO_MUSL_LIB and HELLO_MUSL_INCLUDE,
# as target.cmake does for a musl built from source. CMake's compiler check
# runs this file again in a project of its own, which is given them too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HELLO_MUSL_LIB HELLO_MUSL_INCLUDE)
set(musl_roots /usr/lib/${hello_musl} /usr/lib/musl /usr/local/musl /usr/${hello_musl})
find_path(HELLO_MUSL_LIB rcrt1.o PATHS ${musl_roots} PATH_SUFFIXES lib NO_DEFAULT_PATH)
find_path(HELLO_MUSL_INCLUDE bits/alltypes.h PATHS /usr/include/${hello_musl} ${musl_roots}
          PATH_SUFFIXES include NO_DEFAULT_PATH)
if(NOT HELLO_MUSL_LIB OR NOT HELLO_MUSL_INCLUDE OR NOT EXISTS ${HELLO_MUSL_LIB}/libc.a)
    message(FATAL_ERROR "no musl for ${hello_arch} (rcrt1.o, libc.a and its headers): ${hint}")
endif()

foreach(part include crtbeginS.o crtendS.o)
    execute_process(COMMAND ${HELLO_CXX} ${hello_cpu_flags} -print-file-name=${part}
                    OUTPUT_VARIABLE gcc_${part} OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND ${HELLO_CXX} ${hello_cpu_flags} -print-libgcc-file-name OUTPUT_VARIABLE libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# musl's headers in place of the build machine's C library, then the
# compiler's own. The program throws nothing and unwinds nothing, so it has
# no unwind tables: on ARM they would name __aeabi_unwind_cpp_pr0, which no
# C library provides, and elsewhere they are only bytes.
list(JOIN hello_cpu_flags " " cpu_flags)
set(CMAKE_CXX_FLAGS_INIT "${cpu_flags} -nostdinc -isystem ${HELLO_MUSL_INCLUDE} -isystem ${gcc_include} \
-fno-exceptions -fno-asynchronous-unwind-tables -fno-unwind-tables")
# static-pie told to the linker itself, as -static -pie --no-dynamic-linker:
# some drivers (Debian's for ARM) ignore -static-pie and name a loader. libc
# and libgcc in one group, as each calls the other: musl's formatting divides
# by libgcc's helpers, which call musl's raise on a division by zero.
set(lib ${HELLO_MUSL_LIB})
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> -static -nostdlib \
-Wl,-static,-pie,--no-dynamic-linker,-z,text \
${lib}/rcrt1.o ${lib}/crti.o ${gcc_crtbeginS.o} <OBJECTS> -o <TARGET> <LINK_LIBRARIES> \
-L${lib} -Wl,--start-group -lc ${libgcc} -Wl,--end-group ${gcc_crtendS.o} ${lib}/crtn.o")

# What runs its programs on this machine: nothing on its own CPU, else qemu;
# qemu too where the download claims an older CPU than this one, so that the
# oldest CPU it claims is the one it is tested on.
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL hello_arch OR hello_qemu_cpu OR hello_also_cpus)
    find_program(HELLO_RUNNER qemu-${hello_qemu})
    if(HELLO_RUNNER)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${HELLO_RUNNER})
        if(hello_qemu_cpu)
            list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${hello_qemu_cpu})
        endif()
        foreach(cpu IN LISTS hello_also_cpus)
            set(HELLO_RUNNER_${cpu} ${HELLO_RUNNER} -cpu ${cpu})
        endforeach()
    else()
        set(HELLO_RUNNER_MISSING "no qemu-${hello_qemu} to run ${hello_arch} programs: ${hint}")
    endif()
endif()
