# What a release gives Windows users beyond the zips: its installers, run
# under Wine as a user installs, upgrades and removes hello (msi.cmake), in
# a Wine prefix of their own, so that what they install and write into PATH
# leaves the cases' prefix as it was; and the winget and Scoop manifests,
# checked against the release's files (manifests.py).
if(NOT HELLO_RELEASE)
    return()
endif()

set(msi_targets "")
set(msi_runner "")
foreach(name IN LISTS targets)
    hello_target_get(${name} format runner arch)
    if(format STREQUAL "PE")
        list(APPEND msi_targets ${name}:${arch})
        if(runner)
            set(msi_runner ${runner})
        endif()
    endif()
endforeach()

if(msi_targets AND NOT msi_runner)
    hello_missing("the installers' tests run them under Wine" INSTALL wine TESTS release.msi
                  REQUIRED ON)
elseif(msi_targets)
    hello_wine_environment(environment wine-msi)
    add_test(NAME msi.wine.start
             COMMAND ${CMAKE_COMMAND} -DWINE=${msi_runner} -DWINESERVER=${WINESERVER}
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/wine.cmake)
    # The prefix goes once the test is done: some 1.3 GB that nothing reads again.
    set(remove ${CMAKE_CURRENT_BINARY_DIR}/wine-msi ${CMAKE_CURRENT_BINARY_DIR}/wine-msi-tmp
               ${CMAKE_CURRENT_BINARY_DIR}/wine-msi-xdg)
    add_test(NAME msi.wine.stop
             COMMAND ${CMAKE_COMMAND} -DWINESERVER=${WINESERVER} "-DREMOVE=${remove}"
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/wine-stop.cmake)
    set_tests_properties(msi.wine.start PROPERTIES FIXTURES_SETUP msi-wine ENVIRONMENT "${environment}")
    set_tests_properties(msi.wine.stop PROPERTIES FIXTURES_CLEANUP msi-wine ENVIRONMENT "${environment}")
    add_test(NAME release.msi
             COMMAND ${CMAKE_COMMAND} -DWINE=${msi_runner} "-DRELEASE_PROGRAM=${HELLO_RELEASE_PROGRAM}"
                     -DMANIFEST=${PROJECT_BINARY_DIR}/release.json -DFROM=${PROJECT_BINARY_DIR}
                     -DSHIPPED=${shipped} -DMSIINFO=${HELLO_MSIINFO}
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/msi -DPROJECT=${PROJECT_NAME}
                     -DVERSION=${PROJECT_VERSION} "-DTARGETS=${msi_targets}"
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/msi.cmake)
    set_tests_properties(release.msi PROPERTIES FIXTURES_REQUIRED "shipped;msi-wine"
                         ENVIRONMENT "${environment}" TIMEOUT 600)
endif()

if(msi_targets AND HELLO_PYTHON)
    add_test(NAME release.manifests
             COMMAND ${HELLO_PYTHON} -I -B ${CMAKE_CURRENT_SOURCE_DIR}/manifests.py
                     --release ${PROJECT_BINARY_DIR} --version ${PROJECT_VERSION}
                     --download-url ${HELLO_DOWNLOAD_URL} "--targets=${msi_targets}")
elseif(msi_targets)
    hello_missing("the check of the winget and Scoop manifests runs Python"
                  INSTALL ${HELLO_PYTHON_PACKAGES} TESTS release.manifests REQUIRED ON)
endif()

# Each Windows program, in its zip and its installer, and each installer,
# signed with Authenticode by the certificate that HELLO_AUTHENTICODE_CERT
# names as the release is made, or by none without it.
foreach(name IN LISTS targets)
    hello_target_get(${name} format)
    if(format STREQUAL "PE")
        hello_check(${name}.authenticode test_authenticode.py --target ${name})
    endif()
endforeach()
