# What a release gives Windows users beyond the zips: its installers, run
# under Wine as a user installs, upgrades and removes hello
# (checks/test_msi.py), in a Wine prefix of their own, so that what they
# install and write into PATH leaves the cases' prefix as it was; and the
# winget and Scoop manifests, checked against the release's files
# (checks/test_manifests.py).
if(NOT HELLO_RELEASE)
    return()
endif()

set(msi_targets "")
set(msi_runner "")
foreach(name IN LISTS targets)
    hello_target_get(${name} format runner)
    if(format STREQUAL "PE")
        list(APPEND msi_targets ${name})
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
    hello_check(release.msi test_msi.py)
    set_tests_properties(release.msi PROPERTIES FIXTURES_REQUIRED msi-wine
                         ENVIRONMENT "${environment}" TIMEOUT 600)
endif()

if(msi_targets)
    hello_check(release.manifests test_manifests.py)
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
