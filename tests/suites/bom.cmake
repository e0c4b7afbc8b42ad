# The bills of materials: the tree's or the release's, and each download's
# own, against the programs and their link maps (checks/test_bom.py,
# checks/test_download_bom.py, the rules of checks/bill_rules.py); and
# cdxgen's score of them, which runs on node.

# The checks read the bill with CycloneDX's schema (python3-jsonschema) and
# an .rpm with rpm's own parser (python3-rpm).
execute_process(COMMAND ${HELLO_PYTHON} -I -c "import jsonschema, rpm"
                RESULT_VARIABLE bom_python_status OUTPUT_QUIET ERROR_QUIET)
find_program(HELLO_NODE NAMES node nodejs)
find_program(HELLO_NPM npm)
if(NOT targets)
    # no program to describe
elseif(bom_missing)
    list(GET bom_missing 0 reason)
    hello_missing("the bill of materials needs each program's components: ${reason}" TESTS bom)
elseif(NOT bom_python_status EQUAL 0)
    set(bom_tests bom bom.ntia_self_test)
    foreach(name IN LISTS bom_downloads)
        list(APPEND bom_tests ${name}.bom)
    endforeach()
    hello_missing("the bill of materials check needs Python's jsonschema and rpm"
                  INSTALL python3-jsonschema python3-rpm TESTS ${bom_tests} REQUIRED ${HELLO_RELEASE})
else()
    # CycloneDX's schema, which the checks read from the package of its
    # JavaScript library that npm fetches into the build tree, its cache
    # there too; checks/bill.py pins its digest.
    if(HELLO_NPM)
        set(validator ${CMAKE_CURRENT_BINARY_DIR}/cyclonedx)
        file(MAKE_DIRECTORY ${validator})
        add_test(NAME bom.validator
                 COMMAND ${HELLO_NPM} pack --silent @cyclonedx/cyclonedx-library@7.1.0
                         --pack-destination ${validator}
                 WORKING_DIRECTORY ${validator})
        set_tests_properties(bom.validator PROPERTIES FIXTURES_SETUP cyclonedx ENVIRONMENT
            "npm_config_cache=${validator}/cache;npm_config_userconfig=${validator}/npmrc;npm_config_update_notifier=false;npm_config_fund=false;npm_config_audit=false")
    else()
        hello_missing("the bill's checks read CycloneDX's schema, which npm fetches" INSTALL npm
                      TESTS bom.validator REQUIRED ${HELLO_RELEASE})
    endif()
    if(HELLO_RELEASE)
        set(bom ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.cdx.json)
        # The download bills are read from the archives (and so by cdxgen
        # from shipped/).
        set(fixtures cyclonedx shipped)
        # Every program, and the release's own files: its archives,
        # installers, packages and image, each read from the release tree.
        hello_check(bom test_bom.py ${CMAKE_CURRENT_SOURCE_DIR}/checks/test_release_bom.py)
    else()
        # Not a release, so no release time: 1970's.
        set(bom ${CMAKE_CURRENT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.cdx.json)
        set(programs ${CMAKE_CURRENT_BINARY_DIR}/bom-programs.json)
        file(WRITE ${programs} "${bom_programs}\n")
        add_test(NAME bom.write
                 COMMAND ${HELLO_RELEASE_PROGRAM} bom --out ${bom} --project ${PROJECT_NAME}
                         --version ${PROJECT_VERSION} --epoch 0 --license ${HELLO_LICENSE}
                         --programs ${programs})
        set_tests_properties(bom.write PROPERTIES FIXTURES_SETUP bom)
        set(fixtures cyclonedx bom)
        hello_check(bom test_bom.py)
    endif()
    # python3-rpm keeps a database in ~/.rpmdb for a user who is not root:
    # HOME is a folder of the build tree for it.
    set(bom_home ${CMAKE_CURRENT_BINARY_DIR}/bom-home)
    file(MAKE_DIRECTORY ${bom_home})
    if(TEST bom)
        set_tests_properties(bom PROPERTIES FIXTURES_REQUIRED "${fixtures}" ENVIRONMENT HOME=${bom_home}
                             LABELS user)
    endif()
    # The NTIA check catches each minimum element taken from the bill.
    hello_check(bom.ntia_self_test test_ntia.py)
    if(TEST bom.ntia_self_test)
        set_tests_properties(bom.ntia_self_test PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    endif()
    # Each download's own bill, of its program as installed or unpacked,
    # which is the same component as in the tree's bill.
    foreach(name IN LISTS bom_downloads)
        hello_check(${name}.bom test_download_bom.py --target ${name})
        if(TEST ${name}.bom)
            set_tests_properties(${name}.bom PROPERTIES FIXTURES_REQUIRED "${fixtures};${${name}_bom_fixture}")
        endif()
    endforeach()
endif()

# cdxgen's cdx-validate scores the bills as a reader who runs it would:
# installed from tests/bom/cdxgen/package-lock.json into the build tree, its
# cache there too, and run on the tree's or release's bill and each
# download's own, each bill an argument after `--`.
if(NOT targets OR bom_missing)
    # no bill
elseif(NOT HELLO_NODE OR NOT HELLO_NPM)
    hello_missing("cdxgen's score of the bill of materials needs node and npm" INSTALL nodejs npm
                  TESTS bom.scvs REQUIRED ${HELLO_RELEASE})
else()
    set(cdxgen ${CMAKE_CURRENT_BINARY_DIR}/cdxgen)
    configure_file(bom/cdxgen/package.json ${cdxgen}/package.json COPYONLY)
    configure_file(bom/cdxgen/package-lock.json ${cdxgen}/package-lock.json COPYONLY)
    set(scored ${bom})
    set(scored_fixtures ${fixtures})
    foreach(name IN LISTS bom_downloads)
        list(APPEND scored ${${name}_bom})
        list(APPEND scored_fixtures ${${name}_bom_fixture})
    endforeach()
    list(REMOVE_DUPLICATES scored_fixtures)
    add_test(NAME bom.scvs
             COMMAND ${CMAKE_COMMAND} -DNPM=${HELLO_NPM} -DNODE=${HELLO_NODE} -DFOLDER=${cdxgen}
                     -DCHECK=${CMAKE_CURRENT_SOURCE_DIR}/bom/scvs.js
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/bom/cdxgen.cmake -- ${scored})
    set_tests_properties(bom.scvs PROPERTIES FIXTURES_REQUIRED "${scored_fixtures}"
                         SKIP_REGULAR_EXPRESSION "skipped: " TIMEOUT 900
                         ENVIRONMENT "npm_config_cache=${cdxgen}/cache;npm_config_userconfig=${cdxgen}/npmrc;npm_config_update_notifier=false;npm_config_fund=false;npm_config_audit=false")
endif()
