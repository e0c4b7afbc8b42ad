# Fails on any C++ file of the tree that clang-format would change.
#   cmake -DCLANG_FORMAT=clang-format -DROOT=<source tree> -P format.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE files ${ROOT}/src/*.cpp ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h)
if(NOT files)
    message(FATAL_ERROR "no C++ files found under ${ROOT}")
endif()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "clang-format would change the files above: run clang-format -i on them")
endif()
list(LENGTH files n)
message(STATUS "${n} files formatted as .clang-format says")
