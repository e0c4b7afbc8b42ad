# What a release makes, checked from outside: the archives and what they
# hold (the fixture `shipped`), the packages (packages/), the build
# information, the published tree and, where asked for, a rebuild in a
# bare Debian root.

if(HELLO_RELEASE)
    find_program(HELLO_UNZIP unzip)
    if(NOT HELLO_UNZIP)
        hello_missing("the release's check of its zips needs unzip" INSTALL unzip REQUIRED ON)
    endif()
    # The fixture `shipped`: the archives unpacked here, which later suites
    # read (checks/test_archives.py).
    set(shipped ${PROJECT_BINARY_DIR}/shipped)
    # The downloads, which the bills' suite reads: hello-<version>-<target>
    # .tar.gz or .zip, and a Windows program's installer .msi.
    set(archives "")
    set(installers "")
    foreach(name IN LISTS targets)
        hello_target_get(${name} archive format)
        list(APPEND archives hello-${PROJECT_VERSION}-${name}.${archive})
        if(format STREQUAL "PE")
            list(APPEND installers hello-${PROJECT_VERSION}-${name}.msi)
        endif()
    endforeach()
    # The .deb and .rpm packages, and what they hold (packages/).
    add_subdirectory(packages)
    # The release's files, its archives and what they hold, then each
    # archive unpacked into shipped/.
    hello_check(release.archives test_archives.py)
    set_tests_properties(release.archives PROPERTIES FIXTURES_SETUP shipped)
    # README.md's install and uninstall, as a user pastes them, on the
    # release's archive for this machine.
    hello_check(release.readme test_readme.py)
    set_tests_properties(release.readme PROPERTIES LABELS user) # root runs the blocks as nobody
    # The build information, as whoever rebuilds the release reads it.
    hello_check(release.buildinfo test_buildinfo.py)
    # The published tree served as the hosts it names: every address the
    # release gives answers with the bytes the sums file gives.
    hello_check(release.published test_published.py)
    # cmake/rebuild on a small release of the tests' own, with stand-ins
    # for the tools that make and enter its root: fast, with no network and
    # no root, each case a test.
    foreach(case source buildinfo gone other other_on same program new unrebuilt signed signed_no_key
                 zip)
        hello_check(rebuild.${case} "test_rebuild.py::test_rebuild[${case}]")
        set_tests_properties(rebuild.${case} PROPERTIES LABELS user) # in a user namespace
    endforeach()
    # The release rebuilt by cmake/rebuild in a bare Debian root, every file
    # the same, and with one package at another version, only what it
    # shapes differs. Heavy (a root of some 6 GB, minutes of installs), so
    # only where asked for; .ci/run runs it.
    option(HELLO_REBUILD_TEST "Rebuild the release in a bare Debian root and compare every file" OFF)
    find_program(HELLO_DEBOOTSTRAP debootstrap PATHS /usr/sbin /sbin)
    if(HELLO_REBUILD_TEST AND NOT HELLO_DEBOOTSTRAP)
        hello_missing("the rebuild check makes its root with debootstrap" INSTALL debootstrap
                      TESTS release.rebuild)
    elseif(HELLO_REBUILD_TEST)
        hello_check(release.rebuild test_release_rebuild.py)
        set_tests_properties(release.rebuild PROPERTIES TIMEOUT 4000 RUN_SERIAL TRUE)
    endif()
endif()
