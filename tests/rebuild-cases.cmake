# The rebuild check's own tests, fast, with no network and no root: each
# CASE runs RECIPE (cmake/rebuild) on a small release of its own making,
# hello 0.0.1 with one archive, with STAND_IN (tests/stand-in/rebuild-root)
# in place of debootstrap, chroot, mount, umount and wget, and checks its
# exit status, its words and which of those tools it called:
#   source     the source archive is not the one the sums list: status 5,
#              naming it, before any of those tools is called
#   buildinfo  so with the build information
#   gone       a listed version is gone from the archive: a fresh root stops
#              with status 4, naming the package and its version, before
#              anything is installed
#   other      a reused root holds another version: status 4, naming the
#              package, both versions, and nothing built
#   other_on   ... and with --other-versions it builds; the archive differs
#              in its notes alone: status 1, "but its program ... is the
#              same"
#   same       every file the same: status 0
#   program    the rebuilt archive holds another program: status 1, "and so
#              does its program"
#   new        the rebuild makes a file the release does not list: status 1
# A case past the sums needs root's user id, which a user who is not root
# gets in a user namespace of its own through UNSHARE; where the kernel
# refuses one, that case is skipped, saying why (under CI=true it fails).
#   cmake -DRECIPE=cmake/rebuild -DSTAND_IN=file -DCASE=name -DWORK=dir [-DUNSHARE=unshare]
#         -P rebuild-cases.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/user-namespace.cmake)

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "cmake/rebuild, ${CASE}: ${text}")
endfunction()

set(release hello-0.0.1)
set(archive ${release}-linux-x.tar.gz)
set(folder ${WORK}/release)
set(rebuilt ${WORK}/rebuilt)
set(root ${WORK}/root)
set(log ${WORK}/tools.log)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${folder} ${rebuilt} ${WORK}/bin)
foreach(tool debootstrap chroot mount umount wget)
    file(CREATE_LINK ${STAND_IN} ${WORK}/bin/${tool} SYMBOLIC)
endforeach()

# The archive `file` of `folder` in `dir`, owned by root: unpacked by the
# rebuild as root of a user namespace, which has no other user to give
# files to.
function(tar_gz file dir folder)
    execute_process(COMMAND tar --owner=0 --group=0 --numeric-owner -czf ${file} ${folder}
                    WORKING_DIRECTORY ${dir} RESULT_VARIABLE status ERROR_VARIABLE errors
                    TIMEOUT 60)
    if(NOT status EQUAL 0)
        fail("tar could not make ${file} (${status}): ${errors}")
    endif()
endfunction()

# A download into `into`: a folder with bin/hello and share/doc/hello/NOTES.
function(make_archive into program notes)
    set(stage ${WORK}/stage)
    file(REMOVE_RECURSE ${stage})
    set(top ${stage}/${release}-linux-x)
    file(WRITE ${top}/bin/hello "${program}")
    file(WRITE ${top}/share/doc/hello/NOTES "${notes}")
    tar_gz(${into}/${archive} ${stage} ${release}-linux-x)
endfunction()

# The sums of `files` in `dir`, as the release writes them.
function(write_sums dir)
    set(text "")
    foreach(file IN LISTS ARGN)
        file(SHA256 ${dir}/${file} sum)
        string(APPEND text "${sum}  ${file}\n")
    endforeach()
    file(WRITE ${dir}/${release}-sha256sums.txt "${text}")
endfunction()

# The release: its build information, its source, one archive and the sums.
file(WRITE ${folder}/${release}.buildinfo "\
Format: 1.0
Source: hello
Version: 0.0.1-1
Build-Architecture: amd64
Installed-Build-Depends:
 base-files (= 12.4+deb12u5),
 cmake (= 3.25.1-1),
 musl-dev:arm64 (= 1.2.3-1)
Environment:
 SOURCE_DATE_EPOCH=\"1700000000\"
")
file(WRITE ${WORK}/stage/${release}/README "the source of hello 0.0.1\n")
tar_gz(${folder}/${release}.tar.gz ${WORK}/stage ${release})
make_archive(${folder} "the program\n" "the notes\n")
set(files ${release}.buildinfo ${release}.tar.gz ${archive})
write_sums(${folder} ${files})

# What the rebuild makes, unless the case says otherwise: the same files.
foreach(file IN LISTS files)
    file(COPY_FILE ${folder}/${file} ${rebuilt}/${file})
endforeach()
set(rebuilt_files ${files})

# What the stand-in's archive has, and the reused root holds.
file(WRITE ${WORK}/madison "\
base-files | 12.4+deb12u5 | http://deb.debian.org/debian bookworm/main amd64 Packages
     cmake |   3.25.1-1 | http://deb.debian.org/debian bookworm/main amd64 Packages
musl-dev:arm64 |    1.2.3-1 | http://deb.debian.org/debian bookworm/main arm64 Packages
")
file(WRITE ${WORK}/installed "base-files:amd64 12.4+deb12u5\ncmake:amd64 3.25.1-1\nmusl-dev:arm64 1.2.3-1\n")

# Each case: how it changes the release, the rebuild, the archive or the
# root; the options; the status; the patterns its output must match, one
# each; which tool calls the log must not hold.
set(options --root ${root} --reuse-root)
set(needs_root TRUE)
set(said "")
set(not_called "")
if(CASE STREQUAL "source" OR CASE STREQUAL "buildinfo")
    set(file ${release}.tar.gz)
    if(CASE STREQUAL "buildinfo")
        set(file ${release}.buildinfo)
    endif()
    file(APPEND ${folder}/${file} "changed")
    set(options --root ${root})
    set(needs_root FALSE)
    set(status 5)
    string(REPLACE "." "\\." pattern "${file}")
    set(said "${pattern} is not the one [^\n]*${release}-sha256sums\\.txt lists")
    set(not_called "^.")
elseif(CASE STREQUAL "gone")
    file(READ ${WORK}/madison madison)
    string(REPLACE "1.2.3-1 |" "1.2.3-2 |" madison "${madison}")
    file(WRITE ${WORK}/madison "${madison}")
    set(options --root ${root})
    set(status 4)
    string(CONCAT said "not in the archive at the version the build information lists:\n"
                      "  musl-dev:arm64 1\\.2\\.3-1\n")
    set(not_called "apt-get install|DEBIAN_FRONTEND|setpriv")
elseif(CASE STREQUAL "other" OR CASE STREQUAL "other_on")
    file(WRITE ${WORK}/installed "base-files:amd64 12.4+deb12u5\ncmake:amd64 3.25.1-1\nmusl-dev:arm64 1.2.3-1+point1\n")
    set(said "\n  musl-dev:arm64 1\\.2\\.3-1 \\(the root has 1\\.2\\.3-1\\+point1\\)\n")
    if(CASE STREQUAL "other")
        set(status 4)
        set(not_called "setpriv")
    else()
        list(APPEND options --other-versions)
        make_archive(${rebuilt} "the program\n" "the notes of musl 1.2.3-1+point1\n")
        set(status 1)
        string(CONCAT same_program "\ndiffers: ${release}-linux-x\\.tar\\.gz, but its program "
                                   "${release}-linux-x/bin/hello is the same\n")
        list(APPEND said "${same_program}")
    endif()
elseif(CASE STREQUAL "same")
    set(status 0)
    set(said "\nsame: +${release}-linux-x\\.tar\\.gz\n" "\n3 of 3 files the same\n")
elseif(CASE STREQUAL "program")
    make_archive(${rebuilt} "another program\n" "the notes\n")
    set(status 1)
    string(CONCAT said "\ndiffers: ${release}-linux-x\\.tar\\.gz, and so does its program "
                      "${release}-linux-x/bin/hello\n")
elseif(CASE STREQUAL "new")
    file(WRITE ${rebuilt}/${release}-extra.txt "made by the rebuild alone\n")
    list(APPEND rebuilt_files ${release}-extra.txt)
    set(status 1)
    set(said "\nnew: +${release}-extra\\.txt, which the release does not list\n"
             "\n3 of 4 files the same\n")
else()
    message(FATAL_ERROR "CASE must be source, buildinfo, gone, other, other_on, same, program or "
                        "new, not '${CASE}'")
endif()
write_sums(${rebuilt} ${rebuilt_files})
if(options MATCHES "--reuse-root")
    file(MAKE_DIRECTORY ${root}/home/builder ${root}/tmp)
    file(TOUCH ${root}/.hello-rebuild-root)
endif()

# Root's user id: its own, or a user namespace's.
set(prefix "")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(needs_root AND NOT uid STREQUAL "0")
    if(NOT UNSHARE)
        fail("a user who is not root needs unshare (util-linux) for this case")
    endif()
    hello_need_user_namespace(${UNSHARE} "cmake/rebuild cannot run as root")
    set(prefix ${UNSHARE} --user --map-root-user)
endif()

set(ENV{PATH} "${WORK}/bin:$ENV{PATH}")
set(ENV{HELLO_STAND_IN_LOG} ${log})
set(ENV{HELLO_STAND_IN_MADISON} ${WORK}/madison)
set(ENV{HELLO_STAND_IN_INSTALLED} ${WORK}/installed)
set(ENV{HELLO_STAND_IN_REBUILT} ${rebuilt})
file(WRITE ${log} "")
execute_process(COMMAND ${prefix} ${RECIPE} ${options} ${folder} INPUT_FILE /dev/null
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE got TIMEOUT 120)
file(READ ${log} calls)
set(problems "")
if(NOT got STREQUAL status)
    string(APPEND problems "\n  it exited ${got}, not ${status}")
endif()
foreach(pattern IN LISTS said)
    if(NOT "\n${output}" MATCHES "${pattern}")
        string(APPEND problems "\n  it did not say '${pattern}'")
    endif()
endforeach()
if(not_called AND calls MATCHES "${not_called}")
    string(APPEND problems "\n  it called what it must not have: ${calls}")
endif()
if(EXISTS ${root})
    string(APPEND problems "\n  it left its root ${root}")
endif()
if(problems)
    fail("${problems}\nit said:\n${output}\nthe tools it called:\n${calls}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "cmake/rebuild, ${CASE}: exit ${got}, as it should, and said so")
