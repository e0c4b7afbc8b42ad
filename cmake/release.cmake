# The release, put together in one place. Included when the release tree is
# configured, it settles the release's time, checks the release's tools,
# writes the release's manifest, and defines the `release` step of the
# build, which runs the release program (release/hello_release/release.py)
# to make the release's files; that stage says how they are made, so that
# whoever builds a commit gets the same bytes.

# What ships is built in the targets' own trees, which take none of the
# builder's flags (cmake/target.cmake): flags in the environment, or given
# to this tree, reach only the test programs of this tree, and the archives
# are the same bytes with them as without. Said, so that nobody expects them
# in a download. The build type is the release's own.
set(stray "")
foreach(variable IN LISTS hello_builder_flags)
    if(NOT "$ENV{${variable}}" STREQUAL "")
        list(APPEND stray ${variable})
    endif()
endforeach()
# ... and those given to this tree, beyond what the environment put there.
foreach(variable IN LISTS hello_flag_caches)
    if(NOT "${${variable}}" STREQUAL "" AND NOT "${${variable}}" STREQUAL "$ENV{CXXFLAGS}"
       AND NOT "${${variable}}" STREQUAL "$ENV{LDFLAGS}")
        list(APPEND stray ${variable})
    endif()
endforeach()
if(stray)
    list(JOIN stray ", " stray)
    message(STATUS "the release ignores ${stray} for what it ships: they reach this tree's tests "
                   "alone, and each shipped program takes only its toolchain file's flags")
endif()
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    message(FATAL_ERROR "a release is built as CMAKE_BUILD_TYPE Release, not '${CMAKE_BUILD_TYPE}': "
                        "leave it as the release preset sets it")
endif()

# The release's time, which every member carries: SOURCE_DATE_EPOCH; else
# the commit's time as a source archive records it (cmake/commit-time, which
# git archive fills in through .gitattributes); else the commit's time from
# git, asked only of this project's own checkout.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/commit-time recorded)
find_package(Git QUIET)
set(checkout "")
if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE status
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(REAL_PATH ${PROJECT_SOURCE_DIR} source)
    if(status EQUAL 0)
        file(REAL_PATH ${top} top)
        if(top STREQUAL source)
            set(checkout ${GIT_EXECUTABLE})
        endif()
    endif()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(epoch STREQUAL "")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is set but empty: set it to the release's time in "
                            "seconds since 1970, or unset it to take the commit's")
    elseif(NOT epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a whole number of seconds since "
                            "1970: set it so (date -d 2026-12-20 +%s gives one), or unset it")
    endif()
elseif(recorded MATCHES "^[0-9]+$")
    set(epoch ${recorded})
elseif(NOT GIT_EXECUTABLE)
    string(CONCAT reason "a release takes its time from git, as it has no SOURCE_DATE_EPOCH and "
                         "no commit time recorded in cmake/commit-time (as a source archive has)")
    hello_missing("${reason}" INSTALL git REQUIRED ON)
    set(epoch 0)
elseif(NOT checkout)
    if(status EQUAL 0)
        set(found "git finds the checkout ${top} around it, another project's")
    else()
        set(found "git finds no checkout there")
    endif()
    message(FATAL_ERROR "a release needs its time, and ${PROJECT_SOURCE_DIR} is neither a source "
                        "archive that records it nor a git checkout of its own (${found}): set "
                        "SOURCE_DATE_EPOCH, or build from a checkout or a source archive")
else()
    execute_process(COMMAND ${checkout} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT checkout)
    message(STATUS "not a git checkout: the release has no source archive")
endif()
set(HELLO_SOURCE_DATE_EPOCH ${epoch})

# The commit the release is built from, which the container image names: as
# a source archive records it (cmake/commit, filled in like cmake/commit-time),
# else git's; none outside both.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/commit revision)
if(NOT revision MATCHES "^[0-9a-f]+$")
    set(revision "")
    if(checkout)
        execute_process(COMMAND ${checkout} rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endif()

# Every release has its entry in the changelog.
string(REPLACE "." "\\." version "${PROJECT_VERSION}")
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md entry
     REGEX "^## \\[${version}\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(NOT entry)
    message(FATAL_ERROR "CHANGELOG.md has no entry '## [${PROJECT_VERSION}] - YYYY-MM-DD' for "
                        "this release: add one")
endif()

find_program(HELLO_TAR NAMES gtar tar)
find_program(HELLO_GZIP gzip)
find_program(HELLO_ZIP zip)
set(tar_version "")
if(HELLO_TAR)
    execute_process(COMMAND ${HELLO_TAR} --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
endif()
if(NOT tar_version MATCHES "GNU tar")
    hello_missing("a release packs its tarballs with GNU tar" INSTALL tar REQUIRED ON)
endif()
if(NOT HELLO_GZIP)
    hello_missing("a release compresses its tarballs with gzip" INSTALL gzip REQUIRED ON)
endif()
if(NOT HELLO_ZIP)
    hello_missing("a release packs its zips with Info-ZIP's zip" INSTALL zip REQUIRED ON)
endif()

# The .deb and .rpm packages of the Linux programs.
find_program(HELLO_DPKG_DEB dpkg-deb)
find_program(HELLO_RPMBUILD rpmbuild)
if(NOT HELLO_DPKG_DEB)
    hello_missing("a release packs its .deb packages with dpkg-deb" INSTALL dpkg REQUIRED ON)
endif()
if(NOT HELLO_RPMBUILD)
    hello_missing("a release packs its .rpm packages with rpmbuild" INSTALL rpm REQUIRED ON)
endif()

# A signed release's tools (release/hello_release/sign.py), needed only
# when HELLO_SIGNING_KEY names a key as the release is made, and where it
# says its repositories are.
find_program(HELLO_GPG gpg)
find_program(HELLO_RPMSIGN rpmsign)
find_program(HELLO_APT_FTPARCHIVE apt-ftparchive)
find_program(HELLO_CREATEREPO_C createrepo_c)
# And osslsigncode, which signs the Windows programs and installers with
# Authenticode where HELLO_AUTHENTICODE_CERT and HELLO_AUTHENTICODE_KEY name
# a certificate and its key (release/hello_release/authenticode.py).
find_program(HELLO_OSSLSIGNCODE osslsigncode)

# The release's manifest, release.json, which the release program reads:
# the project, its description and home page, the release's time and
# commit, where its files go, the tools that make
# their bytes, and the manifest of each target's tree.
# The Windows installers: wixl builds them, msibuild adds the PATH entry and
# the package code to the summary that msiinfo reads, and faketime runs both
# at the release's time.
find_program(HELLO_WIXL wixl)
find_program(HELLO_MSIBUILD msibuild)
find_program(HELLO_MSIINFO msiinfo)
find_program(HELLO_FAKETIME faketime)
if(NOT HELLO_WIXL)
    hello_missing("a release builds its Windows installers with wixl" INSTALL wixl REQUIRED ON)
endif()
if(NOT HELLO_MSIBUILD OR NOT HELLO_MSIINFO)
    hello_missing("a release finishes its Windows installers with msibuild and msiinfo"
                  INSTALL msitools REQUIRED ON)
endif()
if(NOT HELLO_FAKETIME)
    hello_missing("a release builds its Windows installers at its own time with faketime"
                  INSTALL faketime REQUIRED ON)
endif()

# winget's manifests are YAML, which the release program writes with
# Debian's python3-yaml.
if(HELLO_PYTHON)
    execute_process(COMMAND ${HELLO_PYTHON} -I -c "import yaml" RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_QUIET)
endif()
if(HELLO_PYTHON AND NOT status EQUAL 0)
    hello_missing("a release writes winget's manifests with python3-yaml" INSTALL python3-yaml
                  REQUIRED ON)
endif()

# Where users will download the release's files from, which the winget and
# Scoop manifests name; `{version}` stands for the version. The default is a
# placeholder in a domain that cannot exist, said here so that nobody
# publishes manifests that point nowhere.
# The download address must be https://, as winget takes no other. The
# repositories' address (release option HELLO_REPOSITORY_URL, under which
# apt/ and rpm/ go; empty: a placeholder) may be http:// too, as apt and dnf
# check each file by the release key. The release lays out what to upload
# for both in build/release/published/<host>/ (release/hello_release/published.py).
set(HELLO_DOWNLOAD_PLACEHOLDER "https://hello.invalid/download/{version}")
set(HELLO_DOWNLOAD_URL ${HELLO_DOWNLOAD_PLACEHOLDER} CACHE STRING
    "Where the release's files are downloaded from, https:// (winget takes no other), {version} for the version in the path: the winget and Scoop manifests point there")
set(HELLO_REPOSITORY_URL "" CACHE STRING
    "The web address, http:// or https://, that hello.sources and hello.repo name, under which apt/ and rpm/ are published; empty: a placeholder")
if(NOT HELLO_DOWNLOAD_URL MATCHES "^https://[^/ {}]+/[^ ]*$")
    message(FATAL_ERROR "HELLO_DOWNLOAD_URL is '${HELLO_DOWNLOAD_URL}', not an https:// address "
                        "with a path (winget takes only https://): set it to the folder the "
                        "release's files will be downloaded from, {version} for the version")
endif()
if(NOT HELLO_REPOSITORY_URL STREQUAL "" AND NOT HELLO_REPOSITORY_URL MATCHES "^https?://[^/ ]+(/[^ ]*)?$")
    message(FATAL_ERROR "HELLO_REPOSITORY_URL is '${HELLO_REPOSITORY_URL}', not an http:// or "
                        "https:// address: set it to where apt/ and rpm/ will be published")
endif()
set(placeholders "")
if(HELLO_DOWNLOAD_URL STREQUAL HELLO_DOWNLOAD_PLACEHOLDER)
    list(APPEND placeholders HELLO_DOWNLOAD_URL)
endif()
set(repository "${HELLO_REPOSITORY_URL}")
if(repository STREQUAL "")
    set(repository "a placeholder")
    list(APPEND placeholders HELLO_REPOSITORY_URL)
endif()
message(STATUS "the release's files are downloaded from ${HELLO_DOWNLOAD_URL} and its signed "
               "repositories are at ${repository}, uploaded from ${PROJECT_BINARY_DIR}/published/")
if(placeholders)
    list(JOIN placeholders " and " placeholders)
    message(STATUS "placeholders stand in for them until you set ${placeholders}")
endif()

# The release's manifest, release.json, which the release program reads:
# the project, the release's time, where its files go and where they will be
# downloaded from, the tools that make their bytes, and the manifest of each
# target's tree.
include(${CMAKE_CURRENT_LIST_DIR}/json.cmake)
get_property(targets GLOBAL PROPERTY hello_targets)
set(manifests "")
foreach(target IN LISTS targets)
    hello_target_get(${target} manifest)
    list(APPEND manifests ${manifest})
endforeach()
set(manifest "{}")
foreach(fact project version description homepage license source out stage repository_url revision
             download_url)
    set(value_project ${PROJECT_NAME})
    set(value_version ${PROJECT_VERSION})
    set(value_description ${PROJECT_DESCRIPTION})
    set(value_homepage ${PROJECT_HOMEPAGE_URL})
    set(value_license ${HELLO_LICENSE})
    set(value_source ${PROJECT_SOURCE_DIR})
    set(value_out ${PROJECT_BINARY_DIR})
    set(value_stage ${PROJECT_BINARY_DIR}/stage)
    set(value_repository_url "${HELLO_REPOSITORY_URL}")
    set(value_revision "${revision}")
    set(value_download_url ${HELLO_DOWNLOAD_URL})
    hello_json(value "${value_${fact}}")
    string(JSON manifest SET "${manifest}" ${fact} "${value}")
endforeach()
string(JSON manifest SET "${manifest}" epoch ${epoch})
set(tools "{}")
set(HELLO_CMAKE ${CMAKE_COMMAND})
set(HELLO_GIT "${checkout}")
foreach(tool tar gzip zip dpkg_deb rpmbuild cmake git gpg rpmsign apt_ftparchive createrepo_c wixl
             msibuild msiinfo faketime osslsigncode)
    string(TOUPPER ${tool} variable)
    set(value "${HELLO_${variable}}")
    if(NOT value)
        set(value "") # not found: the release says so if it needs it
    endif()
    hello_json(value "${value}")
    string(JSON tools SET "${tools}" ${tool} "${value}")
endforeach()
string(JSON manifest SET "${manifest}" tools "${tools}")
hello_json_array(value ${manifests})
string(JSON manifest SET "${manifest}" targets "${value}")
file(WRITE ${PROJECT_BINARY_DIR}/release.json "${manifest}\n")
list(TRANSFORM targets PREPEND build_ OUTPUT_VARIABLE builds)
add_custom_target(release ALL
                  COMMAND ${HELLO_RELEASE_PROGRAM} release --manifest ${PROJECT_BINARY_DIR}/release.json
                  COMMENT "Packing the release archives into ${PROJECT_BINARY_DIR}" VERBATIM)
if(builds)
    add_dependencies(release ${builds})
endif()
set(HELLO_SOURCE_ARCHIVE ${checkout})
