# What the checks of one package file share: a failure that names PACKAGE,
# and a command whose failure fails the check, with what it printed.
#   fail(text...)
#   run(out command...)

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${PACKAGE}: ${text}")
endfunction()

function(run out)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE errors
                    RESULT_VARIABLE status TIMEOUT 120)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        fail("${command} failed (${status}): ${text}${errors}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# What the link map MAP says the program holds of the system's packages,
# read afresh: for each file its LOAD lines name by an absolute path, the
# package that holds it and that package's source package, as dpkg-query
# gives them, or, for a file no package holds, the source package built
# here that the record beside it (source-package.json) names. One
# "package|version|source|source version|built using" each, each once, in
# name order, where "built using" is the package's Built-Using as dpkg-query
# gives it, empty for most.
#   linked_packages(out)     (MAP, DPKG_QUERY)
function(linked_packages out)
    if(NOT EXISTS "${MAP}")
        fail("no link map ${MAP}: the target's tree writes it")
    endif()
    file(STRINGS ${MAP} loads REGEX "^LOAD /")
    set(found "")
    foreach(line IN LISTS loads)
        string(REGEX REPLACE "^LOAD " "" linked "${line}")
        file(REAL_PATH ${linked} real)
        execute_process(COMMAND ${DPKG_QUERY} --search ${real} OUTPUT_VARIABLE owner
                        RESULT_VARIABLE status ERROR_QUIET TIMEOUT 60)
        if(status EQUAL 0 AND owner MATCHES "^([^:, ]+(:[a-z0-9]+)?): ")
            run(shown ${DPKG_QUERY} --show
                "--showformat=\${Package}|\${Version}|\${source:Package}|\${source:Version}|\${Built-Using}"
                ${CMAKE_MATCH_1})
            list(APPEND found "${shown}")
            continue()
        endif()
        cmake_path(GET real PARENT_PATH folder)
        if(NOT EXISTS ${folder}/source-package.json)
            fail("the program links ${linked}, which no package holds and no source package "
                 "built here claims")
        endif()
        file(READ ${folder}/source-package.json record)
        string(JSON name GET "${record}" package)
        string(JSON version GET "${record}" version)
        list(APPEND found "${name}|${version}|${name}|${version}|")
    endforeach()
    list(REMOVE_DUPLICATES found)
    list(SORT found)
    if(NOT found)
        fail("${MAP} names no file of the system's that the link took")
    endif()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Every link of the paper PAPER, unpacked under ROOT, that names a file (not
# a web address or a section) names one the package holds: an absolute one
# under ROOT, a relative one from the paper's folder.
#   links_held(paper root)
function(links_held paper root)
    file(READ ${root}/${paper} text)
    cmake_path(GET paper PARENT_PATH at)
    # One link at a time: a list of them would hold their brackets.
    while(text MATCHES "\\]\\(([^)#]*)[^)]*\\)(.*)$")
        set(target "${CMAKE_MATCH_1}")
        set(text "${CMAKE_MATCH_2}")
        if(target STREQUAL "" OR target MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
            continue()
        endif()
        if(target MATCHES "^/")
            set(file ${root}${target})
        else()
            cmake_path(ABSOLUTE_PATH target BASE_DIRECTORY ${root}/${at} NORMALIZE
                       OUTPUT_VARIABLE file)
        endif()
        if(NOT EXISTS ${file} OR IS_DIRECTORY ${file})
            fail("its ${paper} links ${target}, which the package does not hold")
        endif()
    endwhile()
endfunction()
