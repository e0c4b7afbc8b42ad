# 32-bit Windows, for every Windows from XP SP3 on, 32-bit or 64-bit. Its
# tests need no kind of Wine prefix of their own: either kind runs 32-bit
# programs, a 64-bit one through WOW64, so they share the tree's prefix.
# 64-bit Windows says AMD64 in %PROCESSOR_ARCHITECTURE%, and runs it too;
# Windows 10 and 11 on ARM64 run it by their x86 emulation.
set(hello_archive zip)
set(hello_max_size 20480)
set(hello_arch i686)
set(hello_triple i686-w64-mingw32)
set(hello_windows xp)
set(hello_subsystem 5.1)
set(hello_pe_format pei-i386)
set(hello_winearch "")
set(hello_packages g++-mingw-w64-i686-posix wine wine32:i386)
set(hello_for "every Windows from XP SP3 on, 32-bit or 64-bit")
set(hello_machines x86 AMD64 ARM64)
set(hello_emulated [[{"ARM64": "Windows 10 and 11"}]])
set(hello_built_for "Windows XP SP3, 32-bit")
# Fixed for good: every version's installer carries it, so that each
# replaces the one before.
set(hello_upgrade_code 06AA74D0-24B7-477F-87B1-61BA4FBDE00B)
include(${CMAKE_CURRENT_LIST_DIR}/../mingw.cmake)
