# A target of the release: its record (record.cmake) read, then configured
# now in a tree of its own under the build tree, with its record as the
# toolchain file, and built with this tree. Its facts are kept for the
# tests and the release, read by hello_target_get: those its record
# declares, and those its tree found: where its program is, what runs it
# here or why nothing does. A target whose tools are
# missing is skipped with the toolchain's own reason, one whose tree fails
# otherwise with that tree's own error, or either fails the configure step
# where it must be there.
#   hello_target(name)
#   hello_target_get(name fact...)
include(${CMAKE_CURRENT_LIST_DIR}/record.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/musl-source.cmake)

# The builder's flags are this tree's: CMake takes CXXFLAGS and LDFLAGS from
# the environment for it, with CPPFLAGS passed in CXXFLAGS as packagers do.
# A target's tree gets none of them, nor any other variable CMake reads
# flags from: its compiler is another machine's, and its flags are its
# toolchain file's and the project's alone. Its cached flags are made anew
# at each configure, so a tree configured once with the builder's flags
# loses them too.
set(hello_builder_flags CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RCFLAGS)
set(hello_flag_caches CMAKE_CXX_FLAGS CMAKE_C_FLAGS CMAKE_RC_FLAGS CMAKE_EXE_LINKER_FLAGS
                      CMAKE_SHARED_LINKER_FLAGS CMAKE_MODULE_LINKER_FLAGS)
list(TRANSFORM hello_builder_flags PREPEND --unset= OUTPUT_VARIABLE hello_unset_flags)
list(TRANSFORM hello_flag_caches PREPEND -U OUTPUT_VARIABLE hello_uncache_flags)

# A Makefile generator's nested build runs as $(MAKE), which make knows for
# a recursive one and hands its job server; any other build tool runs the
# tree's build by cmake --build.
if(CMAKE_GENERATOR MATCHES "Make")
    set(hello_nested_build "$(MAKE)")
else()
    set(hello_nested_build ${CMAKE_COMMAND} --build .)
endif()

# What a target's tree finds, in its manifest hello-target.json
# (CMakeLists.txt writes it), and the tree itself with the command that
# configures it and the manifest: runner_<cpu> is the runner on each CPU of
# the record's hello_also_cpus.
set(hello_tree_facts program installed installed_bom format dump windres runner runner_missing
                     map components notices notices_missing)
set(hello_discovered_facts tree configure manifest ${hello_tree_facts})

function(hello_target name)
    hello_record_read(${name} fact_)
    foreach(fact IN LISTS hello_record_facts ITEMS system)
        set_property(GLOBAL PROPERTY hello_target_${name}_${fact} "${fact_${fact}}")
    endforeach()
    if(NOT HELLO_TARGETS STREQUAL "all" AND NOT name IN_LIST HELLO_TARGETS)
        if(HELLO_RELEASE)
            message(FATAL_ERROR "a release makes every target: ${name} is not in HELLO_TARGETS")
        endif()
        return()
    endif()
    set(dir ${PROJECT_BINARY_DIR}/${name})
    # A musl that the distribution lacks, built from source for the tree.
    set(musl "")
    if(fact_musl_source_version)
        hello_musl_source(${name} musl reason install)
        if(reason)
            hello_missing("${reason}" INSTALL ${install} TESTS ${name} REQUIRED ${HELLO_RELEASE})
            return()
        endif()
    endif()
    # How its tree is configured, less the tree's folder: kept, so that a
    # test configures one the same way with flags in its environment.
    set(configure ${CMAKE_COMMAND} -E env ${hello_unset_flags}
                  ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -G ${CMAKE_GENERATOR}
                  -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM} ${hello_uncache_flags} ${musl}
                  --toolchain ${HELLO_RECORDS}/${name}.cmake
                  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                  -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
                  -DHELLO_RELEASE=${HELLO_RELEASE} -DHELLO_PYTHON=${HELLO_PYTHON})
    execute_process(COMMAND ${configure} -B ${dir}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        # A toolchain file that misses a tool says so itself, by a message
        # from a file under cmake/ naming what to install: that message is
        # the reason. Any other failure (a compiler that runs but fails its
        # check, a tool that errs, the tree's own error) is told in the
        # tree's own words, whole, with the logs CMake kept of it.
        set(install "")
        string(FIND "${errors}" "CMake Error" at)
        if(at GREATER -1)
            string(SUBSTRING "${errors}" ${at} -1 first)
        else()
            set(first "")
        endif()
        string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" source "${PROJECT_SOURCE_DIR}")
        if(first MATCHES "^CMake Error at (${source}/)?cmake/[^/\n]+\\.cmake:[0-9]+ \\(message\\):\n(.*)")
            string(REGEX REPLACE "\nCall Stack \\(most recent call first\\):.*" "" reason
                   "${CMAKE_MATCH_2}")
            string(REGEX REPLACE "[ \n]+" " " reason "${reason}")
            string(STRIP "${reason}" reason)
            # The install line the toolchain gives is the record's packages.
            string(REGEX REPLACE ": (dpkg --add-architecture|apt-get install) .*$" "" reason "${reason}")
            set(reason "the ${name} target needs its tools: ${reason}")
            set(install ${fact_packages})
        else()
            string(STRIP "${errors}" text)
            if(text STREQUAL "")
                string(STRIP "${output}" text)
            endif()
            # Indented and without blank lines, every line is shown as the
            # tree wrote it.
            string(REGEX REPLACE "[ \t]*\n([ \t]*\n)*" "\n    " text "    ${text}")
            set(logs "")
            foreach(log CMakeError.log CMakeOutput.log)
                if(EXISTS ${dir}/CMakeFiles/${log})
                    list(APPEND logs ${dir}/CMakeFiles/${log})
                endif()
            endforeach()
            if(logs)
                list(JOIN logs " and " logs)
                set(logs "\nIts logs: ${logs}")
            endif()
            set(reason "the ${name} target's tree ${dir} failed to configure:\n${text}${logs}")
        endif()
        hello_missing("${reason}" INSTALL ${install} TESTS ${name} REQUIRED ${HELLO_RELEASE})
        return()
    endif()
    set(manifest ${dir}/hello-target.json)
    file(READ ${manifest} json)
    foreach(fact IN LISTS hello_tree_facts)
        string(JSON ${fact} GET "${json}" ${fact})
    endforeach()
    foreach(cpu IN LISTS fact_also_cpus)
        string(JSON runner_${cpu} GET "${json}" runners ${cpu})
    endforeach()
    add_custom_target(build_${name} ALL COMMAND ${hello_nested_build} WORKING_DIRECTORY ${dir}
                      BYPRODUCTS ${program} COMMENT "Building ${name} in ${dir}" VERBATIM)
    set(tree ${dir})
    foreach(fact IN LISTS hello_discovered_facts)
        set_property(GLOBAL PROPERTY hello_target_${name}_${fact} "${${fact}}")
    endforeach()
    foreach(cpu IN LISTS fact_also_cpus)
        set_property(GLOBAL PROPERTY hello_target_${name}_runner_${cpu} "${runner_${cpu}}")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY hello_targets ${name})
endfunction()

# Each fact of the target `name` as a variable of that name.
function(hello_target_get name)
    foreach(fact IN LISTS ARGN)
        get_property(known GLOBAL PROPERTY hello_target_${name}_${fact} SET)
        if(NOT known)
            message(FATAL_ERROR "the ${name} target has no fact '${fact}': see cmake/record.cmake "
                                "and hello_discovered_facts in cmake/target.cmake")
        endif()
        get_property(value GLOBAL PROPERTY hello_target_${name}_${fact})
        set(${fact} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()
