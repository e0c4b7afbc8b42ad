# The release program's own tests (tests/release/): its parsers and stages
# on small fixtures, by Debian's pytest, writing nothing into the source
# tree.
if(HELLO_RELEASE_PROGRAM)
    execute_process(COMMAND ${HELLO_PYTHON} -I -c "import pytest" RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
        add_test(NAME release.program
                 COMMAND ${HELLO_PYTHON} -I -B -m pytest -q -p no:cacheprovider
                         ${CMAKE_CURRENT_SOURCE_DIR}/release)
    else()
        hello_missing("the release program's tests need pytest" INSTALL python3-pytest
                      TESTS release.program)
    endif()
endif()
