# Installs cdxgen from tests/bom/cdxgen/package-lock.json into FOLDER, then
# scores each bill given with its cdx-validate (scvs.js). Where npm cannot
# reach its registry, or node is older than cdxgen needs, this is a skip
# that says why, but not under CI=true.
#   cmake -DNPM=npm -DNODE=node -DFOLDER=dir -DCHECK=scvs.js -P cdxgen.cmake -- bill...
foreach(variable NPM NODE FOLDER CHECK)
    if(NOT ${variable})
        message(FATAL_ERROR "cdxgen.cmake needs -D${variable}=")
    endif()
endforeach()
# The bills: each argument after `--`, one a bill.
set(BILLS "")
set(at 0)
while(at LESS CMAKE_ARGC AND NOT CMAKE_ARGV${at} STREQUAL "--")
    math(EXPR at "${at} + 1")
endwhile()
math(EXPR at "${at} + 1")
while(at LESS CMAKE_ARGC)
    list(APPEND BILLS "${CMAKE_ARGV${at}}")
    math(EXPR at "${at} + 1")
endwhile()
if(NOT BILLS)
    message(FATAL_ERROR "cdxgen.cmake needs the bills to score, after --")
endif()

# A skip that says why, or under CI=true a failure.
macro(cdxgen_skip reason)
    if("$ENV{CI}" STREQUAL "true")
        message(FATAL_ERROR "${reason}; under CI=true that fails the test")
    endif()
    message("skipped: ${reason}")
    return()
endmacro()

# cdxgen 12 runs on node 20 and later; Debian 12's own nodejs is 18.
execute_process(COMMAND ${NODE} --version RESULT_VARIABLE status OUTPUT_VARIABLE node_version
                OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 30)
if(NOT status STREQUAL "0" OR NOT node_version MATCHES "^v([0-9]+)\\.")
    message(FATAL_ERROR "${NODE} --version failed (${status}): '${node_version}'")
endif()
if(CMAKE_MATCH_1 LESS 20)
    cdxgen_skip("cdxgen's cdx-validate needs node 20 or later, and ${NODE} is ${node_version}")
endif()

# Not npm ci: the lock cannot name the helpers of @cdxgen/safer-exec for
# other platforms, which the registry did not give when npm wrote it, and
# npm ci refuses such a lock. npm install takes the lock's versions all the
# same. Without its optional parts, which cdx-validate does not use.
execute_process(COMMAND ${NPM} install --no-save --ignore-scripts --omit=optional
                WORKING_DIRECTORY ${FOLDER} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE output TIMEOUT 180)
if(NOT status STREQUAL "0")
    execute_process(COMMAND ${NPM} ping RESULT_VARIABLE ping OUTPUT_VARIABLE pinged
                    ERROR_VARIABLE pinged TIMEOUT 60)
    if(ping STREQUAL "0")
        message(FATAL_ERROR "${NPM} install in ${FOLDER} failed (${status}):\n${output}")
    endif()
    # Its error code, not the whole of what npm says.
    string(REGEX MATCH "error code [^\n]+" code "${pinged}")
    if(code)
        set(pinged "${code}")
    endif()
    string(STRIP "${pinged}" pinged)
    set(reason "npm cannot reach its registry (${NPM} ping: ${pinged}), so cdxgen's "
               "cdx-validate cannot be installed to score the bill")
    string(CONCAT reason ${reason})
    cdxgen_skip("${reason}")
endif()

execute_process(COMMAND ${NODE} ${CHECK} ${FOLDER}/node_modules/@cyclonedx/cdxgen/bin/validate.js
                        ${BILLS}
                RESULT_VARIABLE status TIMEOUT 600)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "cdx-validate's score of the bill failed (${status}), as it says above")
endif()
