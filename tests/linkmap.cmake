# The notices test's own reading of a link: which files the GNU linker's map
# says the link took, which package installed each, and so which component,
# at which version, with which texts its notice must hold. It shares no code
# with the release program that writes the notices, so that the test does
# not agree with it by construction.
include_guard(GLOBAL)

# The files the link of MAP took, in `out`: each an absolute path, and for an
# archive the members it took, as `<out>_<n>_members`; objects of TREE, the
# program's own build tree, are left out, and so are archives the link
# searched and took nothing of.
#   hello_test_linked(map tree out)
function(hello_test_linked map tree out)
    if(NOT EXISTS "${map}")
        message(FATAL_ERROR "no link map ${map}")
    endif()
    file(READ "${map}" text)
    # Brackets and semicolons would split the lines below; no path of a
    # toolchain holds them.
    string(REPLACE ";" "" text "${text}")
    string(REPLACE "[" "" text "${text}")
    string(REPLACE "]" "" text "${text}")

    # The archive members come first, each at the start of a line:
    # archive(member), then what it was taken for.
    string(FIND "${text}" "\nMemory Configuration" end)
    if(end EQUAL -1)
        message(FATAL_ERROR "${map} is not a GNU linker map: no 'Memory Configuration'")
    endif()
    string(SUBSTRING "${text}" 0 ${end} head)
    set(pulled "")
    if(head MATCHES "Archive member included[^\n]*\n(.*)")
        string(REGEX REPLACE "\n\n[A-Z].*" "" head "${CMAKE_MATCH_1}")
        string(REGEX MATCHALL "(^|\n)[^ \n][^\n]*" entries "${head}")
        foreach(entry IN LISTS entries)
            if(entry MATCHES "^\n?([^(]+)\\(([^)]+)\\)")
                set(member "${CMAKE_MATCH_2}")
                cmake_path(ABSOLUTE_PATH CMAKE_MATCH_1 BASE_DIRECTORY ${tree} NORMALIZE
                           OUTPUT_VARIABLE archive)
                list(FIND pulled "${archive}" at)
                if(at EQUAL -1)
                    list(LENGTH pulled at)
                    list(APPEND pulled "${archive}")
                    set(pulled_${at} "")
                endif()
                list(APPEND pulled_${at} "${member}")
            endif()
        endforeach()
    endif()

    # Then every input file, archive or object, in "LOAD file" lines.
    string(REGEX MATCHALL "\nLOAD [^\n]+" loads "${text}")
    set(files "")
    set(n 0)
    foreach(load IN LISTS loads)
        string(REGEX REPLACE "^\nLOAD " "" name "${load}")
        # The program's own objects, named relative to where the link runs.
        if(NOT IS_ABSOLUTE "${name}" AND name MATCHES "(^|/)CMakeFiles/[^/]+\\.dir/")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${tree} NORMALIZE OUTPUT_VARIABLE file)
        if(NOT EXISTS "${file}")
            if(name MATCHES "^[^./]+( [^./]+)*$")
                continue() # the linker's own ("linker stubs", "dll stuff")
            endif()
            message(FATAL_ERROR "${map} names ${name}, which is no file")
        endif()
        cmake_path(IS_PREFIX tree "${file}" NORMALIZE ours)
        if(ours OR file IN_LIST files)
            continue()
        endif()
        file(READ "${file}" magic LIMIT 8 HEX)
        set(members "")
        if(magic MATCHES "^213c(617263|7468696e)683e0a$") # !<arch> or !<thin>
            list(FIND pulled "${file}" at)
            if(at GREATER -1)
                set(members ${pulled_${at}})
            endif()
            if(NOT members)
                continue() # searched, but nothing taken
            endif()
        endif()
        list(APPEND files ${file})
        set(${out}_${n}_members ${members} PARENT_SCOPE)
        math(EXPR n "${n} + 1")
    endforeach()
    if(NOT files)
        message(FATAL_ERROR "${map} names no file of the toolchain: is it the map of a link?")
    endif()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# The components of the program that the link of MAP, built in TREE, took
# files of, asking DPKG_QUERY which package installed each: their names in
# `out`, and for each name <out>_<name>_version (the upstream version),
# <out>_<name>_files (what was linked of it: file, or file(member member...))
# and <out>_<name>_texts (the files whose texts its notice holds in full: its
# packages' copyright files, and the common licences these refer to). A
# file no package installed is a source package's built here when the
# source-package.json beside it lists it with its SHA-256.
#   hello_test_components(map tree dpkg-query out)
function(hello_test_components map tree dpkg_query out)
    hello_test_linked("${map}" "${tree}" linked)
    set(names "")
    set(n 0)
    foreach(file IN LISTS linked)
        set(members ${linked_${n}_members})
        math(EXPR n "${n} + 1")
        # The package database holds paths as installed; a file reached
        # through a symbolic link is found by its real path.
        file(REAL_PATH "${file}" real)
        set(package "")
        foreach(path IN ITEMS "${file}" "${real}")
            execute_process(COMMAND ${dpkg_query} --search ${path} OUTPUT_VARIABLE found
                            RESULT_VARIABLE status ERROR_QUIET)
            string(REGEX MATCHALL "[^\n]+" lines "${found}")
            # "package[:arch][, package...]: path", after any diversion.
            string(LENGTH ": ${path}" tail)
            foreach(line IN LISTS lines)
                string(LENGTH "${line}" length)
                math(EXPR at "${length} - ${tail}")
                if(status EQUAL 0 AND at GREATER 0 AND NOT line MATCHES "^diversion ")
                    string(SUBSTRING "${line}" ${at} -1 end)
                    if(end STREQUAL ": ${path}")
                        string(SUBSTRING "${line}" 0 ${at} package)
                        string(REGEX REPLACE ",.*" "" package "${package}")
                        break()
                    endif()
                endif()
            endforeach()
            if(package)
                break()
            endif()
        endforeach()
        if(package)
            execute_process(COMMAND ${dpkg_query} --show "--showformat=\${source:Package}\\n\${Version}\\n"
                                    ${package}
                            OUTPUT_VARIABLE shown RESULT_VARIABLE status)
            string(REGEX MATCHALL "[^\n]+" shown "${shown}")
            list(LENGTH shown count)
            if(NOT status EQUAL 0 OR NOT count EQUAL 2)
                message(FATAL_ERROR "${dpkg_query} --show ${package} failed")
            endif()
            list(GET shown 0 source)
            list(GET shown 1 version)
            string(REGEX REPLACE ":.*" "" package "${package}")
            set(copyright /usr/share/doc/${package}/copyright)
        else()
            cmake_path(GET file PARENT_PATH folder)
            cmake_path(GET file FILENAME name)
            set(record ${folder}/source-package.json)
            if(NOT EXISTS ${record})
                message(FATAL_ERROR "the program links ${file}, which no package installed, and "
                                    "no ${record} says which source package built it")
            endif()
            file(READ ${record} json)
            string(JSON listed ERROR_VARIABLE missing GET "${json}" files ${name})
            file(SHA256 ${file} sum)
            if(missing OR NOT listed STREQUAL sum)
                message(FATAL_ERROR "the program links ${file}, which no package installed, and "
                                    "${record} does not list it with its SHA-256")
            endif()
            string(JSON source GET "${json}" package)
            string(JSON version GET "${json}" version)
            string(JSON copyright GET "${json}" copyright)
        endif()
        string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
        string(REGEX REPLACE "-[^-]*$" "" version "${version}")

        # Which component a source package is, in this test's own words:
        # musl's, GCC's (its own source packages and Debian's cross
        # compilers'), or mingw-w64's. GCC's copyright file refers to the
        # GPL in /usr/share/common-licenses.
        set(common "")
        if(source STREQUAL "musl")
            set(name musl)
        elseif(source MATCHES "^gcc-[0-9.]+(-cross(-ports)?)?$" OR source STREQUAL "gcc-mingw-w64")
            set(name gcc)
            set(common /usr/share/common-licenses/GPL-3)
        elseif(source STREQUAL "mingw-w64")
            set(name mingw-w64)
        else()
            message(FATAL_ERROR "the program links ${file}, of the source package ${source}, "
                                "which this test does not know")
        endif()
        if(NOT EXISTS ${copyright})
            message(FATAL_ERROR "${name}, linked from ${file}, has no copyright file ${copyright}")
        endif()
        file(REAL_PATH ${copyright} copyright)

        cmake_path(GET file FILENAME what)
        if(members)
            list(SORT members)
            list(JOIN members " " members)
            string(APPEND what "(${members})")
        endif()
        if(NOT name IN_LIST names)
            list(APPEND names ${name})
            set(${out}_${name}_version ${version})
            set(${out}_${name}_files "")
            set(${out}_${name}_texts "")
        endif()
        list(APPEND ${out}_${name}_files "${what}")
        foreach(text IN ITEMS ${copyright} ${common})
            if(NOT text IN_LIST ${out}_${name}_texts)
                list(APPEND ${out}_${name}_texts ${text})
            endif()
        endforeach()
    endforeach()
    list(SORT names)
    set(${out} ${names} PARENT_SCOPE)
    foreach(name IN LISTS names)
        foreach(field version files texts)
            set(${out}_${name}_${field} "${${out}_${name}_${field}}" PARENT_SCOPE)
        endforeach()
    endforeach()
endfunction()
