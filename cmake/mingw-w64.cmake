# The mingw-w64 tools for 32-bit Windows, under the names distributions give
# them. The toolchain file and the native tree's Windows gate both find them
# here, so they agree on what is there.
set(MINGW_TRIPLE i686-w64-mingw32)
find_program(MINGW_CXX NAMES ${MINGW_TRIPLE}-g++-posix ${MINGW_TRIPLE}-g++-win32 ${MINGW_TRIPLE}-g++)
if(MINGW_CXX)
    # Its binutils sit beside the compiler.
    get_filename_component(mingw_bin ${MINGW_CXX} DIRECTORY)
    find_program(MINGW_WINDRES ${MINGW_TRIPLE}-windres HINTS ${mingw_bin} REQUIRED)
    find_program(MINGW_OBJDUMP ${MINGW_TRIPLE}-objdump HINTS ${mingw_bin} REQUIRED)
endif()
set(hello_windows_install "dpkg --add-architecture i386 && apt-get update && apt-get install \
--no-install-recommends g++-mingw-w64-i686-posix wine wine32:i386")
