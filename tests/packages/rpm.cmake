# Checks the .rpm PACKAGE for ARCH.
#   MODE=contents: without installing it, and leaves it unpacked in INTO:
#     named hello-static, release 1 of VERSION, for ARCH, built at the
#     release's time EPOCH on a fixed host, its changelog entry of the
#     release's day, with a packager and a group; in
#     conflict with Fedora's hello and standing in for nothing; needing
#     nothing but rpm's own features, as a static program should; exactly
#     its files, owned by root, with a release's modes and no time after
#     EPOCH, LICENSE and the notices marked as licences; PROGRAM, the
#     archive's program, as /usr/bin/hello byte for byte, the manual page
#     MAN compressed by gzip -9n, and its papers the bytes of those in
#     PAPERS, the archive's share/doc/hello. Its Summary is the project's
#     DESCRIPTION, its URL the project's HOMEPAGE; it provides bundled(musl)
#     and bundled(libgcc) at the upstream versions of the packages that the
#     link map MAP says the program holds, as Fedora's guidelines ask of a
#     package that bundles a library; it holds the download's bill BILL
#     byte for byte; and its README links no file it lacks.
#   MODE=root: installed into INTO, an empty rpm root that holds only the
#     folders a system has (a distribution's filesystem package owns them),
#     with --ignorearch where ARCH is not this machine's, through AS_ROOT
#     where not root: it installs PROGRAM as /usr/bin/hello, rpm -V finds
#     nothing wrong, and rpm -e leaves no file or folder behind. Where the
#     kernel refuses AS_ROOT its user namespace, it prints "skipped: " and
#     why, outside CI.
#   cmake -DMODE=contents|root -DPACKAGE=file.rpm -DARCH=arch -DVERSION=x.y.z -DEPOCH=seconds
#         "-DDESCRIPTION=text" -DHOMEPAGE=url -DPROGRAM=file -DMAN=file -DBILL=file -DMAP=file
#         -DPAPERS=dir -DINTO=dir [-DAS_ROOT=prefix] -DRPM=rpm -DRPM2CPIO=rpm2cpio -DCPIO=cpio
#         -DDPKG_QUERY=dpkg-query -DGZIP=gzip -P rpm.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../user-namespace.cmake)
foreach(file IN ITEMS ${PACKAGE} ${PROGRAM} ${PAPERS})
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "no ${file}: the release makes it")
    endif()
endforeach()
set(ENV{LC_ALL} C)
# rpm keeps a database in ~/.rpmdb for a user who is not root, even to read
# a package file: a folder of this test's own stands in for HOME.
set(ENV{HOME} ${INTO}.home)
file(MAKE_DIRECTORY $ENV{HOME})

include(${CMAKE_CURRENT_LIST_DIR}/check.cmake)

function(same file what)
    file(SHA256 ${PROGRAM} want)
    file(SHA256 ${file} got)
    if(NOT got STREQUAL want)
        fail("${what} is not the archive's program ${PROGRAM}")
    endif()
endfunction()

if(MODE STREQUAL "contents")
    string(REPLACE "." "\\." version "${VERSION}")
    run(tags ${RPM} -qp --queryformat
        "Name: %{NAME}\nVersion: %{VERSION}\nRelease: %{RELEASE}\nArch: %{ARCH}\nLicense: %{LICENSE}\nBuildTime: %{BUILDTIME}\nBuildHost: %{BUILDHOST}\nPackager: %{PACKAGER}\nGroup: %{GROUP}\nSummary: %{SUMMARY}\nURL: %{URL}\nChangelogTime: %{CHANGELOGTIME}\n"
        ${PACKAGE})
    # hello's licence, musl's and GCC's runtime's; on 32-bit ARM, musl's
    # memcpy is The Android Open Source Project's, under the BSD 2-clause
    # licence.
    set(licences MIT "GPL-3.0-or-later WITH GCC-exception-3.1")
    if(ARCH MATCHES "^armv")
        list(APPEND licences BSD-2-Clause)
    endif()
    # rpm dates a changelog entry at noon, UTC, of the day it names: the
    # release's day.
    math(EXPR noon "${EPOCH} - ${EPOCH} % 86400 + 43200")
    foreach(tag IN ITEMS "Name: hello-static" "Version: ${version}" "Release: 1" "Arch: ${ARCH}"
                         "BuildTime: ${EPOCH}" "ChangelogTime: ${noon}" "BuildHost: reproducible"
                         "Packager: [^<\n]+ <[^@>\n]+@[^>\n]+>" "Group: [A-Z][^\n]+")
        if(NOT "\n${tags}" MATCHES "\n${tag}\n")
            fail("its header lacks '${tag}':\n${tags}")
        endif()
    endforeach()
    if(NOT HOMEPAGE MATCHES "^https?://[^ ]+$")
        fail("the project's HOMEPAGE '${HOMEPAGE}' is no web address: give project() one")
    endif()
    foreach(tag IN ITEMS "Summary: ${DESCRIPTION}" "URL: ${HOMEPAGE}")
        # Found as it is: the description is words, not a pattern.
        string(FIND "\n${tags}" "\n${tag}\n" at)
        if(at LESS 0)
            fail("its header lacks '${tag}', from the project:\n${tags}")
        endif()
    endforeach()
    # Each licence once, joined by AND.
    string(REGEX MATCH "\nLicense: ([^\n]+)\n" ignored "\n${tags}")
    set(licence "${CMAKE_MATCH_1}")
    string(REPLACE " AND " ";" found "${licence}")
    list(SORT found)
    list(SORT licences)
    if(NOT found STREQUAL licences)
        fail("its licence is '${licence}', not each of [${licences}] joined by AND")
    endif()
    # What it asks of the system it is installed on: the package format's
    # own features of rpm, and nothing more (no loader, no library, no
    # shell); and a conflict with hello alone.
    run(requires ${RPM} -qp --requires ${PACKAGE})
    string(REGEX MATCHALL "[^\n]+" requires "${requires}")
    list(FILTER requires EXCLUDE REGEX "^rpmlib\\([A-Za-z]+\\) <= [0-9.-]+$")
    if(requires)
        fail("it requires [${requires}], which a static program does not need")
    endif()
    run(conflicts ${RPM} -qp --conflicts ${PACKAGE})
    run(obsoletes ${RPM} -qp --obsoletes ${PACKAGE})
    run(provides ${RPM} -qp --provides ${PACKAGE})
    if(NOT conflicts STREQUAL "hello\n" OR NOT obsoletes STREQUAL "")
        fail("it conflicts with [${conflicts}] and obsoletes [${obsoletes}], not hello and nothing")
    endif()
    # Itself, and what it bundles: Fedora's package of each library that
    # the link took, as Fedora names it (musl; GCC's runtime is libgcc), at
    # its upstream version (the package's version without epoch or
    # revision).
    linked_packages(linked)
    set(bundled "")
    foreach(entry IN LISTS linked)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 package)
        list(GET entry 1 package_version)
        string(REGEX REPLACE "^[0-9]+:" "" upstream "${package_version}")
        string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
        if(package MATCHES "^musl")
            list(APPEND bundled "bundled(musl) = ${upstream}")
        elseif(package MATCHES "^libgcc")
            list(APPEND bundled "bundled(libgcc) = ${upstream}")
        else()
            fail("the program links ${package}, which this check names no Fedora package for")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES bundled)
    string(REGEX MATCHALL "[^\n]+" provides "${provides}")
    list(FILTER provides EXCLUDE REGEX "^hello-static(\\([a-z0-9-]+\\))? = ${version}-1$")
    list(SORT provides)
    list(SORT bundled)
    if(NOT provides STREQUAL bundled)
        fail("besides itself it provides [${provides}], not what it bundles: [${bundled}]")
    endif()

    # Its files, owned by root, each with its mode, none dated after the
    # release, and flagged: l for a licence, d for a document.
    set(doc /usr/share/doc/hello-static)
    set(licences /usr/share/licenses/hello-static)
    set(expected "/usr/bin/hello -rwxr-xr-x" "${doc} drwxr-xr-x" "${doc}/CHANGELOG.md -rw-r--r-- d"
        "${doc}/README.md -rw-r--r-- d" "${doc}/hello.cdx.json -rw-r--r-- d" "${licences} drwxr-xr-x" "${licences}/LICENSE -rw-r--r-- l"
        "${licences}/THIRD-PARTY-NOTICES -rw-r--r-- l" "/usr/share/man/man1/hello.1.gz -rw-r--r-- d")
    run(listing ${RPM} -qp --queryformat
        "[%{FILENAMES} %{FILEMODES:perms} %{FILEUSERNAME}:%{FILEGROUPNAME} %{FILEMTIMES} %{FILEFLAGS:fflags}\n]"
        ${PACKAGE})
    string(REGEX MATCHALL "[^\n]+" lines "${listing}")
    set(files "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^([^ ]+) ([-dl][-rwx]+) ([^ ]+) ([0-9]+) ?([a-z]*)$")
            fail("a file rpm lists as '${line}'")
        endif()
        # Taken at once: the next MATCHES clears them.
        set(entry "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
        set(owner ${CMAKE_MATCH_3})
        set(mtime ${CMAKE_MATCH_4})
        set(flags "${CMAKE_MATCH_5}")
        if(flags MATCHES "l")
            string(APPEND entry " l")
        elseif(flags MATCHES "d")
            string(APPEND entry " d")
        endif()
        list(APPEND files "${entry}")
        if(NOT owner STREQUAL "root:root" OR mtime GREATER EPOCH)
            fail("'${line}': not owned by root:root, or dated after the release's ${EPOCH}")
        endif()
    endforeach()
    if(NOT files STREQUAL expected)
        fail("it holds, with modes and flags:\n  [${files}]\nnot:\n  [${expected}]")
    endif()

    file(REMOVE_RECURSE ${INTO})
    file(MAKE_DIRECTORY ${INTO})
    execute_process(COMMAND ${RPM2CPIO} ${PACKAGE}
                    COMMAND ${CPIO} --extract --make-directories --quiet
                    WORKING_DIRECTORY ${INTO} RESULTS_VARIABLE statuses ERROR_VARIABLE errors
                    TIMEOUT 60)
    if(NOT statuses STREQUAL "0;0")
        fail("rpm2cpio | cpio --extract failed (${statuses}): ${errors}")
    endif()
    same(${INTO}/usr/bin/hello "its /usr/bin/hello")
    file(SHA256 ${BILL} want)
    file(SHA256 ${INTO}${doc}/hello.cdx.json got)
    if(NOT got STREQUAL want)
        fail("its ${doc}/hello.cdx.json is not the download's bill ${BILL}")
    endif()
    links_held(${doc}/README.md ${INTO})
    file(READ ${INTO}${doc}/README.md readme)
    if(NOT readme MATCHES "\\]\\(${licences}/LICENSE\\)")
        fail("its README does not link the licence as ${licences}/LICENSE")
    endif()
    file(READ ${INTO}/usr/share/man/man1/hello.1.gz header LIMIT 10 HEX)
    if(NOT header MATCHES "^1f8b08000000000002..$")
        fail("its manual page is not compressed by gzip -9n: its header is ${header}")
    endif()
    run(page ${GZIP} -dc ${INTO}/usr/share/man/man1/hello.1.gz)
    file(READ ${MAN} want)
    if(NOT page STREQUAL want)
        fail("its manual page is not ${MAN}")
    endif()
    # Its papers, those of its own program's archive: each package carries
    # the notices of the program it holds. (Its README differs by its
    # licence links, which the check of its links above reads.)
    foreach(paper IN ITEMS ${licences}/LICENSE ${licences}/THIRD-PARTY-NOTICES ${doc}/CHANGELOG.md)
        cmake_path(GET paper FILENAME name)
        file(SHA256 ${PAPERS}/${name} want)
        file(SHA256 ${INTO}${paper} got)
        if(NOT got STREQUAL want)
            fail("its ${paper} is not ${PAPERS}/${name}, its program's archive's")
        endif()
    endforeach()
    message(STATUS "${PACKAGE}: hello-static ${VERSION}-1 for ${ARCH}, holding ${PROGRAM}")
elseif(MODE STREQUAL "root")
    # The files of INTO, less rpm's own database, whose files rpm may
    # rewrite or add to as it likes.
    function(entries out)
        file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE ${INTO} ${INTO}/*)
        list(FILTER found EXCLUDE REGEX "^(var/lib/rpm|usr/lib/sysimage/rpm)(/|$)")
        list(SORT found)
        set(${out} "${found}" PARENT_SCOPE)
    endfunction()
    if(AS_ROOT)
        list(GET AS_ROOT 0 unshare)
        hello_need_user_namespace(${unshare} "rpm cannot install into a root of its own")
    endif()
    set(rpm ${AS_ROOT} ${RPM} --root ${INTO} --dbpath /var/lib/rpm)
    file(REMOVE_RECURSE ${INTO})
    file(MAKE_DIRECTORY ${INTO}/usr/bin ${INTO}/usr/share/doc ${INTO}/usr/share/licenses
         ${INTO}/usr/share/man/man1 ${INTO}/var/lib/rpm)
    run(ignored ${rpm} --initdb)
    entries(before)
    execute_process(COMMAND ${RPM} --eval "%{_arch}" OUTPUT_VARIABLE own
                    OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 60)
    set(options "")
    if(NOT ARCH STREQUAL own)
        set(options --ignorearch)
    endif()
    # Debian's rpm warns against installing with it unless told
    # --force-debian.
    execute_process(COMMAND ${RPM} --help OUTPUT_VARIABLE help ERROR_QUIET TIMEOUT 60)
    if(help MATCHES "--force-debian")
        list(APPEND options --force-debian)
    endif()
    run(installed ${rpm} --install ${options} ${PACKAGE})
    same(${INTO}/usr/bin/hello "/usr/bin/hello as installed")
    run(verified ${rpm} --verify hello-static)
    if(NOT verified STREQUAL "")
        fail("rpm --verify finds, once it is installed:\n${verified}")
    endif()
    run(erased ${rpm} --erase hello-static)
    entries(after)
    if(NOT after STREQUAL before)
        set(left ${after})
        list(REMOVE_ITEM left ${before})
        fail("rpm --erase left [${left}] behind, of [${after}]")
    endif()
    execute_process(COMMAND ${rpm} --query hello-static OUTPUT_QUIET ERROR_QUIET
                    RESULT_VARIABLE status TIMEOUT 60)
    if(status EQUAL 0)
        fail("rpm --erase left it installed")
    endif()
    file(REMOVE_RECURSE ${INTO})
    message(STATUS "${PACKAGE}: installed into an empty rpm root, verified and erased")
else()
    message(FATAL_ERROR "MODE must be contents or root, not '${MODE}'")
endif()
