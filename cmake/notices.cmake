# Writes a program's notices, run by its build once it is linked: NOTICES,
# the copyright and licence texts of every third-party component its link
# map MAP names, each as its package installed it; and RECORD, those
# components for the release's bill of materials. See components.cmake.
#   cmake -DMAP=hello.map -DTREE=dir -DDPKG_QUERY=dpkg-query -DTITLE=text
#         -DNOTICES=file -DRECORD=file -P notices.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/components.cmake)

hello_components(${MAP} ${TREE} ${DPKG_QUERY} linked)

# Words joined into lines of at most 72 characters, each after `indent`.
function(wrap out indent)
    set(text "")
    set(line "")
    foreach(word IN LISTS ARGN)
        string(LENGTH "${indent}${line} ${word}" length)
        if(line AND length GREATER 72)
            string(APPEND text "${indent}${line}\n")
            set(line "")
        endif()
        if(line)
            string(APPEND line " ")
        endif()
        string(APPEND line "${word}")
    endforeach()
    set(${out} "${text}${indent}${line}\n" PARENT_SCOPE)
endfunction()

string(REPEAT "-" 72 rule)
set(contents "")
set(sections "")
hello_package_namespace(namespace)
set(record "set(namespace ${namespace})\nset(components [[${linked}]])\n")
foreach(name IN LISTS linked)
    set(prefix linked_${name})
    hello_notice_heading(heading ${name} ${${prefix}_version} "${${prefix}_license}")
    string(APPEND contents "    ${heading}\n")
    string(APPEND sections "\n${rule}\nNotice for ${heading}\n${rule}\n\n")
    set(words "${${prefix}_summary}.")
    foreach(package IN LISTS ${prefix}_packages)
        string(REPLACE "@" ";" package "${package}")
        list(GET package 0 package_name)
        list(GET package 1 package_version)
        list(GET package 2 arch)
        string(APPEND words " From the package ${package_name} ${package_version} (${arch}), "
                            "source package ${${prefix}_source}.")
    endforeach()
    string(APPEND words " Linked into this program: ${${prefix}_files}")
    string(REPLACE " " ";" words "${words}")
    wrap(paragraph "" ${words})
    string(APPEND sections "${paragraph}")
    foreach(text IN LISTS ${prefix}_copyright)
        file(READ ${text} body)
        string(APPEND sections "\n${text}:\n\n${body}")
    endforeach()
    foreach(field version license summary source packages)
        string(APPEND record "set(${name}_${field} [==[${${prefix}_${field}}]==])\n")
    endforeach()
endforeach()

file(WRITE ${NOTICES} "\
${TITLE}

Besides its own code, under the licence in LICENSE, this program holds code
of the components below, linked into it. Each one's notice follows: the
copyright and licence texts of the package that installed it on the machine
that built the program, as they stand there.

${contents}${sections}")
file(WRITE ${RECORD} "${record}")
