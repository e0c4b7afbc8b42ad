# Self-tests of the harness, not of hello: hello_cases run on stand-ins
# whose faults it must find, each time, quickly, and by their cause.
#   cmake -DCASES=<hello_cases> -DLINGERING=<stand-in/lingering> -DFAULTY=<hello_faulty>
#         -DWINE_START=<stand-in/wine-start> -DPROGRAM=<hello> -DCHECK=<check> -P self-test.cmake
# CHECK is one of
#   output_held_open: a program that exits while a sleep it started holds
#     its output fails its case "exited, but its output is still open",
#     before a limit of 5 s, and the sleep is gone: the group was killed.
#   limit_kills_group: a program that waits for that sleep fails "still
#     running after 2 s" under a limit of 2 s, hello_cases ends well before
#     the sleep would, and the sleep is gone.
#   terminal_kills_group: the console case, on a program that reads a line
#     at the terminal and leaves that sleep, which ignores the terminal's
#     hangup, behind: it passes, and the sleep is gone.
#   scratch_removed: a case's directory, where its program left a file and
#     a folder holding one, is gone once the case is.
#   setup_failure: with TMPDIR a file, two cases each fail saying
#     "temp_directory_path: Not a directory", so the run went on after the
#     first.
#   missing_streams: hello_cases started without standard input and error
#     passes hello's rows that need the program's standard error: it reopens
#     what it lacks, else a case's pipe would take descriptor 2 and the
#     program would start without one (PROGRAM names hello).
#   start_retried: a case whose runner, stand-in/wine-start running hello,
#     writes Wine's start-up failure and nothing else on its first two
#     runs passes on its third, and says that it ran again, twice.
#   start_retried_output_closed: so with a case whose standard output is
#     closed, where the runner's words are lost: its first two runs are
#     silent with status 1, and it passes on its third, saying so.
#   start_given_up: with a runner that fails so every time, the case runs
#     three times, not a fourth, and fails.
#   console_start_retried: so with the console case, at a terminal: its
#     first two runs fail to start, and it passes on its third, saying so.
#   started_then_failed: a program that greets and then writes Wine's words
#     runs once, and fails: it had started.
#   never_waits, waits_before_flush, errno_after_wait, errno_before_flush:
#     hello_faulty with that fault (see stand-in/faulty.cpp), 20 runs of
#     each row that claims to catch it: every run fails, with that row's
#     message, in less than 5 s.
cmake_minimum_required(VERSION 3.25)
foreach(var CASES LINGERING FAULTY CHECK)
    if(NOT ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

set(runs 20)
set(fault_rows_never_waits greeting_alone echo_word one_character_is_enough write_error_full
                           write_error_no_argument write_error_closed)
set(fault_text_never_waits "ended before any input")
set(fault_rows_waits_before_flush greeting_alone echo_word one_character_is_enough)
set(fault_text_waits_before_flush "had not written its output before any input")
set(fault_rows_errno_after_wait write_error_input_closed)
set(fault_text_errno_after_wait "standard error")
set(fault_rows_errno_before_flush write_error_no_argument)
set(fault_text_errno_before_flush "standard error")

# The --gtest_filter that selects the table's rows `rows`.
function(rows_filter rows result)
    list(TRANSFORM rows PREPEND cases. OUTPUT_VARIABLE tests)
    list(JOIN tests : filter)
    set(${result} ${filter} PARENT_SCOPE)
endfunction()

# Runs hello_cases on `program` with the tests that `filter` selects and the
# options given, for at most `timeout` seconds: its status, all it printed,
# and the seconds it took.
function(run_cases program filter timeout)
    string(TIMESTAMP start %s)
    execute_process(COMMAND ${CASES} --target=linux --gtest_filter=${filter} ${ARGN} -- ${program}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output
                    TIMEOUT ${timeout})
    string(TIMESTAMP end %s)
    math(EXPR took "${end} - ${start}")
    message("${output}")
    set(status "${status}" PARENT_SCOPE)
    set(output "${output}" PARENT_SCOPE)
    set(took ${took} PARENT_SCOPE)
endfunction()

# How often `regex` matches `text`.
function(count regex text result)
    string(REGEX MATCHALL "${regex}" found "${text}")
    list(LENGTH found n)
    set(${result} ${n} PARENT_SCOPE)
endfunction()

# The faulty stand-in: every run of every row fails, by the fault's message.
if(DEFINED fault_rows_${CHECK})
    set(ENV{HELLO_STAND_IN_FAULT} ${CHECK})
    set(rows ${fault_rows_${CHECK}})
    rows_filter("${rows}" filter)
    run_cases(${FAULTY} ${filter} 120 --gtest_repeat=${runs})
    if(status EQUAL 0 OR NOT status MATCHES "^[0-9]+$")
        message(FATAL_ERROR "hello_cases did not fail the rows ${rows}: ${status}")
    endif()
    foreach(row IN LISTS rows)
        count("\\[       OK \\] cases\\.${row} " "${output}" passed)
        string(REGEX MATCHALL "\\[  FAILED  \\] cases\\.${row} \\([0-9]+ ms\\)" failures "${output}")
        list(LENGTH failures failed)
        if(NOT passed EQUAL 0 OR NOT failed EQUAL runs)
            message(FATAL_ERROR "cases.${row} let the fault ${CHECK} through: "
                                "${passed} of ${runs} runs passed, ${failed} failed")
        endif()
        foreach(failure IN LISTS failures)
            string(REGEX REPLACE ".*\\(([0-9]+) ms\\)" "\\1" ms "${failure}")
            if(ms GREATER_EQUAL 5000)
                message(FATAL_ERROR "cases.${row} took ${ms} ms to find the fault ${CHECK}")
            endif()
        endforeach()
    endforeach()
    list(LENGTH rows n)
    math(EXPR want "${n} * ${runs}")
    string(REPLACE "(" "\\(" text "${fault_text_${CHECK}}")
    count("${text}" "${output}" said)
    if(said LESS want)
        message(FATAL_ERROR "of ${want} failures, ${said} said \"${fault_text_${CHECK}}\"")
    endif()
    message(STATUS "${CHECK}: each of ${rows} failed ${runs} of ${runs} runs, "
                   "each in less than 5 s, saying \"${fault_text_${CHECK}}\"")
    return()
endif()

if(CHECK STREQUAL "setup_failure")
    set(ENV{TMPDIR} ${CMAKE_CURRENT_LIST_FILE})
    set(expect "temp_directory_path: Not a directory")
    run_cases(${LINGERING} cases.input_empty:cases.echo_word 60)
    count("\\[  FAILED  \\] cases\\.[a-z_]+ \\([0-9]+ ms\\)" "${output}" failed)
    count("${expect}" "${output}" said)
    if(status EQUAL 0 OR NOT failed EQUAL 2 OR NOT said EQUAL 2)
        message(FATAL_ERROR "with TMPDIR a file, ${failed} of 2 cases failed and ${said} "
                            "said \"${expect}\"")
    endif()
    message(STATUS "both cases failed, each saying \"${expect}\"")
    return()
endif()

if(CHECK STREQUAL "missing_streams")
    if(NOT PROGRAM)
        message(FATAL_ERROR "PROGRAM is not set")
    endif()
    find_program(SH sh REQUIRED)
    set(rows cases.write_error_full:cases.write_error_input_closed:cases.echo_word)
    execute_process(COMMAND ${SH} -c "exec \"$0\" \"$@\" <&- 2>&-" ${CASES} --target=linux
                            --gtest_filter=${rows} -- ${PROGRAM}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output TIMEOUT 60)
    message("${output}")
    count("\\[       OK \\] cases\\." "${output}" passed)
    if(NOT status EQUAL 0 OR NOT passed EQUAL 3)
        message(FATAL_ERROR "without standard input and error, hello_cases passed ${passed} "
                            "of 3 cases: ${status}")
    endif()
    message(STATUS "without standard input and error, hello_cases passed its 3 cases")
    return()
endif()

# The stand-in for Wine that fails to start the program: how many runs the
# case took, and what it said of them.
set(start_checks start_retried start_retried_output_closed start_given_up started_then_failed
                 console_start_retried)
if(CHECK IN_LIST start_checks)
    foreach(var WINE_START PROGRAM)
        if(NOT ${var})
            message(FATAL_ERROR "${var} is not set")
        endif()
    endforeach()
    set(counter ${CMAKE_CURRENT_BINARY_DIR}/self-test-${CHECK}.runs)
    file(REMOVE ${counter})
    set(ENV{HELLO_STAND_IN_COUNT} ${counter})
    set(ENV{HELLO_STAND_IN_FAILURES} 0)
    set(ENV{HELLO_STAND_IN_MODE} "")
    set(filter cases.echo_word)
    if(CHECK STREQUAL "console_start_retried")
        set(ENV{HELLO_STAND_IN_FAILURES} 2)
        set(filter console.waits_for_a_line)
        set(want_runs 3)
        set(want_status 0)
    elseif(CHECK STREQUAL "start_retried")
        set(ENV{HELLO_STAND_IN_FAILURES} 2)
        set(want_runs 3)
        set(want_status 0)
    elseif(CHECK STREQUAL "start_retried_output_closed")
        set(ENV{HELLO_STAND_IN_FAILURES} 2)
        set(filter cases.write_error_closed)
        set(want_runs 3)
        set(want_status 0)
    elseif(CHECK STREQUAL "start_given_up")
        set(ENV{HELLO_STAND_IN_FAILURES} 3)
        set(want_runs 3)
        set(want_status 1)
    else()
        set(ENV{HELLO_STAND_IN_MODE} started)
        set(want_runs 1)
        set(want_status 1)
    endif()
    run_cases("${WINE_START};${PROGRAM}" ${filter} 60 --emulator)
    file(STRINGS ${counter} runs)
    file(REMOVE ${counter})
    count("the case ran again \\(start [0-9] of at most 3\\)" "${output}" said)
    math(EXPR want_said "${want_runs} - 1")
    if(NOT status STREQUAL want_status OR NOT runs EQUAL want_runs OR NOT said EQUAL want_said)
        message(FATAL_ERROR "the case ran ${runs} times, not ${want_runs}, said ${said} times, "
                            "not ${want_said}, that it ran again, and hello_cases exited with "
                            "${status}, not ${want_status}")
    endif()
    message(STATUS "the case ran ${runs} times, said so ${said} times, and hello_cases exited "
                   "with ${status}")
    return()
endif()

# The lingering stand-in: what it started, and where.
set(limit 20)
set(expect "")
set(filter cases.input_empty)
set(timeout 60)
if(CHECK STREQUAL "output_held_open")
    set(mode exits)
    set(limit 5)
    set(expect "exited, but its output is still open")
elseif(CHECK STREQUAL "limit_kills_group")
    set(mode waits)
    set(limit 2)
    set(expect "still running after 2 s: killed")
    set(timeout 20) # half the stand-in's sleep
elseif(CHECK STREQUAL "terminal_kills_group")
    set(mode reads)
    set(filter console.waits_for_a_line)
elseif(CHECK STREQUAL "scratch_removed")
    set(mode litters)
else()
    message(FATAL_ERROR "no such check: ${CHECK}")
endif()
# Named absolutely: the case runs in a directory of its own.
set(pid_file ${CMAKE_CURRENT_BINARY_DIR}/self-test-${CHECK}.pid)
file(REMOVE ${pid_file})
set(ENV{HELLO_STAND_IN_PID} ${pid_file})
set(ENV{HELLO_STAND_IN_MODE} ${mode})
run_cases(${LINGERING} ${filter} ${timeout} --case-limit=${limit})

if(NOT EXISTS ${pid_file})
    message(FATAL_ERROR "the stand-in did not start (no ${pid_file})")
endif()
file(STRINGS ${pid_file} started)
list(GET started 0 pid)
list(GET started 1 dir)
file(REMOVE ${pid_file})
if(NOT pid MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no process id in ${pid_file}: '${pid}'")
endif()
# Whether the stand-in's sleep is still alive: that process, not a zombie.
function(sleep_alive result)
    set(${result} FALSE PARENT_SCOPE)
    if(pid GREATER 0 AND EXISTS /proc/${pid}/stat)
        file(READ /proc/${pid}/stat stat)
        if(stat MATCHES "^${pid} \\(sleep\\) [^ZX]")
            set(${result} TRUE PARENT_SCOPE)
        endif()
    endif()
endfunction()
# SIGKILL is sent, not yet taken, when hello_cases ends: a moment for it to land.
foreach(try RANGE 20)
    sleep_alive(alive)
    if(NOT alive)
        break()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
endforeach()
if(alive)
    execute_process(COMMAND kill -KILL ${pid})
endif()

if(NOT status MATCHES "^[0-9]+$")
    message(FATAL_ERROR "hello_cases did not end by itself in ${timeout} s (${status}): "
                        "the case's limit of ${limit} s was not kept")
elseif(alive)
    message(FATAL_ERROR "the sleep the stand-in started (${pid}) outlived its case: "
                        "its process group was not killed")
elseif(IS_DIRECTORY ${dir})
    file(REMOVE_RECURSE ${dir})
    message(FATAL_ERROR "the case's directory ${dir} outlived it")
endif()
if(expect STREQUAL "")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "hello_cases failed a case whose program does all it should")
    endif()
    message(STATUS "the case passed; nothing it started is left running, nor its directory")
    return()
endif()
if(status EQUAL 0)
    message(FATAL_ERROR "hello_cases passed a case that should fail \"${expect}\"")
endif()
count("${expect}" "${output}" said)
if(said EQUAL 0)
    message(FATAL_ERROR "hello_cases failed the case, but did not say \"${expect}\"")
endif()
if(took GREATER_EQUAL limit AND CHECK STREQUAL "output_held_open")
    message(FATAL_ERROR "the case took ${took} s, the whole of its limit")
endif()
message(STATUS "the case failed: \"${expect}\"; nothing it started is left running, "
               "nor its directory")
