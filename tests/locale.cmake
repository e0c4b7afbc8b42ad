# Configures and builds a target's tree afresh in SCRATCH, by the command
# its build configures it with (CONFIGURE, less the tree's folder), in a
# French environment: LANGUAGE=fr and a French locale, made here from the
# locales package's source. GNU ld writes its link map's headings in the
# builder's language there, and the notices stage reads those headings: the
# tree must build, and its link map, notices, components record and program
# must be the same bytes as those of the target's own tree, TREE.
#   cmake "-DCONFIGURE=command..." -DTREE=dir -DSCRATCH=dir -DLOCALEDEF=localedef -P locale.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/locales)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                    ERROR_VARIABLE errors TIMEOUT 600)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed (${status}):\n${output}${errors}")
    endif()
endfunction()

run("localedef, which makes the French locale from /usr/share/i18n/locales (package locales),"
    ${LOCALEDEF} -i fr_FR -f UTF-8 ${SCRATCH}/locales/fr_FR.UTF-8)
set(french LOCPATH=${SCRATCH}/locales LANGUAGE=fr LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8)
set(tree ${SCRATCH}/tree)
run("the configure in French" ${CMAKE_COMMAND} -E env ${french} ${CONFIGURE} -B ${tree})

# The French must take: the tree's linker writes a French map in that
# environment.
load_cache(${tree} READ_WITH_PREFIX tree_ CMAKE_LINKER)
set(ld ${tree_CMAKE_LINKER})
if(NOT ld)
    message(FATAL_ERROR "${tree}/CMakeCache.txt names no CMAKE_LINKER")
endif()
file(WRITE ${SCRATCH}/blob "a file to link\n")
run("${ld}, asked for a map in French," ${CMAKE_COMMAND} -E env ${french}
    ${ld} -r -b binary ${SCRATCH}/blob -o ${SCRATCH}/blob.o -Map=${SCRATCH}/french.map)
file(STRINGS ${SCRATCH}/french.map french_heading ENCODING UTF-8 REGEX "^Configuration mémoire$")
if(NOT french_heading)
    message(FATAL_ERROR "${ld} wrote no French map under ${french}: this test measures nothing "
                        "(ld's French words are in binutils-common; see ${SCRATCH}/french.map)")
endif()

run("the build in French" ${CMAKE_COMMAND} -E env ${french} ${CMAKE_COMMAND} --build ${tree})
# The program is the one the tree's manifest names.
file(READ ${TREE}/hello-target.json manifest)
string(JSON program GET "${manifest}" program)
cmake_path(GET program FILENAME program)
set(different "")
foreach(name hello.map THIRD-PARTY-NOTICES hello-components.json ${program})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${TREE}/${name} ${tree}/${name}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        list(APPEND different ${name})
    endif()
endforeach()
if(different)
    list(JOIN different ", " different)
    message(FATAL_ERROR "built in French, the tree ${tree} made other bytes than ${TREE}: "
                        "${different}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "in French, the same link map, notices, components record and program")
