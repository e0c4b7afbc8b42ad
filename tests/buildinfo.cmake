# Checks the release's build information in FROM, PROJECT-VERSION.buildinfo,
# as whoever rebuilds the release reads it, in Debian's format
# (deb-buildinfo(5)): its fields, in dpkg's order and no others; the .deb's
# name and version (revision 1 of VERSION); the architectures of the .debs
# the sums list, and all; every file the sums list but the source archive and
# itself, by MD5, SHA-1 and SHA-256 and size; the machine's architecture and
# dpkg's vendor; the release's time EPOCH as RFC 5322 dates it; what taints
# the build as dpkg says it, found here; the variables dpkg records, with
# SOURCE_DATE_EPOCH among them; and its packages, each installed here at the
# version it gives, in name order, with the compilers, C libraries and tools
# that make each download among them, and none of the packages that only
# test them. Then Debian's parser, python3-debian's BuildInfo (run by
# PYTHON), must read every field as this reads it.
#   cmake -DFROM=dir -DPROJECT=name -DVERSION=x.y.z -DEPOCH=seconds -DDPKG_QUERY=dpkg-query
#         -DPYTHON=python3 -P buildinfo.cmake
cmake_minimum_required(VERSION 3.25)

# What a reader expects the packages to hold, whatever the build found: for
# each Linux CPU, musl and its cross compiler's parts; for Windows,
# mingw-w64's; and the tools that pack and date the downloads. A package of
# the build machine's own architecture has no :arch; this machine is amd64.
set(expected_packages
    "musl-dev" "musl-dev:arm64" "musl-dev:armel" "musl-dev:i386" "musl-dev:ppc64el" "musl-dev:s390x"
    "binutils-aarch64-linux-gnu" "binutils-arm-linux-gnueabi" "binutils-i686-linux-gnu"
    "binutils-powerpc64le-linux-gnu" "binutils-s390x-linux-gnu" "binutils-x86-64-linux-gnu"
    "g\\+\\+-[0-9]+-aarch64-linux-gnu" "g\\+\\+-[0-9]+-arm-linux-gnueabi" "g\\+\\+-[0-9]+-i686-linux-gnu"
    "g\\+\\+-[0-9]+-powerpc64le-linux-gnu" "g\\+\\+-[0-9]+-s390x-linux-gnu" "g\\+\\+-[0-9]+"
    "libgcc-[0-9]+-dev-arm64-cross" "libgcc-[0-9]+-dev-armel-cross" "libgcc-[0-9]+-dev-i386-cross"
    "libgcc-[0-9]+-dev-ppc64el-cross" "libgcc-[0-9]+-dev-s390x-cross" "libgcc-[0-9]+-dev"
    "g\\+\\+-mingw-w64-i686-posix" "g\\+\\+-mingw-w64-x86-64-posix" "gcc-mingw-w64-i686-posix"
    "binutils-mingw-w64-i686" "binutils-mingw-w64-x86-64" "mingw-w64-i686-dev" "mingw-w64-x86-64-dev"
    "mingw-w64-common"
    "cmake" "cmake-data" "ninja-build" "tar" "gzip" "zip" "git" "coreutils" "dpkg" "rpm" "base-files"
    "libc6")
# Packages that run or check the downloads and make no byte of them.
set(test_packages "qemu-user" "wine" "wine32" "wine64" "nodejs" "npm" "unzip" "libgtest-dev"
    "mandoc" "shellcheck" "clang-format")
# What taints the build, as dpkg names it: /bin, /sbin or a /lib folder
# that is a link to its /usr folder; a file in /usr/local's etc, include,
# bin or sbin, or lib.
set(tainted "")
foreach(folder bin sbin lib lib32 libo32 libx32 lib64)
    if(IS_SYMLINK /${folder})
        file(READ_SYMLINK /${folder} to)
        if(to STREQUAL "usr/${folder}" OR to STREQUAL "/usr/${folder}")
            set(tainted merged-usr-via-aliased-dirs)
        endif()
    endif()
endforeach()
foreach(kind "configs;etc" "includes;include" "programs;bin;sbin" "libraries;lib")
    list(POP_FRONT kind reason)
    foreach(folder IN LISTS kind)
        file(GLOB_RECURSE found LIST_DIRECTORIES false /usr/local/${folder}/*)
        if(found)
            list(APPEND tainted usr-local-has-${reason})
            break()
        endif()
    endforeach()
endforeach()
list(SORT tainted)
set(fields Format Source Binary Architecture Version Checksums-Md5 Checksums-Sha1 Checksums-Sha256
           Build-Origin Build-Architecture Build-Date)
if(tainted)
    list(APPEND fields Build-Tainted-By)
endif()
list(APPEND fields Installed-Build-Depends Environment)

set(problems "")
macro(problem text)
    string(APPEND problems "\n  ${text}")
endmacro()

set(buildinfo ${FROM}/${PROJECT}-${VERSION}.buildinfo)
if(NOT EXISTS ${buildinfo})
    message(FATAL_ERROR "the release has no ${buildinfo}")
endif()
file(READ ${buildinfo} text)
if(NOT text MATCHES "\n$" OR text MATCHES "\n\n")
    problem("it is not one stanza of lines that each end with a line feed")
endif()

# Each field's value, continuation lines (those that begin with a blank)
# without their blank, one list item each.
string(REGEX MATCHALL "[^\n]+" lines "${text}")
set(names "")
foreach(line IN LISTS lines)
    if(line MATCHES "^ (.+)$")
        if(NOT names)
            problem("it begins with a continuation line: '${line}'")
            continue()
        endif()
        list(APPEND value_${name} "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^([A-Za-z0-9-]+):( (.*))?$")
        set(name "${CMAKE_MATCH_1}")
        list(APPEND names ${name})
        set(value_${name} "${CMAKE_MATCH_3}")
    else()
        problem("a line is neither a field nor its continuation: '${line}'")
    endif()
endforeach()
if(NOT names STREQUAL fields)
    problem("its fields are [${names}], not [${fields}]")
endif()

foreach(check "Format;1.0" "Source;${PROJECT}" "Binary;${PROJECT}-static" "Version;${VERSION}-1")
    list(GET check 0 name)
    list(GET check 1 want)
    if(NOT "${value_${name}}" STREQUAL "${want}")
        problem("${name} is '${value_${name}}', not '${want}'")
    endif()
endforeach()

# Every file of the sums but the source archive and the build information,
# by each digest; and the architectures of the .debs among them, and all.
file(STRINGS ${FROM}/${PROJECT}-${VERSION}-sha256sums.txt sums)
set(want_MD5 "")
set(want_SHA1 "")
set(want_SHA256 "")
set(architectures all)
foreach(line IN LISTS sums)
    string(REGEX REPLACE "^[0-9a-f]+  " "" file "${line}")
    if(file STREQUAL "${PROJECT}-${VERSION}.tar.gz" OR file STREQUAL "${PROJECT}-${VERSION}.buildinfo")
        continue()
    endif()
    file(SIZE ${FROM}/${file} size)
    foreach(digest MD5 SHA1 SHA256)
        file(${digest} ${FROM}/${file} sum)
        list(APPEND want_${digest} "${sum} ${size} ${file}")
    endforeach()
    if(file MATCHES "^${PROJECT}-static_[^_]+_([a-z0-9]+)\\.deb$")
        list(APPEND architectures ${CMAKE_MATCH_1})
    endif()
endforeach()
list(LENGTH want_SHA256 count)
if(count LESS 2)
    problem("the sums list ${count} files besides the source archive and the build information")
endif()
foreach(check "Md5;MD5" "Sha1;SHA1" "Sha256;SHA256")
    list(GET check 0 name)
    list(GET check 1 digest)
    if(NOT "${value_Checksums-${name}}" STREQUAL "${want_${digest}}")
        string(REPLACE ";" "\n    " found "${value_Checksums-${name}}")
        string(REPLACE ";" "\n    " want "${want_${digest}}")
        problem("Checksums-${name} lists:\n    ${found}\n  not the release's files:\n    ${want}")
    endif()
endforeach()
list(SORT architectures)
list(JOIN architectures " " architectures)
if(NOT "${value_Architecture}" STREQUAL "${architectures}")
    problem("Architecture is '${value_Architecture}', not the .debs' and all: '${architectures}'")
endif()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
file(STRINGS /etc/dpkg/origins/default vendor REGEX "^Vendor:")
string(REGEX REPLACE "^Vendor: *" "" vendor "${vendor}")
execute_process(COMMAND date -u -R -d @${EPOCH} OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
                ENCODING UTF-8)
foreach(check "Build-Origin;${vendor}" "Build-Architecture;${arch}" "Build-Date;${date}")
    list(GET check 0 name)
    list(GET check 1 want)
    if(want STREQUAL "" OR NOT "${value_${name}}" STREQUAL "${want}")
        problem("${name} is '${value_${name}}', not '${want}'")
    endif()
endforeach()
if(NOT "${value_Build-Tainted-By}" STREQUAL "${tainted}")
    problem("Build-Tainted-By is [${value_Build-Tainted-By}], not what taints this machine's "
            "builds: [${tainted}]")
endif()

# The environment: the release's time alone. The release gives none of the
# builder's variables to what makes its files, which are the same bytes
# under any, so the build information is the same from every builder too.
if(NOT value_Environment STREQUAL "SOURCE_DATE_EPOCH=\"${EPOCH}\"")
    problem("Environment is [${value_Environment}], not SOURCE_DATE_EPOCH=\"${EPOCH}\" alone")
endif()

# The packages: name[:arch] (= version), comma after all but the last, in
# name order, each installed here at its version.
set(depends ${value_Installed-Build-Depends})
list(LENGTH depends count)
if(count LESS 10)
    problem("Installed-Build-Depends lists ${count} packages: far too few to build the release")
endif()
set(packages "")
set(at 0)
foreach(entry IN LISTS depends)
    math(EXPR at "${at} + 1")
    set(comma ",")
    if(at EQUAL count)
        set(comma "")
    endif()
    if(NOT entry MATCHES "^([a-z0-9][a-z0-9+.-]+)(:([a-z0-9]+))? \\(= ([A-Za-z0-9.+~:-]+)\\)${comma}$")
        problem("Installed-Build-Depends has an entry that is no 'package (= version)${comma}': '${entry}'")
        continue()
    endif()
    set(package "${CMAKE_MATCH_1}")
    set(package_arch "${CMAKE_MATCH_3}")
    set(version "${CMAKE_MATCH_4}")
    set(qualified "${package}")
    if(package_arch)
        string(APPEND qualified ":${package_arch}")
    endif()
    list(APPEND packages "${qualified}")
    if(NOT package_arch)
        set(package_arch "${arch}")
    endif()
    execute_process(COMMAND ${DPKG_QUERY} --show "--showformat=\${Version} \${Architecture}"
                            "${package}:${package_arch}"
                    OUTPUT_VARIABLE installed RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0 AND package_arch STREQUAL arch) # or a package of all architectures
        execute_process(COMMAND ${DPKG_QUERY} --show "--showformat=\${Version} \${Architecture}"
                                "${package}"
                        OUTPUT_VARIABLE installed RESULT_VARIABLE status ERROR_QUIET)
    endif()
    if(NOT status EQUAL 0)
        problem("${qualified} is not installed here")
    elseif(NOT installed MATCHES "^([^ ]+) ")
        problem("${DPKG_QUERY} says of ${qualified}: '${installed}'")
    elseif(NOT CMAKE_MATCH_1 STREQUAL version)
        problem("${qualified} is installed at ${CMAKE_MATCH_1}, not at ${version}")
    endif()
endforeach()
set(sorted ${packages})
list(SORT sorted)
list(REMOVE_DUPLICATES sorted)
if(NOT sorted STREQUAL packages)
    problem("Installed-Build-Depends is not in name order, each package once")
endif()
foreach(pattern IN LISTS expected_packages)
    set(found FALSE)
    foreach(package IN LISTS packages)
        if(package MATCHES "^${pattern}$")
            set(found TRUE)
        endif()
    endforeach()
    if(NOT found)
        problem("Installed-Build-Depends lacks a package that makes the downloads: ${pattern}")
    endif()
endforeach()
foreach(package IN LISTS packages)
    string(REGEX REPLACE ":.*$" "" name "${package}")
    if(name IN_LIST test_packages)
        problem("Installed-Build-Depends lists ${package}, which only tests the downloads")
    endif()
endforeach()

# Debian's parser reads each field as this check does.
set(script [=[
import sys
from debian import deb822
with open(sys.argv[1], encoding="utf-8") as file:
    info = deb822.BuildInfo(file)
print("Binary:", " ".join(info.get_binary()))
print("Architecture:", " ".join(info.get_architecture()))
print("Source:", info.get_source()[0])
print("Build-Date:", info.get_build_date().isoformat())
for digest in ("md5", "sha1", "sha256"):
    field = "Checksums-" + digest.capitalize()
    print(field + ":", ";".join(f"{entry[digest]} {entry['size']} {entry['name']}" for entry in info[field]))
environment = sorted(info.get_environment().items())
print("Environment:", ";".join(name + '="' + value.replace('"', '\\"') + '"' for name, value in environment))
print("Installed-Build-Depends:", len(info.relations["installed-build-depends"]))
]=])
# Its build date is in the local time: UTC, here.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${PYTHON} -I -c "${script}" ${buildinfo}
                OUTPUT_VARIABLE parsed
                ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
execute_process(COMMAND date -u -d @${EPOCH} +%Y-%m-%dT%H:%M:%S OUTPUT_VARIABLE utc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
list(LENGTH depends depends_count)
string(JOIN "\n" want "Binary: ${value_Binary}" "Architecture: ${value_Architecture}"
       "Source: ${PROJECT}" "Build-Date: ${utc}" "Checksums-Md5: ${want_MD5}"
       "Checksums-Sha1: ${want_SHA1}" "Checksums-Sha256: ${want_SHA256}"
       "Environment: ${value_Environment}" "Installed-Build-Depends: ${depends_count}")
if(NOT status EQUAL 0)
    problem("python3-debian's BuildInfo cannot read it (${status}): ${errors}")
elseif(NOT parsed STREQUAL "${want}\n")
    problem("python3-debian's BuildInfo reads it as:\n${parsed}not as:\n${want}")
endif()

if(problems)
    message(FATAL_ERROR "${buildinfo}:${problems}")
endif()
list(LENGTH packages count)
message(STATUS "${buildinfo}: ${count} packages, and every file of the release")
