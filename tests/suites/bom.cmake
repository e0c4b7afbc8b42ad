# The bills of materials: the tree's or the release's, and each download's
# own, against the programs and their link maps.

# The bill of materials, checked by CycloneDX's own library, which npm
# installs from tests/bom/package-lock.json into the build tree, its cache
# there too: a release's, and outside a release one of the programs as
# built. Every program in it by its digest.
find_program(HELLO_NODE NAMES node nodejs)
find_program(HELLO_NPM npm)
if(NOT targets)
    # no program to describe
elseif(bom_missing)
    list(GET bom_missing 0 reason)
    hello_missing("the bill of materials needs each program's components: ${reason}" TESTS bom)
elseif(NOT HELLO_NODE OR NOT HELLO_NPM)
    hello_missing("the bill of materials check needs node and npm" INSTALL nodejs npm
                  TESTS bom bom.scvs REQUIRED ${HELLO_RELEASE})
else()
    set(validator ${CMAKE_CURRENT_BINARY_DIR}/cyclonedx)
    configure_file(bom/package.json ${validator}/package.json COPYONLY)
    configure_file(bom/package-lock.json ${validator}/package-lock.json COPYONLY)
    set(npm_environment npm_config_cache=${validator}/cache npm_config_userconfig=${validator}/npmrc
                        npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false)
    # Only what the JSON check needs: not the optional XML validator, which
    # would build native code.
    add_test(NAME bom.validator COMMAND ${HELLO_NPM} ci --ignore-scripts --omit=optional
             WORKING_DIRECTORY ${validator})
    set_tests_properties(bom.validator PROPERTIES FIXTURES_SETUP cyclonedx
                         ENVIRONMENT "${npm_environment}")
    if(HELLO_RELEASE)
        set(bom ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.cdx.json)
        set(fixtures cyclonedx shipped)
        set(dated --epoch=${HELLO_SOURCE_DATE_EPOCH})
        set(downloads_dated ${dated})
        # Each archive holds its program, and so does each package, as
        # taken out of it (packages/); each installer installs its program.
        foreach(archive IN LISTS archives)
            list(APPEND dated --archive=${PROJECT_BINARY_DIR}/${archive})
        endforeach()
        foreach(installer IN LISTS installers)
            list(APPEND dated --installer=${PROJECT_BINARY_DIR}/${installer})
        endforeach()
        list(APPEND dated ${HELLO_PACKAGE_BOM_ARGS})
        # The container image holds the Linux programs.
        list(APPEND dated --image=${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}-oci.tar)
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
        set(dated --epoch=0)
        set(downloads_dated "") # dated as the environment of their install says
    endif()
    # Each program followed by its link map, which the check reads.
    add_test(NAME bom COMMAND ${HELLO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/bom/check.js ${dated} ${bom}
                              ${bom_files})
    # rpm, which the check asks of an .rpm, keeps a database in ~/.rpmdb for
    # a user who is not root: HOME is a folder of the build tree for it.
    file(MAKE_DIRECTORY ${validator}/home)
    set_tests_properties(bom PROPERTIES FIXTURES_REQUIRED "${fixtures}"
                         ENVIRONMENT "NODE_PATH=${validator}/node_modules;HOME=${validator}/home")
    if(HELLO_PACKAGE_BOM_ARGS)
        set_property(TEST bom APPEND PROPERTY FIXTURES_REQUIRED packages.unpacked)
    endif()
    # The NTIA check catches each minimum element taken from the bill.
    add_test(NAME bom.ntia_self_test
             COMMAND ${HELLO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/bom/ntia.js --self-test ${bom})
    set_tests_properties(bom.ntia_self_test PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    # cdxgen's cdx-validate scores the bills as a reader who runs it would:
    # installed from tests/bom/cdxgen/package-lock.json into the build tree,
    # its cache there too, and run on the tree's or release's bill and each
    # download's own.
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
    list(JOIN scored "|" scored_arg)
    add_test(NAME bom.scvs
             COMMAND ${CMAKE_COMMAND} -DNPM=${HELLO_NPM} -DNODE=${HELLO_NODE} -DFOLDER=${cdxgen}
                     -DCHECK=${CMAKE_CURRENT_SOURCE_DIR}/bom/scvs.js "-DBILLS=${scored_arg}"
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/bom/cdxgen.cmake)
    set_tests_properties(bom.scvs PROPERTIES FIXTURES_REQUIRED "${scored_fixtures}"
                         SKIP_REGULAR_EXPRESSION "skipped: " TIMEOUT 900
                         ENVIRONMENT "npm_config_cache=${cdxgen}/cache;npm_config_userconfig=${cdxgen}/npmrc;npm_config_update_notifier=false;npm_config_fund=false;npm_config_audit=false")
    # Each download's own bill, of its program as installed or unpacked,
    # which is the same component as in the tree's bill.
    foreach(name IN LISTS bom_downloads)
        hello_target_get(${name} map)
        add_test(NAME ${name}.bom
                 COMMAND ${HELLO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/bom/check.js ${downloads_dated}
                         --same-as=${bom} ${${name}_bom} ${${name}_bom_program} ${map})
        set_tests_properties(${name}.bom PROPERTIES FIXTURES_REQUIRED "${fixtures};${${name}_bom_fixture}"
                             ENVIRONMENT NODE_PATH=${validator}/node_modules)
    endforeach()
endif()
