# A self-test of the harness, not of hello. hello_cases runs one case on a
# stand-in that leaves a sleep running in the background, holding the case's
# output. The case must fail for the reason CHECK names, and the sleep must
# be gone once hello_cases has ended: the case's process group was killed.
#   cmake -DCASES=<hello_cases> -DSTAND_IN=<stand-in/lingering> -DCHECK=<check> -P self-test.cmake
# CHECK is one of
#   output_held_open: the stand-in exits at once, its output still open.
#   limit_kills_group: the stand-in waits for the sleep, past a case limit
#     shortened to 2 s.
cmake_minimum_required(VERSION 3.25)
foreach(var CASES STAND_IN CHECK)
    if(NOT ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()
if(CHECK STREQUAL "output_held_open")
    set(wait 0)
    set(options)
    set(expect "exited, but its output is still open")
elseif(CHECK STREQUAL "limit_kills_group")
    set(wait 1)
    set(options --case-limit=2)
    set(expect "still running after 2 s: killed")
else()
    message(FATAL_ERROR "no such check: ${CHECK}")
endif()

# Named absolutely: the case runs in a directory of its own.
set(pid_file ${CMAKE_CURRENT_BINARY_DIR}/self-test-${CHECK}.pid)
file(REMOVE ${pid_file})
set(ENV{HELLO_STAND_IN_PID} ${pid_file})
set(ENV{HELLO_STAND_IN_WAIT} ${wait})
# A case whose expectations the stand-in meets, but for what it leaves behind.
execute_process(COMMAND ${CASES} --target=linux --gtest_filter=cases.input_empty ${options}
                        -- ${STAND_IN}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 60)
message("${output}")

if(NOT EXISTS ${pid_file})
    message(FATAL_ERROR "the stand-in did not start its sleep (no ${pid_file})")
endif()
file(STRINGS ${pid_file} pid LIMIT_COUNT 1)
if(NOT pid MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no process id in ${pid_file}: '${pid}'")
endif()
# Whether the stand-in's sleep is still alive: that process, not a zombie.
function(sleep_alive result)
    set(${result} FALSE PARENT_SCOPE)
    if(EXISTS /proc/${pid}/stat)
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
    message(FATAL_ERROR "the sleep the stand-in started (${pid}) outlived its case")
endif()

if(status EQUAL 0)
    message(FATAL_ERROR "hello_cases passed a case whose program left its output open")
elseif(NOT status MATCHES "^[0-9]+$")
    message(FATAL_ERROR "hello_cases did not end by itself: ${status}")
endif()
string(FIND "${output}" "${expect}" at)
if(at LESS 0)
    message(FATAL_ERROR "hello_cases failed the case, but did not say \"${expect}\"")
endif()
message(STATUS "the case failed: \"${expect}\"; nothing it started is left running")
file(REMOVE ${pid_file})
