# Checks what an executable needs at load time: exactly the libraries in
# NEEDS, and for a program that needs none, no loader either. For a Windows
# program also that it is a console program of the format PE_FORMAT, as
# objdump names it (pei-i386, pei-x86-64), for every Windows from the oldest
# it claims on (subsystem version SUBSYSTEM at most, 5.1 for XP, 5.2 for XP
# x64), with ASLR, NX and terminal-server awareness; that it imports only
# the functions listed in IMPORTS, those of that oldest Windows; each
# dll:function in REQUIRE, and no function in FORBID.
#   cmake -DFORMAT=ELF|PE -DDUMP=readelf|objdump -DFILE=path -DNEEDS="a;b"
#         [-DPE_FORMAT=pei-... -DSUBSYSTEM=major.minor -DIMPORTS=list
#          -DREQUIRE="dll:function;..." -DFORBID="function;..."] -P links.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/check.cmake)

set(needed "")
if(FORMAT STREQUAL "PE")
    if(NOT PE_FORMAT OR NOT SUBSYSTEM MATCHES "^[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "a Windows program's check needs PE_FORMAT and SUBSYSTEM, not "
                            "'${PE_FORMAT}' and '${SUBSYSTEM}'")
    endif()
    dump(headers ${DUMP} -p)
    expect("${headers}" "file format ${PE_FORMAT}\n" "not a ${PE_FORMAT} program")
    expect("${headers}" "\\(Windows CUI\\)" "not a console program")
    string(REGEX MATCH "MajorSubsystemVersion\t([0-9]+)\nMinorSubsystemVersion\t([0-9]+)" _ "${headers}")
    set(subsystem "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
    if(NOT subsystem MATCHES "^[0-9]+\\.[0-9]+$" OR subsystem VERSION_GREATER SUBSYSTEM)
        message(FATAL_ERROR "${FILE}: subsystem version ${subsystem}, above the oldest Windows' "
                            "${SUBSYSTEM}, which ${IMPORTS} is for")
    endif()
    # TERMINAL_SERVER_AWARE, NX_COMPAT and DYNAMIC_BASE
    string(REGEX MATCH "DllCharacteristics\t([0-9a-f]+)" _ "${headers}")
    math(EXPR missing "(0x${CMAKE_MATCH_1} & 0x8140) ^ 0x8140" OUTPUT_FORMAT HEXADECIMAL)
    if(NOT missing EQUAL 0)
        message(FATAL_ERROR "${FILE}: DllCharacteristics 0x${CMAKE_MATCH_1} lacks ${missing}")
    endif()

    # Each "DLL Name:" line starts a DLL's block of imported functions.
    string(REPLACE ";" "\\;" headers "${headers}")
    string(REPLACE "\n" ";" lines "${headers}")
    set(imports "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^\tDLL Name: (.+)$")
            set(dll ${CMAKE_MATCH_1})
            list(APPEND needed ${dll})
        elseif(DEFINED dll AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([^ ]+)$")
            list(APPEND imports "${dll} ${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(NOT imports)
        message(FATAL_ERROR "${FILE}: no imported functions found in:\n${headers}")
    endif()
    if(IMPORTS)
        file(STRINGS ${IMPORTS} allowed REGEX "^[^#]")
        foreach(import IN LISTS imports)
            if(NOT import IN_LIST allowed)
                message(FATAL_ERROR "${FILE} imports ${import}, which ${IMPORTS} does not list: "
                                    "check that the Windows it is for has it (its documented "
                                    "minimum version), then add it there")
            endif()
        endforeach()
    endif()
    foreach(pair IN LISTS REQUIRE)
        string(REPLACE ":" " " import "${pair}")
        if(NOT import IN_LIST imports)
            message(FATAL_ERROR "${FILE} does not import ${import}")
        endif()
    endforeach()
    foreach(function IN LISTS FORBID)
        set(found ${imports})
        list(FILTER found INCLUDE REGEX " ${function}$")
        if(found)
            message(FATAL_ERROR "${FILE} imports ${found}")
        endif()
    endforeach()
elseif(FORMAT STREQUAL "ELF")
    dump(headers ${DUMP} -d -l -W)
    string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]\n]+\\]" lines "${headers}")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "\\[(.+)\\]" _ "${line}")
        list(APPEND needed "${CMAKE_MATCH_1}")
    endforeach()
    if(NOT NEEDS)
        expect_no("${headers}" "INTERP[^\n]*|Requesting program interpreter[^\n]*"
                  "needs a loader, though it needs no library")
    endif()
else()
    message(FATAL_ERROR "FORMAT must be ELF or PE, not '${FORMAT}'")
endif()

list(SORT needed)
list(SORT NEEDS)
if(NOT needed STREQUAL NEEDS)
    message(FATAL_ERROR "${FILE} needs [${needed}], not [${NEEDS}]")
endif()
message(STATUS "${FILE} needs [${needed}]")
