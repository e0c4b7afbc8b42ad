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
# record also declares the packages its program goes into (packages.cmake):
#   hello_deb       the Debian architectures its .deb packages are for, one
#                   package each, as `dpkg --print-architecture` names them
#   hello_rpm       the rpm architectures its .rpm packages are for, as a
#                   JSON object: each architecture with the list of what
#                   `uname -m` says on its machines
#
# Run on its own, it prints for .ci/run, one a line, the targets' names, or
# the packages their records name, or the foreign architectures of those:
#   cmake -DPRINT=names|packages|architectures -P cmake/record.cmake
cmake_minimum_required(VERSION 3.25)
set(HELLO_RECORDS ${CMAKE_CURRENT_LIST_DIR}/targets)
set(hello_record_required archive max_size arch triple packages for machines built_for)
set(hello_record_facts ${hello_record_required} musl cpu_flags qemu qemu_cpu also_cpus windows
                       subsystem pe_format winearch musl_source_version musl_source_sha256 deb
                       rpm emulated)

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
    hello_record_names(names)
    set(packages "")
    foreach(name IN LISTS names)
        hello_record_read(${name} record_)
        list(APPEND packages ${record_packages})
    endforeach()
    list(REMOVE_DUPLICATES packages)
    list(SORT packages)
    if(PRINT STREQUAL "names")
        set(lines ${names})
    elseif(PRINT STREQUAL "packages")
        set(lines ${packages})
    elseif(PRINT STREQUAL "architectures")
        hello_package_architectures(lines "${packages}")
    else()
        message(FATAL_ERROR "usage: cmake -DPRINT=names|packages|architectures -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    list(JOIN lines "\n" lines)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${lines}")
endif()
