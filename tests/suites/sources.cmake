# The project's own files: the C++ sources' format, the documents against
# the records, the shell scripts and the manual page.

find_program(CLANG_FORMAT clang-format)
if(CLANG_FORMAT)
    add_test(NAME format COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${CLANG_FORMAT}
                                 -DROOT=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/format.cmake)
else()
    hello_missing("the format check needs clang-format" INSTALL clang-format TESTS format)
endif()

# What README.md, CONTRIBUTING.md and doc/windows/README.txt say of the
# targets, against their records: doc/generate.py --check, and what it does
# not write.
hello_check(docs test_docs.py)

find_program(SHELLCHECK shellcheck)
if(SHELLCHECK)
    file(GLOB scripts ${PROJECT_SOURCE_DIR}/bench/* ${CMAKE_CURRENT_SOURCE_DIR}/stand-in/*)
    list(FILTER scripts EXCLUDE REGEX "\\.cpp$") # the stand-ins that are programs
    add_test(NAME shellcheck COMMAND ${SHELLCHECK} ${PROJECT_SOURCE_DIR}/.ci/run
                                     ${PROJECT_SOURCE_DIR}/cmake/rebuild ${scripts})
else()
    hello_missing("the shell check needs shellcheck" INSTALL shellcheck TESTS shellcheck)
endif()

find_program(MANDOC mandoc)
if(MANDOC)
    # Silent when sound: any line it prints is a finding.
    add_test(NAME man COMMAND ${MANDOC} -T lint -W warning ${HELLO_MAN_PAGE})
    set_tests_properties(man PROPERTIES FAIL_REGULAR_EXPRESSION ".")
else()
    hello_missing("the manual page check needs mandoc" INSTALL mandoc TESTS man)
endif()
