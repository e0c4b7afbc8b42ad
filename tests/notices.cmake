# Checks a program's notices against its link: ROOT, the program's install
# or its unpacked archive, holds one THIRD-PARTY-NOTICES paper, with a
# notice for every third-party component that the link map MAP names (its
# heading, and every text of it in full) and for no other component. With
# INSTALL, ROOT is first made afresh by installing that tree.
#   cmake -DMAP=hello.map -DTREE=dir -DDPKG_QUERY=dpkg-query -DROOT=dir [-DINSTALL=tree]
#         -P notices.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/components.cmake)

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

hello_components(${MAP} ${TREE} ${DPKG_QUERY} linked)
string(REPEAT "-" 72 rule)
string(REGEX MATCHALL "\n${rule}\nNotice for [^\n]+\n${rule}\n" found "${text}")
list(TRANSFORM found REPLACE "^\n${rule}\nNotice for ([^\n]+)\n${rule}\n$" "\\1")
set(expected "")
foreach(name IN LISTS linked)
    hello_notice_heading(heading ${name} ${linked_${name}_version} "${linked_${name}_license}")
    list(APPEND expected "${heading}")
    if(NOT heading IN_LIST found)
        message(FATAL_ERROR "${papers}: no notice for ${heading}, which the program links "
                            "(${linked_${name}_files}); it has notices for [${found}]")
    endif()
    foreach(file IN LISTS linked_${name}_copyright)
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
message(STATUS "${papers}: notices for [${expected}], as linked")
