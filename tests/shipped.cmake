# Checks a program as a release ships it: stripped, with no path of the build
# in it, and
#   ELF: hardened as a distribution's packages are (PIE, RELRO, fortified printf);
#   PE: at most MAX_SIZE bytes, with the version resource of VERSION and LICENSE's copyright.
#   cmake -DFORMAT=elf|pe -DDUMP=readelf|objdump -DFILE=path -DBUILD_PATHS="dir;..."
#         [-DWINDRES=windres -DVERSION=x.y.z -DLICENSE=path -DMAX_SIZE=bytes] -P shipped.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${FILE}")
    message(FATAL_ERROR "no ${FILE}")
endif()
function(dump out)
    execute_process(COMMAND ${ARGN} ${FILE} OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(expect text pattern what)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "${FILE}: ${what}")
    endif()
endfunction()

if(FORMAT STREQUAL "elf")
    dump(sections ${DUMP} -S -W)
    dump(header ${DUMP} -h -d -l -W)
    dump(symbols ${DUMP} --dyn-syms -W)
    expect("${header}" "Type: +DYN" "not position-independent")
    expect("${header}" "FLAGS_1[^\n]*PIE" "not marked PIE")
    expect("${header}" "GNU_RELRO" "no RELRO segment")
    expect("${symbols}" " __printf_chk" "printf is not the fortified __printf_chk")
elseif(FORMAT STREQUAL "pe")
    dump(sections ${DUMP} -h)
    dump(symbols ${DUMP} -t)
    if(symbols MATCHES "\\[ *[0-9]+\\]")
        message(FATAL_ERROR "${FILE}: has a symbol table")
    endif()
    file(SIZE ${FILE} size)
    if(size GREATER MAX_SIZE)
        message(FATAL_ERROR "${FILE}: ${size} bytes, above ${MAX_SIZE}")
    endif()

    dump(resource ${WINDRES} -O rc -i)
    string(REPLACE "." "," numbers "${VERSION},0")
    string(REPLACE "," ", " numbers "${numbers}")
    file(STRINGS ${LICENSE} copyright REGEX "^Copyright ")
    foreach(line "FILEVERSION ${numbers}" "PRODUCTVERSION ${numbers}"
                 "VALUE \"FileVersion\", \"${VERSION}\"" "VALUE \"ProductVersion\", \"${VERSION}\""
                 "VALUE \"ProductName\", \"hello\"" "VALUE \"InternalName\", \"hello\""
                 "VALUE \"OriginalFilename\", \"hello.exe\"" "VALUE \"FileDescription\", \"[^\"]+\""
                 "VALUE \"LegalCopyright\", \"${copyright}\"")
        string(REPLACE "(" "\\(" pattern "${line}")
        string(REPLACE ")" "\\)" pattern "${pattern}")
        expect("${resource}" "\n *${pattern}\n" "no ${line} in its version resource:\n${resource}")
    endforeach()
else()
    message(FATAL_ERROR "FORMAT must be elf or pe, not '${FORMAT}'")
endif()
if(sections MATCHES "\\.symtab|\\.debug")
    message(FATAL_ERROR "${FILE}: not stripped:\n${sections}")
endif()

file(STRINGS ${FILE} strings)
foreach(path IN LISTS BUILD_PATHS)
    foreach(string IN LISTS strings)
        string(FIND "${string}" "${path}" at)
        if(at GREATER -1)
            message(FATAL_ERROR "${FILE}: holds the build's path ${path}: ${string}")
        endif()
    endforeach()
endforeach()
message(STATUS "${FILE}: as it should ship")
