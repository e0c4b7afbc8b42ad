# Checks a release by rebuilding it with RECIPE (cmake/rebuild) in a bare
# Debian root made in ROOT, twice:
#   - as the release lists its packages: every file the release's sums list
#     comes out the same (the build information but for Build-Tainted-By,
#     which describes the machine, as cmake/rebuild says);
#   - in the same root, with musl-dev:arm64 made to read as another version
#     in the root's package database, and nothing else changed: exactly the
#     aarch64 archive, its program's two packages and the container image
#     (their notices and bills name that version), the release's bill and
#     its build information differ, the aarch64 program is still the same, and every
#     other file is the same.
# Each run leaves nothing mounted, and the root goes at the end. Without
# root, or where the package archive cannot be reached, the check is
# skipped, saying why; under CI=true it fails instead.
#   cmake -DRECIPE=cmake/rebuild -DFROM=release-folder -DROOT=dir -DPROJECT=name
#         -DVERSION=x.y.z -P rebuild.cmake
cmake_minimum_required(VERSION 3.25)

# The longest each rebuild may take: a root, its installs, the release
# built and tested.
set(limit 1800)

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

function(skip reason)
    if("$ENV{CI}" STREQUAL "true")
        fail("the rebuild check cannot run, and CI requires it: ${reason}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${reason}")
endfunction()

# `text` as a regular expression that matches it alone.
function(literal out text)
    string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# What is mounted at ROOT or under it.
function(mounted out)
    file(STRINGS /proc/self/mountinfo lines)
    set(found "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[^ ]+ [^ ]+ [^ ]+ [^ ]+ ([^ ]+) .*$" "\\1" point "${line}")
        cmake_path(IS_PREFIX ROOT "${point}" NORMALIZE inside)
        if(inside)
            list(APPEND found "${point}")
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Unmounts what a run left under ROOT, so that nothing outlives the check,
# then removes the root.
function(remove_root)
    mounted(left)
    list(REVERSE left)
    foreach(point IN LISTS left)
        execute_process(COMMAND umount --recursive --lazy ${point} TIMEOUT 60)
    endforeach()
    mounted(left)
    if(left)
        fail("still mounted under ${ROOT}, which is left: ${left}")
    endif()
    execute_process(COMMAND rm -rf --one-file-system ${ROOT} TIMEOUT 600)
endfunction()

# One run of the recipe, killed with all it started after `limit`: its
# output in `out`, its exit status in <out>_status.
function(rebuild out)
    execute_process(COMMAND timeout --kill-after=60 ${limit} ${RECIPE} ${ARGN} ${FROM}
                    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    mounted(left)
    if(left)
        remove_root()
        fail("cmake/rebuild left mounted: ${left}\nit said:\n${output}")
    endif()
    set(${out} "${output}" PARENT_SCOPE)
    set(${out}_status "${status}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
    skip("the rebuild check makes a root with debootstrap, and mounts and chroots into it, "
         "which only root may: run it as root")
    return()
endif()
set(release ${PROJECT}-${VERSION})
file(STRINGS ${FROM}/${release}-sha256sums.txt sums)
set(files "")
foreach(line IN LISTS sums)
    string(REGEX REPLACE "^[0-9a-f]+  " "" file "${line}")
    list(APPEND files ${file})
endforeach()
foreach(file ${release}.tar.gz ${release}.buildinfo ${release}.cdx.json ${release}-linux-aarch64.tar.gz)
    if(NOT file IN_LIST files)
        fail("${FROM}/${release}-sha256sums.txt does not list ${file}: make the release from a "
             "git checkout first")
    endif()
endforeach()
if(EXISTS ${ROOT})
    remove_root() # an earlier run's
endif()

# As the release lists its packages: every file the same.
rebuild(first --keep-root --root ${ROOT})
if(first_status EQUAL 3)
    remove_root()
    string(REGEX MATCH "the package archive [^\n]*" reason "${first}")
    skip("${reason}")
    return()
endif()
if(first_status EQUAL 4)
    remove_root()
    fail("the release lists package versions that the archive no longer has, so it cannot be "
         "rebuilt with the same packages: make it again where the packages are up to date "
         "(apt-get upgrade)\nit said:\n${first}")
endif()
set(problems "")
foreach(file IN LISTS files)
    literal(name "${file}")
    if(NOT first MATCHES "\nsame: +${name}( \\(|\n)")
        string(APPEND problems "\n  ${file} is not the same")
    endif()
endforeach()
if(NOT first_status EQUAL 0 OR problems)
    remove_root()
    fail("the release, rebuilt with the packages its build information lists, is not the same "
         "(cmake/rebuild exited ${first_status}):${problems}\nit said:\n${first}")
endif()

# musl-dev:arm64 as another version, the root's files as they were.
set(status_file ${ROOT}/var/lib/dpkg/status)
file(READ ${status_file} database)
string(REGEX MATCH "(^|\n)Package: musl-dev\n([^\n]+\n)*Architecture: arm64\n([^\n]+\n)*" stanza
       "${database}")
if(NOT stanza MATCHES "\nVersion: ([^\n]+)\n")
    remove_root()
    fail("${status_file} has no musl-dev for arm64 with a version")
endif()
set(was ${CMAKE_MATCH_1})
set(other ${was}+point1)
string(REPLACE "\nVersion: ${was}\n" "\nVersion: ${other}\n" changed "${stanza}")
string(REPLACE "${stanza}" "${changed}" database "${database}")
file(WRITE ${status_file} "${database}")

rebuild(second --reuse-root --root ${ROOT} --other-versions)
remove_root()
# Those that differ, in the recipe's words; every other one is the same.
# The aarch64 program's packages carry its notices and bill, as its archive
# does, and so does its layer of the container image.
set(differ ${release}-linux-aarch64.tar.gz ${PROJECT}-static_${VERSION}-1_arm64.deb
           ${PROJECT}-static-${VERSION}-1.aarch64.rpm ${release}-oci.tar ${release}.cdx.json
           ${release}.buildinfo)
set(problems "")
literal(was_pattern "${was}")
literal(other_pattern "${other}")
if(NOT second MATCHES "musl-dev:arm64 ${was_pattern} \\(the root has ${other_pattern}\\)")
    string(APPEND problems "\n  it does not name musl-dev:arm64 at ${other}, not ${was}")
endif()
foreach(file IN LISTS files)
    literal(name "${file}")
    if(file IN_LIST differ)
        if(NOT second MATCHES "\ndiffers: ${name}[,\n]")
            string(APPEND problems "\n  ${file} is not said to differ")
        endif()
    elseif(NOT second MATCHES "\nsame: +${name}( \\(|\n)")
        string(APPEND problems "\n  ${file} is not said to be the same")
    endif()
endforeach()
literal(aarch64 ${release}-linux-aarch64.tar.gz)
if(NOT second MATCHES "\ndiffers: ${aarch64}, but its program [^\n]*/bin/hello is the same\n")
    string(APPEND problems "\n  it does not say that the aarch64 program is the same")
endif()
if(NOT second_status EQUAL 1 OR problems)
    fail("with musl-dev:arm64 at ${other}, cmake/rebuild (exit ${second_status}) does not say "
         "what a reader expects:${problems}\nit said:\n${second}")
endif()
list(JOIN differ ", " differ)
message(STATUS "rebuilt: every file the same; with musl-dev:arm64 at ${other}, only ${differ} "
               "differ, and the aarch64 program is the same")
