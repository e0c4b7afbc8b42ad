# Checks a program's notices against its link: ROOT, the program's install
# or its unpacked archive, holds one THIRD-PARTY-NOTICES paper, with a
# notice for every third-party component that the link map MAP names (its
# heading, and every text of it in full) and for no other component; and
# with the notices that a reader expects of a program of FORMAT (ELF or PE)
# for the target TARGET, whatever the link map says; and that they name no
# folder of the build. With INSTALL, ROOT is first made afresh by
# installing that tree.
#   cmake -DMAP=hello.map -DTREE=dir -DDPKG_QUERY=dpkg-query -DROOT=dir [-DINSTALL=tree]
#         -DFORMAT=ELF|PE -DTARGET=name -P notices.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/linkmap.cmake)

if(INSTALL)
    file(REMOVE_RECURSE ${ROOT})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${INSTALL} --prefix ${ROOT}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
file(GLOB_RECURSE papers ${ROOT}/*THIRD-PARTY-NOTICES*)
list(LENGTH papers count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "${ROOT} holds ${count} papers of notices, not 1: [${papers}]")
endif()
file(READ ${papers} text)
string(REPLACE "\r\n" "\n" text "${text}")

# The components, as this test reads the link map (linkmap.cmake): each
# with a notice headed "name version, under licence", the licence being
# checked below against what a reader expects.
hello_test_components(${MAP} ${TREE} ${DPKG_QUERY} linked)
string(REPEAT "-" 72 rule)
string(REGEX MATCHALL "\n${rule}\nNotice for [^\n]+\n${rule}\n" found "${text}")
list(TRANSFORM found REPLACE "^\n${rule}\nNotice for ([^\n]+)\n${rule}\n$" "\\1")
set(expected "")
foreach(name IN LISTS linked)
    set(heading "")
    foreach(notice IN LISTS found)
        string(FIND "${notice}" "${name} ${linked_${name}_version}, under " at)
        if(at EQUAL 0)
            set(heading "${notice}")
        endif()
    endforeach()
    if(NOT heading)
        message(FATAL_ERROR "${papers}: no notice for ${name} ${linked_${name}_version}, which "
                            "the program links (${linked_${name}_files}); it has notices for "
                            "[${found}]")
    endif()
    list(APPEND expected "${heading}")
    foreach(file IN LISTS linked_${name}_texts)
        file(READ ${file} body)
        string(FIND "${text}" "${body}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${papers}: the notice for ${heading} lacks the text of ${file}")
        endif()
    endforeach()
endforeach()
foreach(heading IN LISTS found)
    if(NOT heading IN_LIST expected)
        message(FATAL_ERROR "${papers}: a notice for ${heading}, which the program does not "
                            "link; it links [${expected}]")
    endif()
endforeach()

# What a reader expects of the notices of a program of hello, in this test's
# own words rather than as the link map is read: each component by its name
# and licence, and files of it that every such program links, an archive
# with members taken from it. A Linux program holds musl, its start-up file
# rcrt1.o and the C library libc.a, and GCC's runtime with crtbeginS.o; a
# Windows program holds mingw-w64's start-up file crt2.o and its import
# libraries of msvcrt.dll and KERNEL32.dll, and GCC's runtime with crtbegin.o.
# musl is MIT, but for 32-bit ARM: there its memcpy, src/string/arm/memcpy.S,
# is The Android Open Source Project's, under the 2-clause BSD licence.
set(reader_musl_license MIT)
if("${TARGET}" STREQUAL "linux-arm")
    set(reader_musl_license "MIT AND BSD-2-Clause")
endif()
set(reader_gcc_license "GPL-3.0-or-later WITH GCC-exception-3.1")
set(reader_mingw-w64_license ZPL-2.1)
if(FORMAT STREQUAL "ELF")
    set(reader_components gcc musl)
    set(reader_musl_files rcrt1.o libc.a)
    set(reader_gcc_files crtbeginS.o)
elseif(FORMAT STREQUAL "PE")
    set(reader_components gcc mingw-w64)
    set(reader_mingw-w64_files crt2.o libmsvcrt.a libkernel32.a)
    set(reader_gcc_files crtbegin.o)
else()
    message(FATAL_ERROR "FORMAT is '${FORMAT}', not ELF or PE: what the program holds is unknown")
endif()
set(names "")
foreach(heading IN LISTS found)
    if(NOT heading MATCHES "^([^ ]+) [^ ]+, under (.+)$")
        message(FATAL_ERROR "${papers}: a notice headed '${heading}', not 'name version, under "
                            "licence'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(license "${CMAKE_MATCH_2}")
    list(APPEND names ${name})
    if(NOT name IN_LIST reader_components)
        message(FATAL_ERROR "${papers}: a notice for ${name}, which no ${FORMAT} program of hello "
                            "holds: a reader expects [${reader_components}]")
    endif()
    if(NOT license STREQUAL reader_${name}_license)
        message(FATAL_ERROR "${papers}: the notice for ${name} gives its licence as '${license}', "
                            "not '${reader_${name}_license}'")
    endif()
    # The paragraph below the heading ends with what of it was linked.
    set(head "Notice for ${heading}\n${rule}\n\n")
    string(FIND "${text}" "${head}" at)
    string(LENGTH "${head}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${text}" ${at} -1 paragraph)
    string(FIND "${paragraph}" "\n\n" end)
    string(SUBSTRING "${paragraph}" 0 ${end} paragraph)
    string(REGEX REPLACE "[ \n]+" " " paragraph "${paragraph}") # one line
    string(FIND "${paragraph}" "Linked into this program: " at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${papers}: the notice for ${name} does not say what of it was linked "
                            "into the program: ${paragraph}")
    endif()
    string(SUBSTRING "${paragraph}" ${at} -1 linked_words)
    string(REPLACE " " ";" linked_words "${linked_words}")
    foreach(file IN LISTS reader_${name}_files)
        set(named "")
        foreach(word IN LISTS linked_words)
            if(file MATCHES "\\.a$") # an archive, named with the members taken
                string(FIND "${word}" "${file}(" at)
                if(at EQUAL 0)
                    set(named ${word})
                endif()
            elseif(word STREQUAL file)
                set(named ${word})
            endif()
        endforeach()
        if(NOT named)
            message(FATAL_ERROR "${papers}: the notice for ${name} does not name ${file} as linked "
                                "into the program, which every ${FORMAT} program of hello links: "
                                "${paragraph}")
        endif()
    endforeach()
endforeach()
foreach(name IN LISTS reader_components)
    if(NOT name IN_LIST names)
        message(FATAL_ERROR "${papers}: no notice for ${name}, which every ${FORMAT} program of "
                            "hello holds; it has notices for [${found}]")
    endif()
endforeach()
# Nor do they say where the program was built: they are the same bytes from
# any checkout, though a copyright file may lie in the build tree.
cmake_path(GET TREE PARENT_PATH build)
string(FIND "${text}" "${build}/" at)
if(at GREATER -1)
    message(FATAL_ERROR "${papers}: names the build's folder ${build}, so they differ from one "
                        "checkout to another")
endif()
message(STATUS "${papers}: notices for [${expected}], as linked and as a reader expects")
