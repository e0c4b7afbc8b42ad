# A target's record: its toolchain file, cmake/targets/<name>.cmake, which
# declares the target's facts as hello_<fact> variables, then includes the
# toolchain code of its kind (musl.cmake, mingw.cmake). Read here without
# running that code, by the build, by the check of the documents and by
# .ci/run, so that each fact is written once, in the record.
#
# Every record declares:
#   hello_archive   the download's kind: tar.gz or zip
#   hello_max_size  the most bytes its program may have as it ships
#   hello_arch      the CPU as CMake names it
#   hello_triple    the cross compiler's triple
#   hello_packages  the Debian packages that bring its compiler, its C
#                   library and what runs its programs here, as apt-get
#                   takes them (package:arch for another architecture's)
#   hello_for       the machines its download is for, in a reader's words
#   hello_machines  what `uname -m` (Linux) or %PROCESSOR_ARCHITECTURE%
#                   (Windows) says on those machines
#   hello_built_for the oldest CPU or Windows it is built for, in a
#                   reader's words
# and may declare
#   hello_emulated  those of hello_machines where the system runs the
#                   program by emulation, as a JSON object: each with the
#                   systems that do, in a reader's words
# and musl.cmake and mingw.cmake say what else their kind declares, and
# musl-source.cmake what a record declares whose musl is built from source. A Linux
# record also declares the packages its program goes into (release/hello_release/packages.py):
#   hello_deb       the Debian architectures its .deb packages are for, one
#                   package each, as `dpkg --print-architecture` names them
#   hello_rpm       the rpm architectures its .rpm packages are for, as a
#                   JSON object: each architecture with the list of what
#                   `uname -m` says on its machines
# and the platforms its program serves in the release's container image
# (release/hello_release/image.py):
#   hello_oci       each as an OCI image index names it, os/architecture or
#                   os/architecture/variant, as `podman run --platform`
#                   takes it: linux/arm64, linux/arm/v7
# and a Windows record the installer its program goes into
# (release/hello_release/msi.py):
#   hello_upgrade_code  the UpgradeCode of its .msi, a GUID fixed for good:
#                   a later version's installer, with the same one, replaces
#                   the installed version, and an older version's is refused
#
# What the build, its tests, a release and CI need beyond the targets' own
# packages is in cmake/packages.txt, in groups, read here too.
#
# Run on its own, it prints for .ci/run and cmake/rebuild, one a line:
#   names           the targets' names
#   downloads       each target's download, its name and kind as the
#                   release names the file after them: linux-aarch64.tar.gz
#   groups          the groups of cmake/packages.txt, in its order
#   group:NAME      the packages of the group NAME, or with NAME `targets`
#                   those the records name
#   packages        what a release needs, built and tested: the records'
#                   packages and those of every group but ci, CI's own
#   architectures   the foreign architectures of the packages the records
#                   and every group name, ci's too
# and for doc/generate.py, as one JSON document:
#   json            the project's name, version, description and home page,
#                   as CMakeLists.txt's project() gives them; each target's
#                   name, system and record, the record as its manifest
#                   (hello-target.json) holds it; and the groups of
#                   cmake/packages.txt, in its order, each with its packages
#   cmake -DPRINT=names|downloads|groups|group:NAME|packages|architectures|json -P cmake/record.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/json.cmake)
set(HELLO_RECORDS ${CMAKE_CURRENT_LIST_DIR}/targets)
set(HELLO_PACKAGE_LIST ${CMAKE_CURRENT_LIST_DIR}/packages.txt)
set(hello_record_required archive max_size arch triple packages for machines built_for)
set(hello_record_facts ${hello_record_required} musl cpu_flags qemu qemu_cpu also_cpus windows
                       subsystem pe_format winearch upgrade_code musl_source_version
                       musl_source_sha256 deb rpm emulated oci)
# How a target's manifest (hello-target.json) holds each fact: these as
# lists, these as the JSON they are written in, any other as text.
set(hello_record_list_facts packages machines cpu_flags also_cpus deb oci)
set(hello_record_json_facts rpm musl_source_sha256 emulated)

# The record's facts that the variables <prefix><fact> hold, as the JSON
# object of a target's manifest: lists as arrays, JSON as it is, the rest
# as text.
function(hello_record_json out prefix)
    set(record "{}")
    foreach(fact IN LISTS hello_record_facts)
        set(value "${${prefix}${fact}}")
        if(fact IN_LIST hello_record_json_facts)
            if(value STREQUAL "")
                set(value "{}")
            endif()
        elseif(fact IN_LIST hello_record_list_facts)
            hello_json_array(value ${value})
        else()
            hello_json(value "${value}")
        endif()
        string(JSON record SET "${record}" ${fact} "${value}")
    endforeach()
    set(${out} "${record}" PARENT_SCOPE)
endfunction()

# The names of all targets, in name order: one a record.
function(hello_record_names out)
    file(GLOB records RELATIVE ${HELLO_RECORDS} ${HELLO_RECORDS}/*.cmake)
    list(TRANSFORM records REPLACE "\\.cmake$" "")
    list(SORT records)
    set(${out} ${records} PARENT_SCOPE)
endfunction()

# The facts of the target `name` as <prefix><fact>, every one of
# hello_record_facts, and <prefix>system, Linux or Windows.
function(hello_record_read name prefix)
    set(record ${HELLO_RECORDS}/${name}.cmake)
    if(NOT EXISTS ${record})
        message(FATAL_ERROR "no target ${name}: no ${record}")
    endif()
    foreach(fact IN LISTS hello_record_facts)
        set(hello_${fact} "")
    endforeach()
    set(CMAKE_SYSTEM_NAME "")
    set(HELLO_RECORD_ONLY ON)
    include(${record})
    foreach(fact IN LISTS hello_record_required)
        if("${hello_${fact}}" STREQUAL "")
            message(FATAL_ERROR "${record} does not set hello_${fact}: see cmake/record.cmake")
        endif()
    endforeach()
    foreach(fact IN LISTS hello_record_facts)
        set(${prefix}${fact} "${hello_${fact}}" PARENT_SCOPE)
    endforeach()
    set(${prefix}system ${CMAKE_SYSTEM_NAME} PARENT_SCOPE)
endfunction()

# The packages that the records name, in name order, each once.
function(hello_record_packages out)
    hello_record_names(names)
    set(packages "")
    foreach(name IN LISTS names)
        hello_record_read(${name} record_)
        list(APPEND packages ${record_packages})
    endforeach()
    list(REMOVE_DUPLICATES packages)
    list(SORT packages)
    set(${out} ${packages} PARENT_SCOPE)
endfunction()

# cmake/packages.txt read: its groups, in its order, as <prefix>groups, and
# each group's packages, in its order, as <prefix>group_<name>. Read a line at a
# time, not as a CMake list, so that a comment may hold any character.
function(hello_package_list_read prefix)
    set(file ${HELLO_PACKAGE_LIST})
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "no list of the packages the build needs: no ${file}")
    endif()
    file(READ ${file} text)
    set(groups "")
    set(group "")
    set(seen "")
    set(number 0)
    while(NOT text STREQUAL "")
        string(FIND "${text}" "\n" end)
        if(end EQUAL -1)
            set(line "${text}")
            set(text "")
        else()
            string(SUBSTRING "${text}" 0 ${end} line)
            math(EXPR end "${end} + 1")
            string(SUBSTRING "${text}" ${end} -1 text)
        endif()
        math(EXPR number "${number} + 1")
        string(REGEX REPLACE "#.*$" "" line "${line}")
        string(STRIP "${line}" line)
        if(line STREQUAL "")
            continue()
        endif()
        if(line MATCHES "^\\[([a-z][a-z0-9-]*)\\] +[^ ]")
            set(group ${CMAKE_MATCH_1})
            if(group STREQUAL "targets")
                message(FATAL_ERROR "${file}:${number}: no group may be named targets, which "
                                    "stands for the records' packages")
            elseif(group IN_LIST groups)
                message(FATAL_ERROR "${file}:${number}: a second group ${group}")
            endif()
            list(APPEND groups ${group})
            set(${prefix}group_${group} "")
        elseif(NOT line MATCHES "^[a-z0-9][a-z0-9+.-]+(:[a-z0-9-]+)?$")
            message(FATAL_ERROR "${file}:${number}: neither one package, as apt-get takes it, nor "
                                "a group's line `[name] reason`: ${line}")
        elseif(group STREQUAL "")
            message(FATAL_ERROR "${file}:${number}: ${line} is in no group: open one with a "
                                "line `[name] reason` above it")
        elseif(line IN_LIST seen)
            message(FATAL_ERROR "${file}:${number}: ${line} is listed twice: keep it in the "
                                "first group that needs it")
        else()
            list(APPEND seen ${line})
            list(APPEND ${prefix}group_${group} ${line})
        endif()
    endwhile()
    if(NOT groups)
        message(FATAL_ERROR "${file} has no group of packages")
    endif()
    foreach(group IN LISTS groups)
        if(NOT ${prefix}group_${group})
            message(FATAL_ERROR "${file}: the group ${group} lists no package")
        endif()
        set(${prefix}group_${group} ${${prefix}group_${group}} PARENT_SCOPE)
    endforeach()
    set(${prefix}groups ${groups} PARENT_SCOPE)
endfunction()

# The packages of the group `name` of cmake/packages.txt, in its order, or
# with `name` targets, the records' packages.
function(hello_package_group out name)
    if(name STREQUAL "targets")
        hello_record_packages(packages)
    else()
        hello_package_list_read(list_)
        if(NOT name IN_LIST list_groups)
            list(JOIN list_groups ", " groups)
            message(FATAL_ERROR "${HELLO_PACKAGE_LIST} has no group ${name}; its groups: ${groups}")
        endif()
        set(packages ${list_group_${name}})
    endif()
    set(${out} ${packages} PARENT_SCOPE)
endfunction()

# What a release needs, built and tested, in name order, each once: the
# records' packages and those of every group of cmake/packages.txt but ci,
# which only CI's own checks need. With ALL, those of ci too.
function(hello_needed_packages out)
    cmake_parse_arguments(arg "ALL" "" "" ${ARGN})
    hello_record_packages(packages)
    hello_package_list_read(list_)
    foreach(group IN LISTS list_groups)
        if(arg_ALL OR NOT group STREQUAL "ci")
            list(APPEND packages ${list_group_${group}})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES packages)
    list(SORT packages)
    set(${out} ${packages} PARENT_SCOPE)
endfunction()

# The foreign architectures that `packages` name (package:arch), in name
# order, less the build machine's own.
function(hello_package_architectures out packages)
    set(architectures "")
    foreach(package IN LISTS packages)
        if(package MATCHES ":(.+)$" AND NOT CMAKE_MATCH_1 IN_LIST architectures)
            list(APPEND architectures ${CMAKE_MATCH_1})
        endif()
    endforeach()
    list(SORT architectures)
    set(${out} ${architectures} PARENT_SCOPE)
endfunction()

# The project's name, version, description and home page, as the JSON
# object {name, version, description, homepage}: the arguments of
# CMakeLists.txt's project() call, read by CMake's own parser of arguments,
# so that they are written once, there.
function(hello_project_json out)
    set(file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../CMakeLists.txt)
    file(READ ${file} text)
    if(NOT text MATCHES "\nproject\\(([^)]*)\\)")
        message(FATAL_ERROR "${file} has no project() call on a line of its own")
    endif()
    cmake_language(EVAL CODE "set(arguments ${CMAKE_MATCH_1})")
    cmake_parse_arguments(project "" "VERSION;DESCRIPTION;HOMEPAGE_URL" "LANGUAGES" ${arguments})
    list(GET project_UNPARSED_ARGUMENTS 0 project_NAME)
    set(project "{}")
    set(keys name version description homepage)
    set(arguments NAME VERSION DESCRIPTION HOMEPAGE_URL)
    foreach(key argument IN ZIP_LISTS keys arguments)
        if("${project_${argument}}" STREQUAL "")
            message(FATAL_ERROR "${file}'s project() gives no ${argument}")
        endif()
        hello_json(value "${project_${argument}}")
        string(JSON project SET "${project}" ${key} "${value}")
    endforeach()
    set(${out} "${project}" PARENT_SCOPE)
endfunction()

# What doc/generate.py reads, as one JSON document: the project, the
# targets with their records, and the groups of cmake/packages.txt.
function(hello_facts_json out)
    hello_project_json(project)
    set(json "{}")
    string(JSON json SET "${json}" project "${project}")
    hello_record_names(names)
    set(targets "[]")
    set(at 0)
    foreach(name IN LISTS names)
        hello_record_read(${name} record_)
        hello_record_json(record record_)
        set(target "{}")
        hello_json(value ${name})
        string(JSON target SET "${target}" name "${value}")
        hello_json(value "${record_system}")
        string(JSON target SET "${target}" system "${value}")
        string(JSON target SET "${target}" record "${record}")
        string(JSON targets SET "${targets}" ${at} "${target}")
        math(EXPR at "${at} + 1")
    endforeach()
    string(JSON json SET "${json}" targets "${targets}")
    hello_package_list_read(list_)
    set(groups "[]")
    set(at 0)
    foreach(group IN LISTS list_groups)
        set(entry "{}")
        hello_json(value ${group})
        string(JSON entry SET "${entry}" name "${value}")
        hello_json_array(packages ${list_group_${group}})
        string(JSON entry SET "${entry}" packages "${packages}")
        string(JSON groups SET "${groups}" ${at} "${entry}")
        math(EXPR at "${at} + 1")
    endforeach()
    string(JSON json SET "${json}" groups "${groups}")
    set(${out} "${json}" PARENT_SCOPE)
endfunction()

# The command that installs `packages` on Debian, as root.
function(hello_install_line out packages)
    hello_package_architectures(architectures "${packages}")
    set(line "")
    foreach(architecture IN LISTS architectures)
        string(APPEND line "dpkg --add-architecture ${architecture} && ")
    endforeach()
    if(architectures)
        string(APPEND line "apt-get update && ")
    endif()
    list(JOIN packages " " packages)
    set(${out} "${line}apt-get install --no-install-recommends ${packages}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(PRINT STREQUAL "names")
        hello_record_names(lines)
    elseif(PRINT STREQUAL "downloads")
        hello_record_names(names)
        set(lines "")
        foreach(name IN LISTS names)
            hello_record_read(${name} record_)
            list(APPEND lines ${name}.${record_archive})
        endforeach()
    elseif(PRINT STREQUAL "groups")
        hello_package_list_read(list_)
        set(lines ${list_groups})
    elseif(PRINT MATCHES "^group:(.+)$")
        hello_package_group(lines ${CMAKE_MATCH_1})
    elseif(PRINT STREQUAL "packages")
        hello_needed_packages(lines)
    elseif(PRINT STREQUAL "architectures")
        hello_needed_packages(packages ALL)
        hello_package_architectures(lines "${packages}")
    elseif(PRINT STREQUAL "json")
        hello_facts_json(lines)
    else()
        message(FATAL_ERROR "usage: cmake -DPRINT=names|downloads|groups|group:NAME|packages|architectures|json "
                            "-P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    list(JOIN lines "\n" lines)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${lines}")
endif()
