# Checks the .deb PACKAGE for ARCH of release VERSION without installing it,
# as for an architecture this machine does not run, and leaves it unpacked
# in INTO: its ar members those of a binary package, in their order, and
# every member of theirs, dated the release's time EPOCH; its control fields as Debian's policy asks,
# named hello-static beside Debian's hello, with the Installed-Size that
# dpkg-gencontrol gives its files; a control archive of control and md5sums
# alone, with no maintainer script; exactly its files, owned by root, with
# a release's modes; PROGRAM, the archive's program, as /usr/bin/hello byte for byte;
# the manual page MAN compressed by gzip -9n; md5sums of every file; a
# machine-readable copyright that names hello's and the program's
# third-party code, and refers to the GPL rather than holding it; its
# Debian changelog; and the override of the tag lintian gives the program.
# Its Description's first line is the project's DESCRIPTION, its first
# letter small; its Built-Using names the source package of each file of the
# system's that the link map MAP says the program holds, at its version; it
# holds the download's bill BILL byte for byte; and its README links no file
# it lacks.
#   cmake -DPACKAGE=file.deb -DARCH=arch -DVERSION=x.y.z -DEPOCH=seconds "-DDESCRIPTION=text"
#         -DPROGRAM=file -DMAN=file -DBILL=file -DMAP=file -DINTO=dir -DDPKG_DEB=dpkg-deb
#         -DDPKG_QUERY=dpkg-query -DGZIP=gzip -P deb.cmake
cmake_minimum_required(VERSION 3.25)
foreach(file IN ITEMS ${PACKAGE} ${PROGRAM} ${MAN} ${BILL})
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "no ${file}: the release makes it")
    endif()
endforeach()
set(ENV{LC_ALL} C)
string(REPLACE "." "\\." version "${VERSION}")
set(doc usr/share/doc/hello-static)
set(members ./ ./usr/ ./usr/bin/ ./usr/bin/hello ./usr/share/ ./usr/share/doc/ ./${doc}/
    ./${doc}/README.md ./${doc}/changelog.Debian.gz ./${doc}/changelog.gz ./${doc}/copyright
    ./${doc}/hello.cdx.json
    ./usr/share/lintian/ ./usr/share/lintian/overrides/ ./usr/share/lintian/overrides/hello-static
    ./usr/share/man/ ./usr/share/man/man1/ ./usr/share/man/man1/hello.1.gz)

include(${CMAKE_CURRENT_LIST_DIR}/check.cmake)

# The ar archive around it, read from its headers: "!<arch>\n", then each
# member's 60 bytes of name, time, owner, group, mode and size, in decimal
# but the octal mode, padded with blanks; its data padded to an even size.
# dpkg-deb dates each member when it builds the package: a member dated by
# the clock, not by SOURCE_DATE_EPOCH, makes each build other bytes.
file(SIZE ${PACKAGE} size)
file(READ ${PACKAGE} magic LIMIT 8)
if(NOT magic STREQUAL "!<arch>\n")
    fail("it is not an ar archive: it starts '${magic}'")
endif()
set(at 8)
set(ar_members "")
while(at LESS size)
    file(READ ${PACKAGE} header OFFSET ${at} LIMIT 60)
    if(NOT header MATCHES "^([^ /]+)/? *([0-9]+) +([0-9]+) +([0-9]+) +([0-7]+) +([0-9]+) *`\n$")
        fail("its ar member at byte ${at} has the header '${header}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    list(APPEND ar_members ${name})
    set(got "${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} ${CMAKE_MATCH_5}")
    if(NOT got STREQUAL "${EPOCH} 0 0 100644")
        fail("its ar member ${name} has time, owner, group and mode '${got}', not the release's "
             "time ${EPOCH}, root's 0 and 0, and 100644")
    endif()
    math(EXPR at "${at} + 60 + ${CMAKE_MATCH_6} + ${CMAKE_MATCH_6} % 2")
endwhile()
if(NOT ar_members STREQUAL "debian-binary;control.tar.xz;data.tar.xz")
    fail("its ar members are [${ar_members}], not [debian-binary;control.tar.xz;data.tar.xz]")
endif()

# The control file: each field that policy asks for, with what a reader
# expects of it.
run(control ${DPKG_DEB} --field ${PACKAGE})
foreach(field IN ITEMS "Package: hello-static" "Version: ${version}-1" "Architecture: ${ARCH}"
                       "Maintainer: [^<\n]+ <[^@>\n]+@[^>\n]+>"
                       "Section: [a-z]+" "Priority: optional" "Conflicts: hello"
                       "Description: [^\n]+\n [^\n]+")
    if(NOT "\n${control}" MATCHES "\n${field}\n")
        fail("its control file lacks '${field}':\n${control}")
    endif()
endforeach()
# The synopsis: the project's description, as Debian's synopses begin, with
# a small letter.
string(SUBSTRING "${DESCRIPTION}" 0 1 first)
string(TOLOWER "${first}" first)
string(SUBSTRING "${DESCRIPTION}" 1 -1 rest)
if(NOT "\n${control}" MATCHES "\nDescription: ([^\n]*)\n" OR NOT CMAKE_MATCH_1 STREQUAL "${first}${rest}")
    fail("its Description's first line is '${CMAKE_MATCH_1}', not '${first}${rest}', from the "
         "project's DESCRIPTION")
endif()
# Built-Using: the source package of each file the link took, at its
# version, as Debian's static packages name them: "source (= version)",
# and each that its package was itself built using (a cross compiler's
# runtime names gcc-12), each once, in name order, joined by ", ".
linked_packages(linked)
set(using "")
foreach(entry IN LISTS linked)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 2 source)
    list(GET entry 3 source_version)
    list(GET entry 4 built_using)
    list(APPEND using "${source} (= ${source_version})")
    if(NOT built_using STREQUAL "")
        string(REPLACE ", " ";" built_using "${built_using}")
        list(APPEND using ${built_using})
    endif()
endforeach()
list(REMOVE_DUPLICATES using)
list(SORT using)
list(JOIN using ", " using)
if(NOT "\n${control}" MATCHES "\nBuilt-Using: ([^\n]*)\n" OR NOT CMAKE_MATCH_1 STREQUAL using)
    fail("its Built-Using is '${CMAKE_MATCH_1}', not the source packages of what the program "
         "links, '${using}'")
endif()
# Neither swapped for Debian's hello nor standing in for it, and needing
# nothing.
foreach(field Replaces Provides Breaks Depends Pre-Depends)
    if("\n${control}" MATCHES "\n${field}:")
        fail("its control file has ${field}, which it must not:\n${control}")
    endif()
endforeach()

# Every member owned by root, folders 0755, the program 0755, others 0644.
run(listing ${DPKG_DEB} --contents ${PACKAGE})
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([-dl][-rwx]+) ([^ ]+) +[0-9]+ [0-9-]+ [0-9:]+ (.+)$")
        fail("an entry dpkg-deb lists as '${line}'")
    endif()
    set(mode ${CMAKE_MATCH_1})
    set(owner ${CMAKE_MATCH_2})
    set(name ${CMAKE_MATCH_3})
    list(APPEND names ${name})
    if(NOT owner STREQUAL "root/root")
        fail("${name} is owned by ${owner}, not root/root")
    endif()
    if(name MATCHES "/$" OR name STREQUAL "./usr/bin/hello")
        set(want drwxr-xr-x)
        if(NOT name MATCHES "/$")
            set(want -rwxr-xr-x)
        endif()
    else()
        set(want -rw-r--r--)
    endif()
    if(NOT mode STREQUAL want)
        fail("${name} has mode ${mode}, not ${want}")
    endif()
endforeach()
if(NOT names STREQUAL members)
    fail("it holds, in this order:\n  [${names}]\nnot:\n  [${members}]")
endif()

file(REMOVE_RECURSE ${INTO})
run(ignored ${DPKG_DEB} --extract ${PACKAGE} ${INTO})
run(ignored ${DPKG_DEB} --control ${PACKAGE} ${INTO}/DEBIAN)

# The control archive: control and md5sums, and nothing that dpkg would run
# or treat as a configuration file.
file(GLOB control_members LIST_DIRECTORIES true RELATIVE ${INTO}/DEBIAN ${INTO}/DEBIAN/*)
list(SORT control_members)
if(NOT control_members STREQUAL "control;md5sums")
    fail("its control archive holds [${control_members}], not [control;md5sums]")
endif()

# Every file and folder of both archives dated the release's time, as
# dpkg-deb extracts them.
file(GLOB_RECURSE dated LIST_DIRECTORIES true RELATIVE ${INTO} ${INTO}/*)
foreach(entry IN LISTS dated)
    file(TIMESTAMP ${INTO}/${entry} time "%s" UTC)
    if(NOT time STREQUAL EPOCH)
        fail("its ${entry} is dated ${time}, not the release's time ${EPOCH}")
    endif()
endforeach()

# Installed-Size as dpkg-gencontrol counts the tree it packs: the tree
# itself and each folder in it as 1, each file its size in KiB rounded up
# (the listing above holds neither a link nor anything else).
file(GLOB_RECURSE tree LIST_DIRECTORIES true RELATIVE ${INTO} ${INTO}/*)
list(FILTER tree EXCLUDE REGEX "^DEBIAN(/|$)")
set(kib 1)
foreach(entry IN LISTS tree)
    if(IS_DIRECTORY ${INTO}/${entry})
        math(EXPR kib "${kib} + 1")
    else()
        file(SIZE ${INTO}/${entry} bytes)
        math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endif()
endforeach()
if(NOT "\n${control}" MATCHES "\nInstalled-Size: ${kib}\n")
    fail("its control file does not give Installed-Size: ${kib}, which dpkg counts of its "
         "files:\n${control}")
endif()
file(SHA256 ${PROGRAM} want)
file(SHA256 ${INTO}/usr/bin/hello got)
if(NOT got STREQUAL want)
    fail("its /usr/bin/hello is not the archive's program ${PROGRAM}")
endif()

# The download's bill, byte for byte; and the README's links, the licence's
# among them, name files the package holds.
file(SHA256 ${BILL} want)
file(SHA256 ${INTO}/${doc}/hello.cdx.json got)
if(NOT got STREQUAL want)
    fail("its ${doc}/hello.cdx.json is not the download's bill ${BILL}")
endif()
links_held(${doc}/README.md ${INTO})
file(READ ${INTO}/${doc}/README.md readme)
if(NOT readme MATCHES "\\]\\(/${doc}/copyright\\)")
    fail("its README does not link the licence as /${doc}/copyright")
endif()

# gzip -9n: no file name and no time in the header (flags 0, mtime 0), and
# the most compression (extra flags 2); then the text as it was.
foreach(gz usr/share/man/man1/hello.1.gz ${doc}/changelog.gz ${doc}/changelog.Debian.gz)
    file(READ ${INTO}/${gz} header LIMIT 10 HEX)
    if(NOT header MATCHES "^1f8b08000000000002..$")
        fail("${gz} is not compressed by gzip -9n: its header is ${header}")
    endif()
endforeach()
run(page ${GZIP} -dc ${INTO}/usr/share/man/man1/hello.1.gz)
file(READ ${MAN} want)
if(NOT page STREQUAL want)
    fail("its manual page is not ${MAN}")
endif()

# md5sums: every file, each by its digest, and nothing else.
file(STRINGS ${INTO}/DEBIAN/md5sums sums)
set(listed "")
foreach(line IN LISTS sums)
    if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
        fail("md5sums has the line '${line}'")
    endif()
    set(sum ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    list(APPEND listed ./${name})
    file(MD5 ${INTO}/${name} got)
    if(NOT got STREQUAL sum)
        fail("md5sums gives ${name} as ${sum}, and it is ${got}")
    endif()
endforeach()
list(FILTER members EXCLUDE REGEX "/$")
list(SORT listed)
if(NOT listed STREQUAL members)
    fail("md5sums lists [${listed}], not every file: [${members}]")
endif()

# The copyright file: machine-readable; hello's own code under the MIT
# licence (Expat); the program holding musl (Expat) and GCC's runtime
# library (GPL 3 or later with the runtime library exception), each with its
# copyright holders; the GPL referred to, not held. On 32-bit ARM (armel,
# armhf) the program also links musl's memcpy, The Android Open Source
# Project's, under the BSD 2-clause licence, whose text is there too;
# elsewhere nothing of it is.
set(licences Expat "GPL-3+ with GCC-Runtime-Library-3.1 exception")
set(arm_patterns "\n [^\n]*The Android Open Source Project\n"
    "\nLicense: BSD-2-clause\n Redistribution and use in source and binary forms")
set(patterns "")
set(absent "")
if(ARCH MATCHES "^arm(el|hf)$")
    list(APPEND licences BSD-2-clause)
    set(patterns ${arm_patterns})
else()
    set(absent ${arm_patterns})
endif()
file(READ ${INTO}/${doc}/copyright copyright)
if(NOT copyright MATCHES "\nFiles: usr/bin/hello\nCopyright: [^\n]+(\n [^\n]+)*\nLicense: ([^\n]+)\n")
    fail("its copyright file has no stanza of usr/bin/hello with its holders and licence:\n"
         "${copyright}")
endif()
string(REPLACE " and " ";" found "${CMAKE_MATCH_2}")
list(SORT found)
list(SORT licences)
if(NOT found STREQUAL licences)
    fail("its copyright file gives usr/bin/hello under [${found}], not [${licences}]")
endif()
# musl comes from musl-dev, but for riscv64, which Debian 12 does not
# build: its musl is built here from Debian's source package.
set(musl "from musl-dev ")
if(ARCH STREQUAL "riscv64")
    set(musl "from musl [0-9.]+-[0-9]+ \\(source\\)")
endif()
foreach(pattern IN ITEMS
        "^Format: https://www\\.debian\\.org/doc/packaging-manuals/copyright-format/1\\.0/\n"
        "\nFiles: \\*\nCopyright: [0-9]+ the hello authors\nLicense: Expat\n"
        "\n [^\n]*Free Software Foundation, Inc\\.\n" "\n [^\n]*Rich Felker"
        "The musl C library [0-9.]+, ${musl}" "GCC's runtime library"
        "\nLicense: Expat\n Permission is hereby granted"
        "\nLicense: GPL-3\\+ with [^\n]+ exception\n"
        "`/usr/share/common-licenses/GPL-3'" "GCC RUNTIME LIBRARY EXCEPTION" ${patterns})
    if(NOT copyright MATCHES "${pattern}")
        fail("its copyright file does not match '${pattern}':\n${copyright}")
    endif()
endforeach()
foreach(pattern IN LISTS absent)
    if(copyright MATCHES "${pattern}")
        fail("its copyright file matches '${pattern}', which only the ARM program needs:\n"
             "${copyright}")
    endif()
endforeach()
if(copyright MATCHES "TERMS AND CONDITIONS|Preamble")
    fail("its copyright file holds the GPL's text, which it must refer to instead")
endif()

run(changelog ${GZIP} -dc ${INTO}/${doc}/changelog.Debian.gz)
if(NOT changelog MATCHES "^hello-static \\(${version}-1\\) [a-z]+; urgency=[a-z]+\n\n  \\* [^\n]+\n"
   OR NOT changelog MATCHES "\n -- [^<\n]+ <[^>\n]+>  [A-Z][a-z][a-z], [0-9][0-9] [A-Z][a-z][a-z] [0-9]+ [0-9:]+ \\+0000\n$")
    fail("its changelog.Debian is not a Debian changelog entry of ${VERSION}-1:\n${changelog}")
endif()
file(READ ${INTO}/usr/share/lintian/overrides/hello-static overrides)
if(NOT overrides MATCHES "(^|\n)# [^\n]+\n(#[^\n]*\n)*hello-static: shared-library-lacks-prerequisites \\[usr/bin/hello\\]\n")
    fail("it has no override of shared-library-lacks-prerequisites for its static program, with "
         "its reason in a comment above it:\n${overrides}")
endif()
message(STATUS "${PACKAGE}: hello-static ${VERSION}-1 for ${ARCH}, holding ${PROGRAM}")
