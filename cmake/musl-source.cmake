# musl built from Debian's source package, for a target whose distribution
# has no musl to install: Debian 12 has no riscv64 archive, so no
# musl-dev:riscv64, though musl's source package builds for riscv64. Called
# by target.cmake when the parent tree configures, before the target's own
# tree, whose compiler check links against it. A record that needs it
# declares, besides what musl.cmake says:
#   hello_musl_source_version the source package's version, 1.2.3-1
#   hello_musl_source_sha256  a JSON object: each file of the source package
#                             (its .dsc, and every file the .dsc names) by
#                             name, and its SHA-256
#
# The files come from the folder that HELLO_MUSL_SOURCES names, for a build
# without network; else from apt's own source machinery, `apt-get source`,
# with a list of deb-src entries of our own made from the machine's deb
# entries, so the machine's apt configuration stays as it is. Each file is
# checked against its SHA-256 before anything reads it. musl is then built in
# the build tree with the target's compiler and CPU flags, in an environment
# that holds nothing of the builder's but PATH, and installed into a folder
# of its own. Debian builds its musl with -O2 and -fstack-protector-strong,
# and these targets link such a musl, so this one is built so too. It is
# built again only when what it is built from changes: the pins, the
# compiler, the flags, or this file.
#
# Its libraries are installed as Debian lays out a musl of another CPU, in
# lib/<hello_musl>/, so that the folder names the CPU, as the release
# program's licences.py reads it. Beside them, source-package.json says which source package
# built them, as dpkg's database would of a package: the source package,
# its version, its Maintainer and Homepage as its .dsc gives them, its
# files, the copyright file, and each installed file with its SHA-256.
# The release program's components.py and the bill's check read it for a linked file that no
# package owns.
#   hello_musl_source(name out reason install)
# sets `out` to the -D options that give the target's tree that musl, or
# `reason` to why it cannot be had, with the packages that would bring
# what is missing in `install`.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/json.cmake)
set(HELLO_MUSL_SOURCES "" CACHE PATH
    "A folder holding musl's Debian source package (its .dsc and the files it names), for a build without network")
set(hello_musl_source_script ${CMAKE_CURRENT_LIST_FILE})

# `command` run with nothing of the builder's environment but PATH, its
# output into `log`; `status` its exit status.
function(hello_musl_run status log)
    cmake_parse_arguments(arg "" "WORKING_DIRECTORY" "COMMAND" ${ARGN})
    execute_process(COMMAND env -i "PATH=$ENV{PATH}" LC_ALL=C TZ=UTC0 ${arg_COMMAND}
                    WORKING_DIRECTORY ${arg_WORKING_DIRECTORY} RESULT_VARIABLE result
                    OUTPUT_FILE ${log} ERROR_FILE ${log})
    set(${status} ${result} PARENT_SCOPE)
endfunction()

# The last lines of `log`, to quote in a message.
function(hello_musl_tail out log)
    file(STRINGS ${log} lines)
    list(LENGTH lines count)
    if(count GREATER 12)
        math(EXPR from "${count} - 12")
        list(SUBLIST lines ${from} -1 lines)
    endif()
    list(JOIN lines "\n    " text)
    set(${out} "    ${text}\n  (all of it in ${log})" PARENT_SCOPE)
endfunction()

# The files of the source package into `work`/sources, by apt-get source,
# each as the machine's apt sources have it; `reason` says why not.
function(hello_musl_fetch work version reason)
    set(${reason} "" PARENT_SCOPE)
    find_program(HELLO_APT_GET apt-get)
    if(NOT HELLO_APT_GET)
        set(${reason} "there is no apt-get to fetch it with" PARENT_SCOPE)
        return()
    endif()
    set(apt ${work}/apt)
    file(REMOVE_RECURSE ${apt})
    file(MAKE_DIRECTORY ${apt}/sources.list.d ${apt}/lists/partial ${apt}/cache)
    # The machine's deb entries as deb-src ones.
    execute_process(COMMAND ${HELLO_APT_GET} indextargets "--format=$(REPO_URI) $(RELEASE) $(COMPONENT)"
                            "Target-Of: deb"
                    OUTPUT_VARIABLE targets RESULT_VARIABLE status ERROR_VARIABLE errors)
    string(REGEX MATCHALL "[^\n]+" targets "${targets}")
    list(REMOVE_DUPLICATES targets)
    if(NOT status EQUAL 0 OR NOT targets)
        set(${reason} "apt lists no deb sources to take its deb-src ones from ${errors}" PARENT_SCOPE)
        return()
    endif()
    list(TRANSFORM targets PREPEND "deb-src ")
    list(JOIN targets "\n" entries)
    file(WRITE ${apt}/sources.list.d/musl.list "${entries}\n")
    set(options -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=${apt}/sources.list.d
                -o Dir::State::Lists=${apt}/lists -o Dir::Cache=${apt}/cache
                -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o Acquire::Retries=0
                -o Acquire::http::Timeout=30 -o Acquire::https::Timeout=30)
    hello_musl_run(status ${apt}/update.log COMMAND ${HELLO_APT_GET} ${options} update
                   WORKING_DIRECTORY ${apt})
    # apt-get update may end well having fetched nothing: without network.
    file(GLOB indices ${apt}/lists/*Sources*)
    if(NOT status EQUAL 0 OR NOT indices)
        hello_musl_tail(log ${apt}/update.log)
        set(${reason} "apt-get update fetched no index of its deb-src entries:\n${log}" PARENT_SCOPE)
        return()
    endif()
    file(MAKE_DIRECTORY ${work}/sources)
    hello_musl_run(status ${apt}/source.log
                   COMMAND ${HELLO_APT_GET} ${options} source --download-only musl=${version}
                   WORKING_DIRECTORY ${work}/sources)
    if(NOT status EQUAL 0)
        hello_musl_tail(log ${apt}/source.log)
        set(${reason} "apt-get source --download-only musl=${version} failed:\n${log}" PARENT_SCOPE)
    endif()
endfunction()

# The members of the JSON object `json`, in its order.
function(hello_json_members out json)
    string(JSON count LENGTH "${json}")
    set(members "")
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(at RANGE ${last})
            string(JSON member MEMBER "${json}" ${at})
            list(APPEND members ${member})
        endforeach()
    endif()
    set(${out} ${members} PARENT_SCOPE)
endfunction()

# What in `dir` is not as the JSON object `pins` of file names and SHA-256
# says, in `wrong`: nothing when every file is there with its sum.
function(hello_musl_check wrong dir pins)
    hello_json_members(files "${pins}")
    set(found "")
    foreach(file IN LISTS files)
        string(JSON pinned GET "${pins}" ${file})
        if(NOT EXISTS ${dir}/${file})
            list(APPEND found "no ${file}")
            continue()
        endif()
        file(SHA256 ${dir}/${file} sum)
        if(NOT sum STREQUAL pinned)
            list(APPEND found "${file} has the SHA-256 ${sum}, not ${pinned}")
        endif()
    endforeach()
    list(JOIN found "; " found)
    set(${wrong} "${found}" PARENT_SCOPE)
endfunction()

function(hello_musl_source name out reason install)
    set(${out} "" PARENT_SCOPE)
    set(${reason} "" PARENT_SCOPE)
    set(${install} "" PARENT_SCOPE)
    hello_target_get(${name} triple musl cpu_flags musl_source_version musl_source_sha256 packages)
    set(version ${musl_source_version})
    string(MAKE_C_IDENTIFIER "HELLO_${triple}_GCC" cc)
    find_program(${cc} NAMES ${triple}-gcc)
    set(cc ${${cc}})
    find_program(HELLO_DPKG_SOURCE dpkg-source)
    if(NOT cc)
        set(${reason} "the ${name} target needs its tools: no gcc for ${triple}, to build musl with"
            PARENT_SCOPE)
        set(${install} ${packages} PARENT_SCOPE)
        return()
    endif()
    if(NOT HELLO_DPKG_SOURCE)
        set(${reason} "the ${name} target needs its tools: no dpkg-source, to unpack musl's source package"
            PARENT_SCOPE)
        set(${install} ${packages} PARENT_SCOPE)
        return()
    endif()
    set(work ${PROJECT_BINARY_DIR}/${name}-musl)
    set(sources ${work}/sources)
    set(root ${work}/root)
    set(lib ${root}/lib/${musl})
    set(record ${lib}/source-package.json)
    set(options -DHELLO_MUSL_LIB=${lib} -DHELLO_MUSL_INCLUDE=${root}/include)

    # What it is built from: when all is as it was, the musl built before.
    execute_process(COMMAND ${cc} --version OUTPUT_VARIABLE cc_version COMMAND_ERROR_IS_FATAL ANY)
    file(SHA256 ${hello_musl_source_script} script)
    set(cflags ${cpu_flags} -O2 -fstack-protector-strong)
    list(JOIN cflags " " cflags)
    set(inputs "{}")
    foreach(input version musl_source_sha256 cc cc_version cflags script)
        hello_json(value "${${input}}")
        string(JSON inputs SET "${inputs}" ${input} "${value}")
    endforeach()
    if(EXISTS ${work}/inputs.json AND EXISTS ${record})
        file(READ ${work}/inputs.json built)
        string(JSON same EQUAL "${built}" "${inputs}")
        if(same)
            set(${out} ${options} PARENT_SCOPE)
            return()
        endif()
    endif()
    file(REMOVE ${work}/inputs.json)
    file(REMOVE_RECURSE ${work}/src ${work}/build ${root})

    # The source package's files, each as pinned: those fetched before, else
    # the folder's that the builder names, else apt's.
    hello_json_members(files "${musl_source_sha256}")
    set(dsc ${files})
    list(FILTER dsc INCLUDE REGEX "\\.dsc$")
    list(LENGTH dsc dscs)
    if(NOT dscs EQUAL 1)
        message(FATAL_ERROR "hello_musl_source_sha256 of ${name} names ${dscs} .dsc files, not 1")
    endif()
    hello_musl_check(wrong ${sources} "${musl_source_sha256}")
    if(wrong)
        file(REMOVE_RECURSE ${sources})
        if(HELLO_MUSL_SOURCES)
            set(from "the folder HELLO_MUSL_SOURCES names, ${HELLO_MUSL_SOURCES}")
            foreach(file IN LISTS files)
                if(EXISTS ${HELLO_MUSL_SOURCES}/${file})
                    file(COPY ${HELLO_MUSL_SOURCES}/${file} DESTINATION ${sources})
                endif()
            endforeach()
        else()
            set(from "apt-get source")
            hello_musl_fetch(${work} ${version} why)
            list(JOIN files ", " listed)
            if(why)
                set(${reason} "the ${name} target needs musl ${version} built from Debian's source \
package, and there is none to build: ${why}\nWithout network, put its files (${listed}) in a \
folder and name it with -DHELLO_MUSL_SOURCES=folder" PARENT_SCOPE)
                return()
            endif()
        endif()
        hello_musl_check(wrong ${sources} "${musl_source_sha256}")
        if(wrong)
            message(FATAL_ERROR "${from} gave a source package of musl ${version} that is not the "
                                "one cmake/targets/${name}.cmake pins: ${wrong}")
        endif()
    endif()

    # Unpacked by dpkg-source; its checksums are those checked above, and
    # its signature is the pins' to vouch for, so it checks neither.
    message(STATUS "Building musl ${version} for ${name} from its source package")
    file(MAKE_DIRECTORY ${work}/src ${work}/build)
    hello_musl_run(status ${work}/unpack.log
                   COMMAND ${HELLO_DPKG_SOURCE} --no-check -x ${sources}/${dsc} ${work}/src/musl
                   WORKING_DIRECTORY ${work})
    if(NOT status EQUAL 0)
        hello_musl_tail(log ${work}/unpack.log)
        message(FATAL_ERROR "dpkg-source could not unpack ${dsc}:\n${log}")
    endif()
    cmake_path(GET cc PARENT_PATH bin)
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
    foreach(step configure make install)
        if(step STREQUAL "configure")
            set(command ${work}/src/musl/configure --target=${triple} --prefix=/ --libdir=/lib/${musl}
                        --disable-shared --disable-wrapper CROSS_COMPILE=${bin}/${triple}- CC=${cc} "CFLAGS=${cflags}")
        elseif(step STREQUAL "make")
            set(command make -j${jobs})
        else()
            set(command make install DESTDIR=${root})
        endif()
        hello_musl_run(status ${work}/${step}.log COMMAND ${command} WORKING_DIRECTORY ${work}/build)
        if(NOT status EQUAL 0)
            hello_musl_tail(log ${work}/${step}.log)
            message(FATAL_ERROR "musl's ${step} step for ${name} failed:\n${log}")
        endif()
    endforeach()

    # What built it, as a package database would say, with the fields of
    # the .dsc that dpkg's database has of a package.
    if(NOT HELLO_RELEASE_PROGRAM)
        message(FATAL_ERROR "musl's source package for ${name} is read by the release program: "
                            "${HELLO_PYTHON_MISSING}")
    endif()
    execute_process(COMMAND ${HELLO_RELEASE_PROGRAM} dsc ${sources}/${dsc} OUTPUT_VARIABLE fields
                    RESULT_VARIABLE status ERROR_VARIABLE said)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the release program could not read ${dsc}: ${said}")
    endif()
    foreach(field maintainer homepage)
        string(JSON ${field} GET "${fields}" ${field})
    endforeach()
    set(package "{}")
    string(JSON package SET "${package}" package "\"musl\"")
    hello_json(value "${version}")
    string(JSON package SET "${package}" version "${value}")
    foreach(field maintainer homepage)
        hello_json(value "${${field}}")
        string(JSON package SET "${package}" ${field} "${value}")
    endforeach()
    hello_json(value "${work}/src/musl/debian/copyright")
    string(JSON package SET "${package}" copyright "${value}")
    hello_json(value "${sources}")
    string(JSON package SET "${package}" folder "${value}")
    string(JSON package SET "${package}" sources "${musl_source_sha256}")
    string(JSON package SET "${package}" files "{}")
    file(GLOB installed RELATIVE ${lib} ${lib}/*)
    foreach(file IN LISTS installed)
        file(SHA256 ${lib}/${file} sum)
        string(JSON package SET "${package}" files ${file} "\"${sum}\"")
    endforeach()
    file(WRITE ${record} "${package}\n")
    file(WRITE ${work}/inputs.json "${inputs}\n")
    set(${out} ${options} PARENT_SCOPE)
endfunction()
