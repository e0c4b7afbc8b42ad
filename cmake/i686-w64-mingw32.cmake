# Cross build for 32-bit Windows with mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
if(NOT MINGW_CXX)
    message(FATAL_ERROR "no mingw-w64 compiler for ${MINGW_TRIPLE}: ${hello_windows_install}")
endif()
set(CMAKE_CXX_COMPILER ${MINGW_CXX})
set(CMAKE_RC_COMPILER ${MINGW_WINDRES}) # for the version resource

# Libraries and headers come from the target's root, where the compiler
# finds its own runtime; programs come from the host.
execute_process(COMMAND ${MINGW_CXX} -print-file-name=libmsvcrt.a
                OUTPUT_VARIABLE mingw_msvcrt OUTPUT_STRIP_TRAILING_WHITESPACE)
cmake_path(GET mingw_msvcrt PARENT_PATH mingw_lib)
cmake_path(GET mingw_lib PARENT_PATH mingw_root)
cmake_path(NORMAL_PATH mingw_root)
set(CMAKE_FIND_ROOT_PATH ${mingw_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
