# One target of the release: configured now in a tree of its own under the
# build tree, from its toolchain file, and built with this tree. It comes
# back as the imported executable hello_<name>, whose properties say how to
# run it here (CROSSCOMPILING_EMULATOR, and HELLO_RUNNER_<cpu> for each CPU
# of HELLO_ALSO_RUN_ON the table also runs on) and how to check it; a target whose
# tools are missing is skipped with the toolchain's own reason, or fails
# the configure step where it must be there.
#   hello_target(name toolchain archive-format largest-program-in-bytes)
function(hello_target name toolchain archive max_size)
    if(NOT name IN_LIST HELLO_TARGETS)
        if(HELLO_RELEASE)
            message(FATAL_ERROR "a release makes every target: ${name} is not in HELLO_TARGETS")
        endif()
        return()
    endif()
    set(dir ${PROJECT_BINARY_DIR}/${name})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${dir} -G ${CMAKE_GENERATOR}
                -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
                --toolchain ${PROJECT_SOURCE_DIR}/cmake/${toolchain}.cmake
                -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
                -DHELLO_RELEASE=${HELLO_RELEASE}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        # The toolchain's message, where it gave one, names what to install.
        if(errors MATCHES "\\(message\\):\n(.*)")
            string(REGEX REPLACE "\nCall Stack.*|\n\n.*" "" reason "${CMAKE_MATCH_1}")
            string(REGEX REPLACE "[ \n]+" " " reason "${reason}")
            string(STRIP "${reason}" reason)
        else()
            set(reason "configuring ${dir} failed:\n${output}${errors}")
        endif()
        hello_missing("the ${name} target needs its tools: ${reason}" TESTS ${name}
                      REQUIRED ${HELLO_RELEASE})
        return()
    endif()
    include(${dir}/hello-target.cmake)

    add_custom_target(build_${name} ALL COMMAND ${CMAKE_COMMAND} --build ${dir}
                      BYPRODUCTS ${program} COMMENT "Building ${name} in ${dir}" VERBATIM)
    add_executable(hello_${name} IMPORTED GLOBAL)
    add_dependencies(hello_${name} build_${name})
    set_target_properties(hello_${name} PROPERTIES
        IMPORTED_LOCATION ${program}
        CROSSCOMPILING_EMULATOR "${runner}"
        HELLO_RUNNER_MISSING "${runner_missing}"
        HELLO_TREE ${dir}
        HELLO_FORMAT ${format}
        HELLO_DUMP "${dump}"
        HELLO_WINDRES "${windres}"
        HELLO_INSTALLED ${installed}
        HELLO_INSTALLED_BOM ${installed_bom}
        HELLO_MAP ${map}
        HELLO_COMPONENTS ${components}
        HELLO_NOTICES_MISSING "${notices_missing}"
        HELLO_ARCHIVE ${archive}
        HELLO_MAX_SIZE ${max_size}
        HELLO_FOLDER ${PROJECT_NAME}-${PROJECT_VERSION}-${name}
        HELLO_ALSO_RUN_ON "${also_run_on}"
        HELLO_WINDOWS "${windows}"
        HELLO_SUBSYSTEM "${subsystem}"
        HELLO_PE_FORMAT "${pe_format}"
        HELLO_WINEARCH "${winearch}")
    foreach(cpu IN LISTS also_run_on)
        set_target_properties(hello_${name} PROPERTIES HELLO_RUNNER_${cpu} "${runner_${cpu}}")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY hello_targets ${name})
endfunction()
