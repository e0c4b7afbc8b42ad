# Each target's program, as built or, in a release, as unpacked from its
# archive: its notices against its link, its table of cases on its runner
# (under Wine in one shared prefix for the Windows targets), what it links,
# what ships, its tree's flags, and the checks of its CPU. The checks of
# the notices, of what links and of what ships are in checks/, one file
# for each system's programs (links_linux.py, shipped_windows.py): they
# find the program themselves, in the tree or in shipped/.

# The kind of Wine prefix that runs every Windows target's program: win64
# where one needs it, which runs 32-bit programs too (WOW64), else Wine's
# default.
set(wine_arch "")
foreach(name IN LISTS targets)
    hello_target_get(${name} winearch)
    if(winearch)
        set(wine_arch ${winearch})
    endif()
endforeach()

# Wine's environment for the tests that run in the prefix `name` of this
# tree: the prefix, its server's socket (TMPDIR) and Wine's XDG folders
# beside it, its kind, and no desktop integration writing into HOME.
function(hello_wine_environment out name)
    set(xdg ${CMAKE_CURRENT_BINARY_DIR}/${name}-xdg)
    set(environment WINEDEBUG=-all WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/${name}
                    TMPDIR=${CMAKE_CURRENT_BINARY_DIR}/${name}-tmp
                    XDG_CACHE_HOME=${xdg}/cache XDG_CONFIG_HOME=${xdg}/config
                    XDG_DATA_HOME=${xdg}/data XDG_STATE_HOME=${xdg}/state
                    WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d)
    if(wine_arch)
        list(APPEND environment WINEARCH=${wine_arch})
    endif()
    set(${out} ${environment} PARENT_SCOPE)
endfunction()

# The locale tests make a French locale from the locales package's source.
find_program(HELLO_LOCALEDEF localedef)
set(hello_french_missing "")
if(NOT HELLO_LOCALEDEF OR NOT EXISTS /usr/share/i18n/locales/fr_FR)
    set(hello_french_missing "the locale tests make a French locale with localedef from \
/usr/share/i18n/locales")
endif()

include(${PROJECT_SOURCE_DIR}/cmake/json.cmake)
set(bom_programs "[]")
set(bom_files "")
set(bom_downloads "")
set(bom_missing "")
foreach(name IN LISTS targets)
    hello_target_get(${name} system format runner runner_missing also_cpus installed
                     notices_missing tree map components installed_bom packages)
    string(TOLOWER ${system} system)
    set(folder hello-${PROJECT_VERSION}-${name})
    if(HELLO_RELEASE)
        cmake_path(APPEND shipped ${folder} ${installed} OUTPUT_VARIABLE program)
        cmake_path(NORMAL_PATH program)
        set(fixtures shipped)
    else()
        hello_target_get(${name} program)
        set(fixtures "")
    endif()

    # Its notices against its link, in its install or its archive; and
    # the program in the bill of materials.
    if(notices_missing)
        hello_missing("the ${name} notices: ${notices_missing}" TESTS ${name}.notices ${name}.locale)
        list(APPEND bom_missing "${notices_missing}")
    else()
        # Outside a release the check installs the tree into
        # <name>-installed, which the bill's checks read then.
        if(HELLO_RELEASE)
            set(root ${shipped}/${folder})
            set(root_fixture shipped)
        else()
            set(root ${CMAKE_CURRENT_BINARY_DIR}/${name}-installed)
            set(root_fixture ${name}.installed)
        endif()
        hello_check(${name}.notices notices.py --target ${name})
        set_tests_properties(${name}.notices PROPERTIES FIXTURES_REQUIRED "${fixtures}")
        if(NOT HELLO_RELEASE)
            set_tests_properties(${name}.notices PROPERTIES FIXTURES_SETUP ${root_fixture})
        endif()
        # Outside a release there are no archives.
        cmake_path(NORMAL_PATH installed OUTPUT_VARIABLE path)
        set(bom_program "{}")
        foreach(field target archive path file record)
            set(value_target ${name})
            set(value_archive "")
            set(value_path ${path})
            set(value_file ${program})
            set(value_record ${components})
            hello_json(value "${value_${field}}")
            string(JSON bom_program SET "${bom_program}" ${field} "${value}")
        endforeach()
        string(JSON at LENGTH "${bom_programs}")
        string(JSON bom_programs SET "${bom_programs}" ${at} "${bom_program}")
        list(APPEND bom_files ${program} ${map})
        cmake_path(APPEND root ${installed_bom} OUTPUT_VARIABLE download_bom)
        cmake_path(APPEND root ${installed} OUTPUT_VARIABLE download_program)
        cmake_path(NORMAL_PATH download_bom)
        cmake_path(NORMAL_PATH download_program)
        list(APPEND bom_downloads ${name})
        set(${name}_bom_fixture ${root_fixture})
        set(${name}_bom ${download_bom})
        set(${name}_bom_program ${download_program})
    endif()

    set(environment "")
    # What it needs to load: static on Linux, KERNEL32.dll and msvcrt.dll on
    # Windows, with no function the oldest Windows it is for lacks.
    set(links LINKS links_${system}.py --target ${name})
    if(HELLO_RELEASE)
        hello_check(${name}.shipped shipped_${system}.py --target ${name})
        set_tests_properties(${name}.shipped PROPERTIES FIXTURES_REQUIRED shipped)
    endif()
    # Its tree takes none of the builder's flags.
    hello_target_get(${name} configure)
    add_test(NAME ${name}.flags
             COMMAND ${CMAKE_COMMAND} "-DCONFIGURE=${configure}"
                     -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/${name}-flags -P ${CMAKE_CURRENT_SOURCE_DIR}/flags.cmake)
    # Built in French, its tree makes the same link map, notices and program.
    if(NOT notices_missing)
        if(hello_french_missing)
            hello_missing("${hello_french_missing}" INSTALL locales TESTS ${name}.locale)
        else()
            add_test(NAME ${name}.locale
                     COMMAND ${CMAKE_COMMAND} "-DCONFIGURE=${configure}" -DTREE=${tree}
                             -DLOCALEDEF=${HELLO_LOCALEDEF}
                             -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/${name}-locale
                             -P ${CMAKE_CURRENT_SOURCE_DIR}/locale.cmake)
        endif()
    endif()

    # A RISC-V program needs nothing beyond RV64GC, the CPU its download is for.
    hello_target_get(${name} arch)
    if(arch STREQUAL "riscv64")
        hello_check(${name}.rv64gc rv64gc.py --target ${name})
        set_tests_properties(${name}.rv64gc PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    endif()
    if(format STREQUAL "ELF" AND NOT runner AND NOT runner_missing) # runs here as itself
        add_test(NAME ${name}.empty_root
                 COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program}
                         -DROOT=${CMAKE_CURRENT_BINARY_DIR}/${name}-root
                         -P ${CMAKE_CURRENT_SOURCE_DIR}/empty-root.cmake)
        # In a user namespace for a user who is not root.
        set_tests_properties(${name}.empty_root PROPERTIES FIXTURES_REQUIRED "${fixtures}"
                             SKIP_REGULAR_EXPRESSION "skipped: " LABELS user)
    endif()

    if(runner_missing)
        list(TRANSFORM also_cpus PREPEND ${name}@ OUTPUT_VARIABLE also_names)
        string(REGEX REPLACE ": (dpkg --add-architecture|apt-get install) .*$" "" runner_missing
               "${runner_missing}")
        hello_missing("the ${name} table needs a runner: ${runner_missing}" INSTALL ${packages}
                      TESTS ${name} ${also_names} REQUIRED ${HELLO_RELEASE})
        hello_tests(${name} ${program} ${format} ${links} FIXTURES ${fixtures})
        continue()
    endif()
    if(format STREQUAL "PE")
        # One Wine prefix in the build tree for every case of every Windows
        # target, of the kind that runs all their programs, its server
        # started once for the run with none of a case's descriptors and its
        # socket in the build tree too, and stopped once the cases of every
        # target are done: they run side by side on it. No desktop
        # integration writing into HOME, and no Wine left behind. Wine's XDG
        # folders are in the build tree as well: fontconfig writes its cache
        # of a font folder that no system cache covers (~/.fonts, or fonts
        # added since fc-cache ran) into XDG_CACHE_HOME.
        cmake_path(GET runner PARENT_PATH wine_bin)
        find_program(WINESERVER wineserver HINTS ${wine_bin} REQUIRED)
        hello_wine_environment(environment wine)
        if(NOT TEST wine.start)
            add_test(NAME wine.start
                     COMMAND ${CMAKE_COMMAND} -DWINE=${runner} -DWINESERVER=${WINESERVER}
                             -P ${CMAKE_CURRENT_SOURCE_DIR}/wine.cmake)
            add_test(NAME wine.stop
                     COMMAND ${CMAKE_COMMAND} -DWINESERVER=${WINESERVER}
                             -P ${CMAKE_CURRENT_SOURCE_DIR}/wine-stop.cmake)
            set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${environment}")
            set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${environment}")
        endif()
        list(APPEND fixtures wine)
        # The program named by a relative path, as by hand, still runs in
        # the case that changes directory.
        cmake_path(RELATIVE_PATH program BASE_DIRECTORY ${PROJECT_BINARY_DIR} OUTPUT_VARIABLE relative)
        if(TARGET hello_cases)
            add_test(NAME ${name}.relative_path
                     COMMAND hello_cases --target=windows --gtest_filter=cases.wildcard_expands
                             -- ${runner} ${relative}
                     WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
            set_tests_properties(${name}.relative_path PROPERTIES FIXTURES_REQUIRED "${fixtures}"
                                 ENVIRONMENT "${environment}" TIMEOUT ${case_timeout})
        endif()
    endif()
    hello_tests(${name} ${program} ${format} TABLE RUNNER ${runner} ${links}
                FIXTURES ${fixtures} ENVIRONMENT ${environment})
    # The table again on each further CPU the target is for: <name>@<cpu>.
    foreach(cpu IN LISTS also_cpus)
        hello_target_get(${name} runner_${cpu})
        hello_tests(${name}@${cpu} ${program} ${format} TABLE RUNNER ${runner_${cpu}}
                    FIXTURES ${fixtures} ENVIRONMENT ${environment})
    endforeach()
endforeach()
