# Checks the release in FROM and unpacks its programs' archives into INTO:
# exactly the archives of ARCHIVES (folder.format each), the packages of
# PACKAGES (.deb and .rpm files, which tests/packages/ checks), the Windows
# installers of INSTALLERS (.msi files, which msi.cmake checks), the bill of
# materials, the build information, the container image (which image.py
# checks), where SOURCE is true the source archive, and in a signed release
# its key and the files that add its repositories; a sha256sum file that
# lists them all; each
# archive holding its one folder with exactly its members, folders included,
# in name order, owned by 0/0, with the modes of a release and dated EPOCH;
# no builder's ids in a zip, and CR LF line ends in its text files; in a
# tarball, a README that begins with the user's part of README.md and a
# manual page whose NAME line is the project's DESCRIPTION; in a zip, a
# README.txt of its own, plain text for Windows, that names each file of
# the zip; and every relative link in a paper names a file of the same
# download.
#   cmake -DFROM=dir -DINTO=dir -DPROJECT=name -DVERSION=x.y.z -DARCHIVES="a.tar.gz;b.zip"
#         "-DDESCRIPTION=text" -DPACKAGES="a.deb;b.rpm" -DINSTALLERS="a.msi" -DSOURCE=bool -DEPOCH=seconds -DTAR=tar -DUNZIP=unzip -P archives.cmake
cmake_minimum_required(VERSION 3.25)
set(tarball_members / /bin/ /bin/hello /share/ /share/doc/ /share/doc/hello/
    /share/doc/hello/CHANGELOG.md /share/doc/hello/LICENSE /share/doc/hello/README.md
    /share/doc/hello/THIRD-PARTY-NOTICES /share/doc/hello/hello.cdx.json
    /share/man/ /share/man/man1/ /share/man/man1/hello.1)
set(zip_members / /CHANGELOG.txt /LICENSE.txt /README.txt /THIRD-PARTY-NOTICES.txt /hello.cdx.json
    /hello.exe)
# The papers of each kind of download. Each links the others by their names
# there: a tarball's README links the licence as LICENSE, as in the source;
# a zip's papers are all .txt files, and its README.txt, plain text, names
# them without links.
set(tarball_papers /share/doc/hello/CHANGELOG.md /share/doc/hello/LICENSE /share/doc/hello/README.md
    /share/doc/hello/THIRD-PARTY-NOTICES)
set(licence_link LICENSE)
set(zip_papers /CHANGELOG.txt /LICENSE.txt /README.txt /THIRD-PARTY-NOTICES.txt)
# The name in a zip of each paper that the source names otherwise.
set(zip_name_of_README.md README.txt)
set(zip_name_of_LICENSE LICENSE.txt)
set(zip_name_of_CHANGELOG.md CHANGELOG.txt)
set(zip_name_of_THIRD-PARTY-NOTICES THIRD-PARTY-NOTICES.txt)
set(ENV{TZ} UTC) # a zip's times are UTC
set(ENV{LC_ALL} C)

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

# The release holds exactly these, and its sums check.
set(want ${ARCHIVES} ${PACKAGES} ${INSTALLERS} ${PROJECT}-${VERSION}.cdx.json
    ${PROJECT}-${VERSION}.buildinfo ${PROJECT}-${VERSION}-oci.tar)
if(SOURCE)
    list(APPEND want ${PROJECT}-${VERSION}.tar.gz)
endif()
# A signed release (HELLO_SIGNING_KEY) has its public key and the files that
# add its repositories too; tests/packages/repositories.py checks them.
if(EXISTS ${FROM}/${PROJECT}-${VERSION}-sha256sums.txt.asc)
    list(APPEND want ${PROJECT}-archive-keyring.asc ${PROJECT}-archive-keyring.gpg ${PROJECT}.repo
         ${PROJECT}.sources)
endif()
list(SORT want)
file(GLOB found RELATIVE ${FROM} ${FROM}/*.tar.gz ${FROM}/*.tgz ${FROM}/*.zip ${FROM}/*.cdx.json
                            ${FROM}/*.buildinfo ${FROM}/*.deb ${FROM}/*.rpm ${FROM}/*.tar
                            ${FROM}/*.msi ${FROM}/*-archive-keyring.* ${FROM}/*.repo ${FROM}/*.sources)
list(SORT found)
if(NOT found STREQUAL want)
    fail("${FROM} holds [${found}], not [${want}]: build the release first "
         "(cmake --workflow --preset release)")
endif()
set(sums ${FROM}/${PROJECT}-${VERSION}-sha256sums.txt)
if(NOT EXISTS ${sums})
    fail("no ${sums}")
endif()
set(expected "")
foreach(archive IN LISTS want)
    file(SHA256 ${FROM}/${archive} sum)
    string(APPEND expected "${sum}  ${archive}\n")
endforeach()
file(READ ${sums} listed)
if(NOT listed STREQUAL expected)
    fail("${sums} reads:\n${listed}not, as the archives are:\n${expected}")
endif()

if(SOURCE)
    set(archive ${PROJECT}-${VERSION}.tar.gz)
    execute_process(COMMAND ${TAR} --extract --to-stdout --file=${archive}
                            ${PROJECT}-${VERSION}/cmake/commit-time
                    WORKING_DIRECTORY ${FROM} OUTPUT_VARIABLE time RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT time MATCHES "^[0-9]+\n$")
        fail("${archive} does not record its commit's time in cmake/commit-time: '${time}'")
    endif()
endif()

file(REMOVE_RECURSE ${INTO})
file(MAKE_DIRECTORY ${INTO})
foreach(archive IN LISTS ARCHIVES)
    string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" folder ${archive})
    # By its name in FROM: a listing by absolute path can come out empty in
    # the C locale when the path is not ASCII.
    if(archive MATCHES "\\.zip$")
        set(list ${UNZIP} -Z -s ${archive})
        set(line_form "^([-d][-rwx]+) +[0-9.]+ +unx +[0-9]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +(.+)$")
        set(extract ${UNZIP} -q ${archive} -d ${INTO})
        set(members ${zip_members})
        set(kind zip)
    else()
        set(list ${TAR} --list --verbose --numeric-owner --file=${archive})
        set(line_form "^([-d][-rwx]+) +([0-9]+/[0-9]+) +[0-9]+ +[^ ]+ +[^ ]+ +(.+)$")
        set(extract ${TAR} --extract --file=${archive} --directory=${INTO})
        set(members ${tarball_members})
        set(kind tarball)
    endif()
    execute_process(COMMAND ${list} WORKING_DIRECTORY ${FROM} OUTPUT_VARIABLE listing
                    RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        fail("listing ${archive} failed: ${errors}")
    endif()
    string(REGEX MATCHALL "[^\n]+" lines "${listing}")
    set(names "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "${line_form}")
            continue() # a zip listing's heading and summary
        endif()
        # Taken at once: the next MATCHES clears them.
        set(mode ${CMAKE_MATCH_1})
        set(owner ${CMAKE_MATCH_2})
        set(name ${CMAKE_MATCH_3})
        if(archive MATCHES "\\.zip$")
            set(name ${owner})
            set(owner 0/0) # a zip without owner ids, checked below
        endif()
        list(APPEND names ${name})
        if(NOT owner STREQUAL "0/0")
            fail("${archive}: ${name} is owned by ${owner}, not 0/0")
        endif()
        set(want_mode -rw-r--r--)
        if(name MATCHES "/$")
            set(want_mode drwxr-xr-x)
        elseif(name MATCHES "/(bin/hello|hello\\.exe)$")
            set(want_mode -rwxr-xr-x)
        endif()
        if(NOT mode STREQUAL want_mode)
            fail("${archive}: ${name} has mode ${mode}, not ${want_mode}")
        endif()
    endforeach()
    list(TRANSFORM members PREPEND ${folder})
    if(NOT names STREQUAL members)
        fail("${archive} holds, in this order:\n  [${names}]\nnot:\n  [${members}]\n${listing}")
    endif()
    if(archive MATCHES "\\.zip$")
        execute_process(COMMAND ${UNZIP} -Z -v ${archive} WORKING_DIRECTORY ${FROM}
                        OUTPUT_VARIABLE verbose COMMAND_ERROR_IS_FATAL ANY)
        if(verbose MATCHES "[^\n]*(0x7875|0x5855|UID/GID)[^\n]*")
            fail("${archive} carries its builder's user and group ids: ${CMAKE_MATCH_0}")
        endif()
    endif()

    execute_process(COMMAND ${extract} WORKING_DIRECTORY ${FROM} RESULT_VARIABLE status
                    ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        fail("unpacking ${archive} failed: ${errors}")
    endif()
    set(date ${EPOCH})
    if(archive MATCHES "\\.zip$")
        math(EXPR date "(${EPOCH} + 1) / 2 * 2") # a zip's times go by 2 s
    endif()
    foreach(member IN LISTS members)
        file(TIMESTAMP ${INTO}/${member} time "%s" UTC)
        if(NOT time STREQUAL date)
            fail("${archive}: ${member} is dated ${time}, not ${date}")
        endif()
        if(member MATCHES "\\.txt$")
            # Byte by byte: CMake's strings do not keep a carriage return.
            file(READ ${INTO}/${member} hex HEX)
            string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
            string(REPLACE "0d 0a " "" rest " ${bytes}")
            if(NOT bytes MATCHES "0d 0a " OR rest MATCHES " 0a ")
                fail("${archive}: ${member} does not end every line with CR LF")
            endif()
        endif()
    endforeach()

    # A tarball's README is the user's part of README.md: its title, then at
    # once its first section, and nothing of the opening that is for those
    # who build from source.
    if(kind STREQUAL "tarball")
        file(READ ${INTO}/${folder}/share/doc/hello/README.md text)
        string(FIND "${text}" "# hello\n\n## What it does\n" at)
        if(NOT at EQUAL 0)
            string(SUBSTRING "${text}" 0 200 start)
            fail("${archive}: its README does not begin with the title '# hello' and then the "
                 "section '## What it does', but:\n${start}")
        endif()
        foreach(opening "cmake --preset" "libgtest-dev" "[CONTRIBUTING.md](CONTRIBUTING.md)")
            string(FIND "${text}" "${opening}" at)
            if(NOT at EQUAL -1)
                fail("${archive}: its README holds '${opening}', of the opening for those who "
                     "build from source")
            endif()
        endforeach()
    endif()

    # A zip's README.txt is written for Windows: plain text, under its own
    # title, naming each file of the zip at the start of a line of its list.
    if(kind STREQUAL "zip")
        file(READ ${INTO}/${folder}/README.txt text)
        string(REPLACE "\r\n" "\n" text "${text}")
        string(FIND "${text}" "hello ${VERSION} for Windows\n" at)
        if(NOT at EQUAL 0)
            string(SUBSTRING "${text}" 0 200 start)
            fail("${archive}: its README.txt does not begin with 'hello ${VERSION} for Windows', "
                 "but:\n${start}")
        endif()
        if(text MATCHES "(^|\n)(#[^\n]*|```[^\n]*|\\|[^\n]*\\|)\n")
            fail("${archive}: its README.txt is Markdown, not plain text: '${CMAKE_MATCH_2}'")
        endif()
        foreach(member IN LISTS zip_members)
            string(REGEX REPLACE "^/" "" name "${member}")
            string(REPLACE "." "\\." pattern "${name}")
            if(name AND NOT text MATCHES "\n  ${pattern} ")
                fail("${archive}: its README.txt does not list ${name}, a file of the zip")
            endif()
        endforeach()
    endif()

    # The manual page's NAME line, which whatis and apropos show: the
    # project's description, its first letter small.
    if(kind STREQUAL "tarball")
        string(SUBSTRING "${DESCRIPTION}" 0 1 first)
        string(TOLOWER "${first}" first)
        string(SUBSTRING "${DESCRIPTION}" 1 -1 rest)
        file(STRINGS ${INTO}/${folder}/share/man/man1/hello.1 name_line REGEX "^\\.Nd ")
        if(NOT name_line STREQUAL ".Nd ${first}${rest}")
            fail("${archive}: its manual page's NAME line is '${name_line}', not "
                 "'.Nd ${first}${rest}', from the project's DESCRIPTION")
        endif()
    endif()

    # Every relative link of a paper names a file of the download, from the
    # paper's folder; the README's link to the licence among them.
    set(licence_linked FALSE)
    set(download ${INTO}/${folder})
    foreach(paper IN LISTS ${kind}_papers)
        file(READ ${download}${paper} text)
        # One link at a time: a list of them would hold their brackets,
        # which a CMake list does not split inside.
        while(text MATCHES "\\]\\(([^)#]*)[^)]*\\)(.*)$")
            set(target "${CMAKE_MATCH_1}")
            set(text "${CMAKE_MATCH_2}")
            if(target STREQUAL "" OR target MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
                continue() # a section of the paper itself, or a web address
            endif()
            if(paper MATCHES "/README\\.md$" AND target STREQUAL "${licence_link}")
                set(licence_linked TRUE)
            endif()
            cmake_path(GET paper PARENT_PATH at)
            cmake_path(ABSOLUTE_PATH target BASE_DIRECTORY ${download}${at} NORMALIZE
                       OUTPUT_VARIABLE file)
            cmake_path(IS_PREFIX download ${file} NORMALIZE inside)
            if(NOT inside OR NOT EXISTS ${file} OR IS_DIRECTORY ${file})
                set(hint "")
                if(kind STREQUAL "zip" AND DEFINED zip_name_of_${target})
                    set(hint ": in a zip, ${target} is ${zip_name_of_${target}}")
                endif()
                fail("${archive}: ${paper} links ${target}, which is no file of the download${hint}")
            endif()
        endwhile()
    endforeach()
    if(kind STREQUAL "tarball" AND NOT licence_linked)
        fail("${archive}: its README does not link the licence as ${licence_link}")
    endif()
    message(STATUS "${archive}: ${names}")
endforeach()
