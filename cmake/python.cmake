# The release program, release/hello_release: a Python package that writes
# each program's notices and components record, each download's bill of
# materials and, in a release, the archives, packages, bill, sums and build
# information. It runs on Python 3.11 or later with Debian's python3-debian
# and python3-license-expression, nothing else. The first python3 on PATH
# may be another interpreter, without them: the one taken is the first that
# imports them. It runs isolated from the user's Python settings, with its
# own folder as its only addition to the module path
# (release/hello-release), and writes no bytecode into the source tree.
#   hello_python(out)
#     the command that runs the release program, or nothing when no
#     interpreter fits; HELLO_PYTHON_MISSING then says why, with the
#     packages to install in HELLO_PYTHON_PACKAGES
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/record.cmake)
hello_package_group(HELLO_PYTHON_PACKAGES python)

function(hello_python_usable result candidate)
    execute_process(COMMAND ${candidate} -I -c "import sys, debian.copyright, debian.deb822, license_expression
sys.exit(sys.version_info < (3, 11))"
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(hello_python out)
    find_program(HELLO_PYTHON NAMES python3 VALIDATOR hello_python_usable
                 DOC "Python 3.11 or later with python3-debian and python3-license-expression, for the release program")
    if(HELLO_PYTHON)
        cmake_path(SET program NORMALIZE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../release/hello-release)
        set(HELLO_PYTHON_MISSING "" PARENT_SCOPE)
        set(${out} ${HELLO_PYTHON} -I -B ${program} PARENT_SCOPE)
    else()
        set(HELLO_PYTHON_MISSING "the notices and bills of materials are written by the release \
program, which needs Python 3.11 or later with python3-debian and python3-license-expression"
            PARENT_SCOPE)
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()
