# The table of cases and the harness that runs it: its own program, its
# self-tests, and hello_tests, which the targets' suite calls for each
# program; this tree's own program is tested here.

find_package(GTest)
if(GTest_FOUND)
    add_executable(hello_cases cases.cpp harness.cpp reads.cpp reads-x86-32.cpp)
    target_link_libraries(hello_cases PRIVATE GTest::gtest hello_warnings)
    include(CheckCXXSymbolExists)
    check_cxx_symbol_exists(forkpty pty.h HELLO_FORKPTY_IN_LIBC)
    if(NOT HELLO_FORKPTY_IN_LIBC) # glibc before 2.34
        target_link_libraries(hello_cases PRIVATE util)
    endif()
    include(GoogleTest)
    # Self-tests of the harness, not of hello: self-test.cmake says what each
    # checks. The first four run the lingering stand-in, the start_,
    # started_ and console_start_ ones a stand-in for Wine that fails to
    # start hello, the last four the faulty one, each on the rows that claim
    # to catch its fault; none takes more than a few seconds when the
    # harness is sound.
    add_executable(hello_faulty stand-in/faulty.cpp)
    target_link_libraries(hello_faulty PRIVATE hello_warnings)
    foreach(check output_held_open limit_kills_group terminal_kills_group scratch_removed
                  setup_failure missing_streams start_retried start_retried_output_closed
                  start_given_up started_then_failed console_start_retried
                  never_waits waits_before_flush errno_after_wait errno_before_flush)
        add_test(NAME harness.self_test.${check}
                 COMMAND ${CMAKE_COMMAND} -DCASES=$<TARGET_FILE:hello_cases>
                         -DLINGERING=${CMAKE_CURRENT_SOURCE_DIR}/stand-in/lingering
                         -DFAULTY=$<TARGET_FILE:hello_faulty> -DPROGRAM=$<TARGET_FILE:hello>
                         -DWINE_START=${CMAKE_CURRENT_SOURCE_DIR}/stand-in/wine-start
                         -DCHECK=${check}
                         -P ${CMAKE_CURRENT_SOURCE_DIR}/self-test.cmake)
    endforeach()
else()
    hello_missing("the table of cases needs GoogleTest" INSTALL libgtest-dev TESTS cases
                  REQUIRED ${HELLO_RELEASE})
endif()

# The table of cases on a target's program, run by its runner, one CTest
# test a case, and the check of what the program links, <name>.links: the
# file of checks/ and its arguments that LINKS gives.
#   hello_tests(name program format [TABLE] [RUNNER words...] [LINKS file arguments...]
#               [FIXTURES names...] [ENVIRONMENT vars...])
function(hello_tests name program format)
    cmake_parse_arguments(arg "TABLE" "" "RUNNER;LINKS;FIXTURES;ENVIRONMENT" ${ARGN})
    if(arg_TABLE AND TARGET hello_cases)
        if(format STREQUAL "PE")
            set(kind windows)
        else()
            set(kind linux)
        endif()
        set(emulator "")
        if(arg_RUNNER)
            set(emulator --emulator)
        endif()
        string(MAKE_C_IDENTIFIER "hello_${name}_cases" list) # a name such as linux-arm@cortex-a7
        gtest_discover_tests(hello_cases TEST_PREFIX ${name}. TEST_LIST ${list}
                             EXTRA_ARGS --target=${kind} ${emulator} -- ${arg_RUNNER} ${program}
                             PROPERTIES TIMEOUT ${case_timeout} DISCOVERY_TIMEOUT 60)
        # Properties whose values are lists, set once the cases are known:
        # discovery would split them.
        set(properties ${CMAKE_CURRENT_BINARY_DIR}/${name}-cases.cmake)
        file(WRITE ${properties} "\
if(${list})
    set_tests_properties(\${${list}} PROPERTIES FIXTURES_REQUIRED [[${arg_FIXTURES}]]
                         ENVIRONMENT [[${arg_ENVIRONMENT}]])
endif()
")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties})
    endif()
    if(arg_LINKS)
        hello_check(${name}.links ${arg_LINKS})
        set_tests_properties(${name}.links PROPERTIES FIXTURES_REQUIRED "${arg_FIXTURES}")
    endif()
endfunction()

if(NOT HELLO_RELEASE)
    # This tree's program needs the machine's C library alone; under the
    # sanitizers it needs their runtimes too.
    set(links "")
    if(NOT HELLO_SANITIZE)
        set(links LINKS links_native.py)
    endif()
    hello_tests(linux $<TARGET_FILE:hello> ELF TABLE ${links})
endif()
