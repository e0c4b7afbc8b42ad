# What a release makes, checked from outside: the archives and what they
# hold (the fixture `shipped`), the packages (packages/), the build
# information and, where asked for, a rebuild in a bare Debian root.

if(HELLO_RELEASE)
    find_program(HELLO_UNZIP unzip)
    if(NOT HELLO_UNZIP)
        hello_missing("the release's check of its zips needs unzip" INSTALL unzip REQUIRED ON)
    endif()
    set(shipped ${PROJECT_BINARY_DIR}/shipped)
    # Named hello-<version>-<target>.<tar.gz or zip>; a Windows program's
    # installer hello-<version>-<target>.msi.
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
    add_test(NAME release.archives
             COMMAND ${CMAKE_COMMAND} -DFROM=${PROJECT_BINARY_DIR} -DINTO=${shipped}
                     -DPROJECT=${PROJECT_NAME} -DVERSION=${PROJECT_VERSION} "-DARCHIVES=${archives}"
                     "-DDESCRIPTION=${PROJECT_DESCRIPTION}" "-DPACKAGES=${HELLO_PACKAGE_FILES}" "-DINSTALLERS=${installers}"
                     -DSOURCE=${HELLO_SOURCE_ARCHIVE} -DEPOCH=${HELLO_SOURCE_DATE_EPOCH}
                     -DTAR=${HELLO_TAR} -DUNZIP=${HELLO_UNZIP} -P ${CMAKE_CURRENT_SOURCE_DIR}/archives.cmake)
    set_tests_properties(release.archives PROPERTIES FIXTURES_SETUP shipped)
    # README.md's install and uninstall, as a user pastes them, on the
    # release's archive for this machine.
    add_test(NAME release.readme
             COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md -DFROM=${PROJECT_BINARY_DIR}
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/readme -P ${CMAKE_CURRENT_SOURCE_DIR}/readme.cmake)
    # The build information, as whoever rebuilds the release reads it.
    find_program(HELLO_DPKG_QUERY dpkg-query)
    add_test(NAME release.buildinfo
             COMMAND ${CMAKE_COMMAND} -DFROM=${PROJECT_BINARY_DIR} -DPROJECT=${PROJECT_NAME}
                     -DVERSION=${PROJECT_VERSION} -DEPOCH=${HELLO_SOURCE_DATE_EPOCH}
                     -DDPKG_QUERY=${HELLO_DPKG_QUERY} -DPYTHON=${HELLO_PYTHON}
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/buildinfo.cmake)
    # cmake/rebuild on a small release of the tests' own, with stand-ins
    # for the tools that make and enter its root: fast, with no network and
    # no root, each case a test.
    find_program(HELLO_UNSHARE unshare)
    foreach(case source buildinfo gone other other_on same program new)
        add_test(NAME rebuild.${case}
                 COMMAND ${CMAKE_COMMAND} -DRECIPE=${PROJECT_SOURCE_DIR}/cmake/rebuild
                         -DSTAND_IN=${CMAKE_CURRENT_SOURCE_DIR}/stand-in/rebuild-root -DCASE=${case}
                         -DWORK=${CMAKE_CURRENT_BINARY_DIR}/rebuild-${case} -DUNSHARE=${HELLO_UNSHARE}
                         -P ${CMAKE_CURRENT_SOURCE_DIR}/rebuild-cases.cmake)
        set_tests_properties(rebuild.${case} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: ")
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
        add_test(NAME release.rebuild
                 COMMAND ${CMAKE_COMMAND} -DRECIPE=${PROJECT_SOURCE_DIR}/cmake/rebuild
                         -DFROM=${PROJECT_BINARY_DIR} -DROOT=${CMAKE_CURRENT_BINARY_DIR}/rebuild-root
                         -DPROJECT=${PROJECT_NAME} -DVERSION=${PROJECT_VERSION}
                         -P ${CMAKE_CURRENT_SOURCE_DIR}/rebuild.cmake)
        set_tests_properties(release.rebuild PROPERTIES TIMEOUT 4000 RUN_SERIAL TRUE
                             SKIP_REGULAR_EXPRESSION "skipped: ")
    endif()
endif()
