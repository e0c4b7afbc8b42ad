# 32-bit Windows, cross-built with mingw-w64 under the names distributions
# give it; run here under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(triple i686-w64-mingw32)
set(hint "dpkg --add-architecture i386 && apt-get update && apt-get install --no-install-recommends \
g++-mingw-w64-i686-posix wine wine32:i386")
find_program(HELLO_CXX NAMES ${triple}-g++-posix ${triple}-g++-win32 ${triple}-g++)
if(NOT HELLO_CXX)
    message(FATAL_ERROR "no mingw-w64 compiler for ${triple}: ${hint}")
endif()
set(CMAKE_CXX_COMPILER ${HELLO_CXX})
# Its binutils sit beside the compiler: windres for the version resource.
cmake_path(GET HELLO_CXX PARENT_PATH bin)
find_program(CMAKE_RC_COMPILER ${triple}-windres HINTS ${bin} REQUIRED)
find_program(CMAKE_OBJDUMP ${triple}-objdump HINTS ${bin} REQUIRED)

# Libraries and headers come from the target's root, where the compiler
# finds its own runtime; programs come from the host.
execute_process(COMMAND ${HELLO_CXX} -print-file-name=libmsvcrt.a
                OUTPUT_VARIABLE msvcrt OUTPUT_STRIP_TRAILING_WHITESPACE)
cmake_path(GET msvcrt PARENT_PATH lib)
cmake_path(GET lib PARENT_PATH root)
cmake_path(NORMAL_PATH root)
set(CMAKE_FIND_ROOT_PATH ${root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(HELLO_RUNNER wine)
find_program(HELLO_WINESERVER wineserver)
if(HELLO_RUNNER AND HELLO_WINESERVER)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${HELLO_RUNNER})
else()
    set(HELLO_RUNNER_MISSING "no wine and wineserver to run Windows programs: ${hint}")
endif()
