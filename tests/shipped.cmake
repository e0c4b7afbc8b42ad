# Checks a program as a release ships it: stripped, at most MAX_SIZE bytes,
# with no path of the build in it, and
#   ELF: static-pie, needing neither a loader nor a library nor symbol
#     versions, with nothing of a C++ runtime, built with a stack protector
#     and with RELRO, and for the CPU its record names: the -march and
#     -mcpu of its recorded command line are those of CPU_FLAGS;
#   PE: with the version resource of VERSION, LICENSE's copyright and the
#     project's DESCRIPTION, and the release's time EPOCH in its header.
#   cmake -DFORMAT=ELF|PE -DDUMP=readelf|objdump -DFILE=path -DMAX_SIZE=bytes
#         -DBUILD_PATHS="dir;..." [-DCPU_FLAGS="-march=...;..."] [-DWINDRES=windres -DVERSION=x.y.z -DLICENSE=path
#         "-DDESCRIPTION=text" -DEPOCH=seconds]
#         -P shipped.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/check.cmake)

file(SIZE ${FILE} size)
if(size GREATER MAX_SIZE)
    message(FATAL_ERROR "${FILE}: ${size} bytes, above ${MAX_SIZE}")
endif()
file(STRINGS ${FILE} strings)

if(FORMAT STREQUAL "ELF")
    dump(sections ${DUMP} -S -W)
    dump(headers ${DUMP} -h -d -l -W)
    dump(switches ${DUMP} -p .GCC.command.line)
    expect("${headers}" "Type: +DYN" "not position-independent")
    expect("${headers}" "FLAGS_1[^\n]*PIE" "not marked PIE")
    expect_no("${headers}" "INTERP[^\n]*" "not static: it names a loader")
    expect_no("${headers}" "\\(NEEDED\\)[^\n]*" "not static: it needs a library")
    expect_no("${sections}" "\\.gnu\\.version[^ ]*" "has symbol versions")
    expect_no("${strings}" "GLIBC_[0-9.]+|ld-linux[^;]*" "holds the build machine's C library")
    expect_no("${strings}" "terminate called[^;]*|St9[a-z_]+|__gxx_personality[^;]*|std::[a-z_]+"
              "holds the C++ runtime")
    expect("${switches}" " -fstack-protector-strong" "not built with -fstack-protector-strong")
    expect("${headers}" "GNU_RELRO" "no RELRO segment")
    # The CPU it is built for, as the compiler recorded it. GCC writes a
    # RISC-V G as what it stands for: rv64gc as rv64imafdc_zicsr_zifencei.
    string(REGEX MATCHALL " -m(arch|cpu)=[^ \n]+" built "${switches}")
    list(TRANSFORM built STRIP)
    list(REMOVE_DUPLICATES built)
    set(wanted ${CPU_FLAGS})
    list(FILTER wanted INCLUDE REGEX "^-m(arch|cpu)=")
    list(TRANSFORM wanted REPLACE "^-march=rv(32|64)g([a-z]*)$" "-march=rv\\1imafd\\2_zicsr_zifencei")
    if(NOT wanted)
        message(FATAL_ERROR "${FILE}: its record's CPU_FLAGS '${CPU_FLAGS}' name no -march or -mcpu")
    endif()
    if(NOT built STREQUAL wanted)
        message(FATAL_ERROR "${FILE}: built with [${built}], not its record's [${wanted}]:\n"
                            "${switches}")
    endif()
elseif(FORMAT STREQUAL "PE")
    dump(sections ${DUMP} -h)
    dump(symbols ${DUMP} -t)
    expect_no("${symbols}" "\\[ *[0-9]+\\][^\n]*" "has a symbol table")

    # The header's time stamp: four bytes, least significant first, 8 bytes
    # into the PE header, whose offset is at 0x3c.
    function(read_u32 offset out)
        file(READ ${FILE} bytes OFFSET ${offset} LIMIT 4 HEX)
        string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" bytes "${bytes}")
        math(EXPR value "0x${bytes}")
        set(${out} ${value} PARENT_SCOPE)
    endfunction()
    read_u32(60 header)
    math(EXPR at "${header} + 8")
    read_u32(${at} stamp)
    if(NOT stamp EQUAL EPOCH)
        message(FATAL_ERROR "${FILE}: its header is dated ${stamp}, not the release's ${EPOCH}")
    endif()

    dump(resource ${WINDRES} -O rc -i)
    string(REPLACE "." "," numbers "${VERSION},0")
    string(REPLACE "," ", " numbers "${numbers}")
    file(STRINGS ${LICENSE} copyright REGEX "^Copyright ")
    foreach(line "FILEVERSION ${numbers}" "PRODUCTVERSION ${numbers}"
                 "VALUE \"FileVersion\", \"${VERSION}\"" "VALUE \"ProductVersion\", \"${VERSION}\""
                 "VALUE \"ProductName\", \"hello\"" "VALUE \"InternalName\", \"hello\""
                 "VALUE \"OriginalFilename\", \"hello.exe\"" "VALUE \"FileDescription\", \"${DESCRIPTION}\""
                 "VALUE \"LegalCopyright\", \"${copyright}\"")
        string(REPLACE "(" "\\(" pattern "${line}")
        string(REPLACE ")" "\\)" pattern "${pattern}")
        expect("${resource}" "\n *${pattern}\n" "no ${line} in its version resource:\n${resource}")
    endforeach()
else()
    message(FATAL_ERROR "FORMAT must be ELF or PE, not '${FORMAT}'")
endif()
expect_no("${sections}" "\\.symtab|\\.debug[a-z_]*" "not stripped")

foreach(path IN LISTS BUILD_PATHS)
    foreach(string IN LISTS strings)
        string(FIND "${string}" "${path}" at)
        if(at GREATER -1)
            message(FATAL_ERROR "${FILE}: holds the build's path ${path}: ${string}")
        endif()
    endforeach()
endforeach()
message(STATUS "${FILE}: ${size} bytes, as it should ship")
