# 64-bit Windows, for every x64 Windows from XP x64 and Server 2003 x64 on
# (Windows 5.2), those without the 32-bit subsystem among them; Windows 11
# on ARM64 runs it by its x64 emulation, which Windows 10 lacks. Its tests
# run in a 64-bit Wine prefix of their own.
set(hello_archive zip)
set(hello_max_size 24576)
set(hello_arch x86_64)
set(hello_triple x86_64-w64-mingw32)
set(hello_windows xp-x64)
set(hello_subsystem 5.2)
set(hello_pe_format pei-x86-64)
set(hello_winearch win64)
set(hello_packages g++-mingw-w64-x86-64-posix wine wine64)
set(hello_for "64-bit Windows from XP x64 on, also without the 32-bit subsystem")
set(hello_machines AMD64 ARM64)
set(hello_emulated [[{"ARM64": "Windows 11"}]])
set(hello_built_for "Windows XP x64 / Server 2003 x64")
# Fixed for good: every version's installer carries it, so that each
# replaces the one before.
set(hello_upgrade_code 231D88CB-95AF-4429-95AB-23ACCD7FA4F9)
include(${CMAKE_CURRENT_LIST_DIR}/../mingw.cmake)
