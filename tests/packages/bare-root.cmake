# The .deb packages in a bare Debian 12 root, as root, through chroot.
#   MODE=setup: makes the root in CACHE with debootstrap (minbase, and
#     man-db for `man`) from MIRROR, once, and writes STATUS for the tests
#     below; a root made before needs no network. Where the archive cannot
#     be reached to make it, it says so and skips, and so do they; under
#     CI=true it fails instead.
#   MODE=install: in WORK, a copy of the root, installs PACKAGE (for ARCH,
#     as a foreign architecture where it is not HOST_ARCH) with
#     `apt-get install ./file.deb`, for HOST_ARCH by README's own apt line,
#     read from README.md, run as it is written, in the folder that holds
#     the package: `hello hi` prints its two lines, `man hello` finds the
#     page, dpkg's database keeps its Built-Using, `dpkg -L` lists the
#     package's files, dpkg --verify finds nothing, and `apt-get purge`
#     leaves no file behind.
#   MODE=beside: in WORK, with a stand-in for the distributions' own hello
#     installed from an archive of its own in the root, the only one apt
#     knows there: a package named hello, of a higher version than ours,
#     that installs /usr/bin/hello and its manual page too, which this
#     script makes with DPKG_DEB and GZIP. Installing PACKAGE asks before it
#     removes hello, so an install that is not answered changes nothing;
#     dpkg -i refuses; neither fails on the files both have; answered yes,
#     it replaces hello; apt-get upgrade then keeps it; and installing hello
#     again replaces it.
#   cmake -DMODE=setup -DCACHE=dir -DSTATUS=file -DMIRROR=url -DDEBOOTSTRAP=debootstrap
#         -DCHROOT=chroot -P bare-root.cmake
#   cmake -DMODE=install|beside -DSTATUS=file -DPACKAGE=file.deb -DARCH=arch -DHOST_ARCH=arch
#         -DCHROOT=chroot -DWORK=dir [-DREADME=README.md] [-DDPKG_DEB=dpkg-deb -DGZIP=gzip]
#         -P bare-root.cmake
cmake_minimum_required(VERSION 3.25)
set(suite bookworm)

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

# `command...` in the root `root`, with a plain environment and no input:
# its output and errors in `out`, its status in `status_var`.
function(in_root root out status_var)
    execute_process(COMMAND env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8
                            DEBIAN_FRONTEND=noninteractive HOME=/root
                            ${CHROOT} ${root} ${ARGN}
                    INPUT_FILE /dev/null OUTPUT_VARIABLE text ERROR_VARIABLE errors
                    RESULT_VARIABLE status TIMEOUT 120)
    set(${out} "${text}${errors}" PARENT_SCOPE)
    set(${status_var} "${status}" PARENT_SCOPE)
endfunction()

# ... and failing the test unless it succeeds.
function(must root out)
    in_root(${root} text status ${ARGN})
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        fail("in the bare root, ${command} failed (${status}):\n${text}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Where the archive cannot be reached: skipped, with the reason; under
# CI=true a failure.
function(unreachable reason)
    if("$ENV{CI}" STREQUAL "true")
        fail("the bare root needs Debian's archive, and under CI=true the tests must run: ${reason}")
    endif()
    file(WRITE ${STATUS} "skipped: ${reason}")
    message("skipped: ${reason}")
endfunction()

if(MODE STREQUAL "setup")
    set(root ${CACHE}/${suite})
    file(REMOVE ${STATUS})
    file(MAKE_DIRECTORY ${CACHE})
    if(NOT EXISTS ${root}/ready)
        execute_process(COMMAND /usr/lib/apt/apt-helper download-file
                                ${MIRROR}/dists/${suite}/Release ${CACHE}/Release
                        OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status
                        TIMEOUT 120)
        file(REMOVE ${CACHE}/Release)
        if(NOT status EQUAL 0)
            unreachable("Debian's archive ${MIRROR} cannot be reached: ${text}${errors}")
            return()
        endif()
        file(REMOVE_RECURSE ${root} ${root}.new)
        execute_process(COMMAND ${DEBOOTSTRAP} --variant=minbase --include=man-db ${suite}
                                ${root}.new ${MIRROR}
                        OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 480)
        if(NOT status EQUAL 0)
            fail("debootstrap --variant=minbase ${suite} ${root}.new ${MIRROR} failed (${status}):\n"
                 "${text}${errors}")
        endif()
        # Package lists without translations, and no downloaded package kept.
        file(WRITE ${root}.new/etc/apt/apt.conf.d/99hello-tests "Acquire::Languages \"none\";\n")
        must(${root}.new ignored apt-get clean)
        file(WRITE ${root}.new/ready "made by debootstrap --variant=minbase ${suite} from ${MIRROR}\n")
        file(RENAME ${root}.new ${root})
    endif()
    file(WRITE ${STATUS} "ready: ${root}")
    message(STATUS "the bare root ${root} is ready")
    return()
endif()

if(NOT EXISTS ${STATUS})
    fail("no ${STATUS}: the setup test deb.bare_root writes it")
endif()
file(READ ${STATUS} state)
if(state MATCHES "^skipped: ")
    message("${state}")
    return()
elseif(NOT state MATCHES "^ready: (.+)$")
    fail("${STATUS} says '${state}'")
endif()
set(cached ${CMAKE_MATCH_1})
if(NOT EXISTS "${PACKAGE}")
    fail("no ${PACKAGE}: the release makes it")
endif()
cmake_path(GET PACKAGE FILENAME file)

# A copy of the cached root, with the package in its /tmp.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND cp -a ${cached} ${WORK} RESULT_VARIABLE status ERROR_VARIABLE errors
                TIMEOUT 120)
if(NOT status EQUAL 0)
    fail("cp -a ${cached} ${WORK} failed: ${errors}")
endif()

# What the root holds, less what apt and dpkg keep of their own work: their
# logs, caches, lists and state.
function(entries out)
    file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE ${WORK} ${WORK}/*)
    # Brackets, as in /usr/bin/[, would join a list's entries.
    string(REPLACE "[" "%5B" found "${found}")
    string(REPLACE "]" "%5D" found "${found}")
    list(FILTER found EXCLUDE REGEX "^(var/log|var/cache|var/lib/apt)/")
    list(FILTER found EXCLUDE REGEX "^var/lib/dpkg/[^/]+-old$|^tmp/")
    list(SORT found)
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The package, as dpkg knows it: "install ok installed 1.2.3-1", or nothing.
function(state root name out)
    in_root(${root} text status dpkg-query --show "--showformat=\${Status} \${Version}" ${name})
    if(NOT status EQUAL 0)
        set(text "")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Which package owns /usr/bin/hello.
function(owner root out)
    in_root(${root} text status dpkg-query --search /usr/bin/hello)
    string(REGEX REPLACE ": /usr/bin/hello\n$" "" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "install")
    if(NOT ARCH STREQUAL HOST_ARCH)
        must(${WORK} ignored dpkg --add-architecture ${ARCH})
    endif()
    set(install "apt-get install --yes ./${file}")
    if(ARCH STREQUAL HOST_ARCH)
        # README's line, alone in its block, as a user pastes it; the bare
        # root has no sudo, and root needs none: a stand-in runs what
        # follows it.
        file(READ ${README} readme)
        string(REGEX MATCHALL "\n```sh\n(sudo apt-get install \\./[^\n]*)\n```" lines "${readme}")
        list(LENGTH lines count)
        if(NOT count EQUAL 1)
            fail("${README} has ${count} blocks of one line 'sudo apt-get install ./...', not one")
        endif()
        string(REGEX MATCH "\n```sh\n([^\n]*)\n```" ignored "${lines}")
        set(install "${CMAKE_MATCH_1}")
        if(NOT EXISTS ${WORK}/usr/bin/sudo)
            file(WRITE ${WORK}/usr/bin/sudo "#!/bin/sh\n# a stand-in: the tests run as root\nexec \"$@\"\n")
            file(CHMOD ${WORK}/usr/bin/sudo PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                 GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
    endif()
    entries(before)
    file(COPY_FILE ${PACKAGE} ${WORK}/tmp/${file})
    must(${WORK} out sh -c "cd /tmp && ${install}")
    in_root(${WORK} installed status dpkg-query --show "--showformat=\${Architecture}" hello-static)
    if(NOT installed STREQUAL ARCH)
        fail("`${install}` installed hello-static for '${installed}', not ${ARCH}:\n${out}")
    endif()
    # What a scan of the installed system reads of what the program holds:
    # dpkg's record of its Built-Using, the package's own, musl's among them.
    must(${WORK} using dpkg-query --show "--showformat=\${Built-Using}" hello-static)
    must(${WORK} field dpkg-deb --field /tmp/${file} Built-Using)
    string(STRIP "${field}" field)
    if(NOT using MATCHES "(^|, )musl \\(= [^)]+\\)" OR NOT using STREQUAL field)
        fail("installed, hello-static's Built-Using is '${using}', not the package's '${field}', "
             "with musl")
    endif()

    in_root(${WORK} out status sh -c "hello hi </dev/null")
    if(NOT status EQUAL 0 OR NOT out STREQUAL "Hello world\nhi")
        fail("in the bare root, `hello hi` gave status ${status} and '${out}', not 0 and "
             "'Hello world\\nhi'")
    endif()
    must(${WORK} page man -w hello)
    if(NOT page STREQUAL "/usr/share/man/man1/hello.1.gz\n")
        fail("man -w hello finds '${page}', not /usr/share/man/man1/hello.1.gz")
    endif()
    must(${WORK} page env MANWIDTH=80 man -P cat hello)
    if(NOT page MATCHES "greets, echoes its first argument and waits for Enter")
        fail("man hello shows:\n${page}")
    endif()

    must(${WORK} listed dpkg --listfiles hello-static)
    set(doc /usr/share/doc/hello-static)
    set(expected /. /usr /usr/bin /usr/bin/hello /usr/share /usr/share/doc ${doc} ${doc}/README.md
        ${doc}/changelog.Debian.gz ${doc}/changelog.gz ${doc}/copyright ${doc}/hello.cdx.json
        /usr/share/lintian
        /usr/share/lintian/overrides /usr/share/lintian/overrides/hello-static /usr/share/man
        /usr/share/man/man1 /usr/share/man/man1/hello.1.gz)
    string(REGEX MATCHALL "[^\n]+" listed "${listed}")
    list(SORT listed)
    if(NOT listed STREQUAL expected)
        fail("dpkg --listfiles hello-static gives [${listed}], not [${expected}]")
    endif()
    must(${WORK} verified dpkg --verify hello-static)
    if(NOT verified STREQUAL "")
        fail("dpkg --verify hello-static finds:\n${verified}")
    endif()

    must(${WORK} ignored apt-get purge --yes hello-static)
    state(${WORK} hello-static left)
    if(NOT left STREQUAL "")
        fail("after apt-get purge, dpkg still knows hello-static: ${left}")
    endif()
    entries(after)
    if(NOT after STREQUAL before)
        set(added ${after})
        list(REMOVE_ITEM added ${before})
        set(removed ${before})
        list(REMOVE_ITEM removed ${after})
        fail("apt-get purge left [${added}] behind, and [${removed}] gone")
    endif()
    file(REMOVE_RECURSE ${WORK})
    message(STATUS "${file}: installed in a bare Debian root, run, and purged without a trace")
elseif(MODE STREQUAL "beside")
    # The stand-in: a package of the same name as the distributions' hello
    # and of a higher version than ours, with the files of ours that theirs
    # installs too; none of their code.
    set(version 2.10-3)
    set(stand_in ${WORK}.stand-in)
    file(REMOVE_RECURSE ${stand_in})
    file(MAKE_DIRECTORY ${stand_in}/DEBIAN ${stand_in}/usr/bin ${stand_in}/usr/share/man/man1)
    file(WRITE ${stand_in}/usr/bin/hello "#!/bin/sh\necho 'the stand-in hello'\n")
    file(CHMOD ${stand_in}/usr/bin/hello PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(WRITE ${stand_in}/hello.1 ".TH HELLO 1\n.SH NAME\nhello \\- the stand-in hello\n")
    execute_process(COMMAND ${GZIP} -9n -c ${stand_in}/hello.1
                    OUTPUT_FILE ${stand_in}/usr/share/man/man1/hello.1.gz RESULT_VARIABLE status
                    TIMEOUT 60)
    if(NOT status EQUAL 0)
        fail("gzip of the stand-in's manual page failed (${status})")
    endif()
    file(REMOVE ${stand_in}/hello.1)
    file(WRITE ${stand_in}/DEBIAN/control "\
Package: hello
Version: ${version}
Architecture: ${ARCH}
Maintainer: hello's tests <tests@localhost>
Description: stand-in for the distributions' hello in hello-static's tests
 A package named hello, of a higher version than hello-static, that installs
 /usr/bin/hello and its manual page.
")
    set(archive ${WORK}/srv/stand-in)
    set(deb hello_${version}_${ARCH}.deb)
    file(MAKE_DIRECTORY ${archive})
    execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build ${stand_in} ${archive}/${deb}
                    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
    if(NOT status EQUAL 0)
        fail("dpkg-deb --build of the stand-in hello failed (${status}):\n${text}${errors}")
    endif()
    # Its archive, the only one apt knows in this root: its Packages index
    # is the package's control fields, and where its file is.
    file(READ ${stand_in}/DEBIAN/control fields)
    file(REMOVE_RECURSE ${stand_in})
    file(SIZE ${archive}/${deb} size)
    file(SHA256 ${archive}/${deb} sum)
    file(WRITE ${archive}/Packages "${fields}Filename: ./${deb}\nSize: ${size}\nSHA256: ${sum}\n")
    file(WRITE ${WORK}/etc/apt/sources.list "deb [trusted=yes] file:/srv/stand-in ./\n")
    file(GLOB other ${WORK}/etc/apt/sources.list.d/*)
    if(other)
        file(REMOVE ${other})
    endif()
    must(${WORK} ignored apt-get update)

    file(COPY_FILE ${PACKAGE} ${WORK}/tmp/${file})
    must(${WORK} ignored apt-get install --yes hello)
    state(${WORK} hello theirs)
    if(NOT theirs STREQUAL "install ok installed ${version}")
        fail("the stand-in hello ${version} did not install from its archive: '${theirs}'")
    endif()

    # Unanswered, apt names what it would remove, and changes nothing.
    in_root(${WORK} out status sh -c "cd /tmp && apt-get install ./${file}")
    if(status EQUAL 0 OR NOT out MATCHES "The following packages will be REMOVED:\n +hello\n")
        fail("apt-get install ./${file}, unanswered, with the stand-in hello installed, gave status "
             "${status}, not a question that names hello to remove:\n${out}")
    endif()
    state(${WORK} hello theirs)
    state(${WORK} hello-static ours)
    if(NOT theirs MATCHES "^install ok installed " OR ours MATCHES "^install ok installed ")
        fail("an unanswered install changed what is installed: hello '${theirs}', "
             "hello-static '${ours}'")
    endif()

    # dpkg alone swaps nothing.
    in_root(${WORK} out status dpkg --install /tmp/${file})
    if(status EQUAL 0 OR NOT out MATCHES "conflicting packages" OR out MATCHES "trying to overwrite")
        fail("dpkg --install ${file}, with the stand-in hello installed, gave status ${status}, not a "
             "refusal for the conflict:\n${out}")
    endif()
    state(${WORK} hello theirs)
    state(${WORK} hello-static ours)
    if(NOT theirs MATCHES "^install ok installed " OR ours MATCHES "^install ok installed ")
        fail("dpkg --install changed what is installed: hello '${theirs}', hello-static '${ours}'")
    endif()
    must(${WORK} ignored dpkg --purge hello-static)

    # Answered yes, it replaces hello, with no file in the way.
    must(${WORK} out sh -c "cd /tmp && apt-get install --yes ./${file}")
    state(${WORK} hello theirs)
    owner(${WORK} owner)
    if(theirs MATCHES "^install ok installed " OR NOT owner STREQUAL "hello-static")
        fail("apt-get install --yes ./${file} left hello '${theirs}', and /usr/bin/hello owned by "
             "'${owner}'")
    endif()

    # An upgrade with the stand-in's higher version at hand keeps ours.
    must(${WORK} ignored apt-get upgrade --yes)
    must(${WORK} ignored apt-get dist-upgrade --yes)
    state(${WORK} hello-static ours)
    owner(${WORK} owner)
    if(NOT ours MATCHES "^install ok installed " OR NOT owner STREQUAL "hello-static")
        fail("after apt-get upgrade and dist-upgrade, hello-static is '${ours}' and "
             "/usr/bin/hello is owned by '${owner}'")
    endif()

    # Asked for, the stand-in replaces ours in turn.
    must(${WORK} ignored apt-get install --yes hello)
    state(${WORK} hello theirs)
    owner(${WORK} owner)
    if(NOT theirs MATCHES "^install ok installed " OR NOT owner STREQUAL "hello")
        fail("apt-get install --yes hello left hello '${theirs}', and /usr/bin/hello owned by "
             "'${owner}'")
    endif()
    file(REMOVE_RECURSE ${WORK})
    message(STATUS "${file} and a stand-in hello ${version}: each asks before it replaces the "
                   "other, and an upgrade keeps ours")
else()
    message(FATAL_ERROR "MODE must be setup, install or beside, not '${MODE}'")
endif()
