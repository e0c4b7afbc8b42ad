# Runs rpmlint on the .rpm PACKAGE with the project's settings CONFIG, and
# HOME a folder of its own: it must report no error, and only the warnings
# below, whose reasons a reader knows.
#   cmake -DRPMLINT=rpmlint -DPACKAGE=file.rpm -DCONFIG=rpmlint.toml -DHOME=dir -P rpmlint.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${PACKAGE}")
    message(FATAL_ERROR "no ${PACKAGE}: the release makes it")
endif()
# The warnings that stay, each with why:
#   statically-linked-binary: the program is static on purpose, so that it
#     needs nothing of the system; rpmlint.toml makes this error a warning;
#   no-manual-page-for-binary: rpmlint 2.4 records each manual page's
#     section, not its name, so it says this of every program; the package
#     holds /usr/share/man/man1/hello.1.gz, which rpm.cmake checks.
set(expected "statically-linked-binary /usr/bin/hello" "no-manual-page-for-binary hello")

file(MAKE_DIRECTORY ${HOME})
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${HOME} XDG_CACHE_HOME=${HOME}/cache
                        XDG_CONFIG_HOME=${HOME}/config XDG_DATA_HOME=${HOME}/data
                        ${RPMLINT} --config ${CONFIG} ${PACKAGE}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 300)
string(REGEX MATCHALL "(^|\n)hello-static\\.[a-z0-9_]+: [EW]: [^\n]+" lines "${out}")
set(errors "")
set(warnings "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n" "" line "${line}")
    if(line MATCHES ": E: ")
        string(APPEND errors "\n  ${line}")
    elseif(line MATCHES ": W: (.+)$")
        list(APPEND warnings "${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT status EQUAL 0 OR errors OR NOT out MATCHES "\n 1 packages and 0 specfiles checked; 0 errors")
    message(FATAL_ERROR "rpmlint ${PACKAGE} exited ${status} with errors:${errors}\n${out}${err}")
endif()
list(SORT warnings)
list(SORT expected)
if(NOT warnings STREQUAL expected)
    message(FATAL_ERROR "rpmlint warns of ${PACKAGE}: [${warnings}], not [${expected}]: give "
                        "each new warning its reason here\n${out}")
endif()
message(STATUS "${PACKAGE}: rpmlint reports no error; warnings: ${warnings}")
