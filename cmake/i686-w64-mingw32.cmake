# 32-bit Windows, for every Windows from XP SP3 on, 32-bit or 64-bit. Its
# tests run in the Wine prefix Wine makes by default: either kind runs
# 32-bit programs.
set(hello_arch i686)
set(hello_triple i686-w64-mingw32)
set(hello_windows xp)
set(hello_subsystem 5.1)
set(hello_pe_format pei-i386)
set(hello_winearch "")
set(hello_hint "dpkg --add-architecture i386 && apt-get update && apt-get install --no-install-recommends \
g++-mingw-w64-i686-posix wine wine32:i386")
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
