# Writes the list of a Debian source package's files that a build compiles
# or assembles (.c, .s, .S, and the .def files that import libraries are
# made from), as dpkg-source unpacks the package with its patches applied:
# cmake/sources/<package>_<version>.txt, one path a line. The release
# program (release/hello_release/licences.py) reads it to know which source file each object that a program links was
# made from, and so which stanza of the package's copyright file covers it.
#
# It fetches the source package with apt-get, from the deb lines of this
# machine's own apt sources turned into deb-src lines, into WORK (by
# default build/sources), with apt's lists and cache there too: nothing of
# the machine's apt state changes. Run it when a toolchain package changes
# its version, and commit the list it writes.
#   cmake -DPACKAGE=musl -DVERSION=1.2.3-1 [-DWORK=dir] -P cmake/sources.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT PACKAGE OR NOT VERSION)
    message(FATAL_ERROR "usage: cmake -DPACKAGE=name -DVERSION=version [-DWORK=dir] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
get_filename_component(root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT WORK)
    set(WORK ${root}/build/sources)
endif()
set(parts ${WORK}/apt/sources.list.d)
file(REMOVE_RECURSE ${WORK}/apt ${WORK}/${PACKAGE})
file(MAKE_DIRECTORY ${parts} ${WORK}/apt/lists/partial ${WORK}/apt/cache/archives/partial
     ${WORK}/${PACKAGE})

# The machine's deb sources, as deb-src: a .sources file is deb822, which
# the release program reads and writes (release/hello_release/debsrc.py);
# sources.list is one line an entry.
include(${CMAKE_CURRENT_LIST_DIR}/python.cmake)
file(GLOB deb822 /etc/apt/sources.list.d/*.sources)
if(deb822)
    hello_python(python)
    if(NOT python)
        message(FATAL_ERROR "${HELLO_PYTHON_MISSING}: apt-get install ${HELLO_PYTHON_PACKAGES}")
    endif()
endif()
foreach(file IN LISTS deb822)
    cmake_path(GET file FILENAME name)
    execute_process(COMMAND ${python} deb-src --sources ${file} --out ${parts}/${name}
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(lines "")
foreach(file IN ITEMS /etc/apt/sources.list)
    if(EXISTS ${file})
        file(STRINGS ${file} debs REGEX "^deb ")
        foreach(deb IN LISTS debs)
            string(REGEX REPLACE "^deb " "deb-src " deb "${deb}")
            string(APPEND lines "${deb}\n")
        endforeach()
    endif()
endforeach()
file(WRITE ${parts}/sources.list "${lines}")

set(apt apt-get -o Dir::Etc::SourceList=${parts}/sources.list -o Dir::Etc::SourceParts=${parts}
            -o Dir::State::Lists=${WORK}/apt/lists -o Dir::Cache=${WORK}/apt/cache
            -o APT::Sandbox::User=root)
execute_process(COMMAND ${apt} update COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${apt} source ${PACKAGE}=${VERSION} WORKING_DIRECTORY ${WORK}/${PACKAGE}
                COMMAND_ERROR_IS_FATAL ANY)

string(REGEX REPLACE "^[0-9]+:" "" plain "${VERSION}")
set(dsc ${WORK}/${PACKAGE}/${PACKAGE}_${plain}.dsc)
file(SHA256 ${dsc} dsc_sum)
string(REGEX REPLACE "-[^-]*$" "" upstream "${plain}")
file(GLOB tree LIST_DIRECTORIES true ${WORK}/${PACKAGE}/${PACKAGE}-${upstream}*)
list(FILTER tree EXCLUDE REGEX "\\.(tar\\..*|dsc|asc)$")
list(LENGTH tree count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "apt-get source ${PACKAGE}=${VERSION} left [${tree}], not one folder")
endif()
file(GLOB_RECURSE files RELATIVE ${tree} ${tree}/*)
list(FILTER files INCLUDE REGEX "\\.(c|s|S|def|def\\.in)$")
list(FILTER files EXCLUDE REGEX "^\\.pc/") # quilt's copies of the files before the patches
list(SORT files)
list(JOIN files "\n" body)
cmake_path(GET dsc FILENAME dsc_name)
file(WRITE ${root}/cmake/sources/${PACKAGE}_${plain}.txt "\
# The files of Debian's source package ${PACKAGE} ${VERSION} that a build
# compiles or assembles, as dpkg-source unpacks it: ${dsc_name},
# SHA-256 ${dsc_sum}.
# Written by cmake -DPACKAGE=${PACKAGE} -DVERSION=${VERSION} -P cmake/sources.cmake
${body}
")
message(STATUS "wrote cmake/sources/${PACKAGE}_${plain}.txt")
