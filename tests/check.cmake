# What every check of a file shares: the file, a dump of it by a tool, and
# expectations on the dump that fail the check with what was wrong.
if(NOT EXISTS "${FILE}")
    message(FATAL_ERROR "no ${FILE}")
endif()

# `out` is what `tool args...` prints for FILE; the check fails if it fails.
function(dump out)
    execute_process(COMMAND ${ARGN} ${FILE} OUTPUT_VARIABLE text ERROR_VARIABLE errors
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${command} ${FILE} failed (${status}): ${errors}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# FILE fails the check, saying `what`, unless `text` matches `pattern`.
function(expect text pattern what)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "${FILE}: ${what}")
    endif()
endfunction()

# ... or unless `text` does not match it.
function(expect_no text pattern what)
    if(text MATCHES "${pattern}")
        message(FATAL_ERROR "${FILE}: ${what}: ${CMAKE_MATCH_0}")
    endif()
endfunction()
