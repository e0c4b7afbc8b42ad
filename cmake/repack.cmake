# Run by CPack once it has packed: packs each archive again from the same
# staged tree, its files in name order, so that the bytes do not depend on
# the order in which a filesystem lists a directory. Every member takes the
# time SOURCE_DATE_EPOCH, which cmake -E tar honours; a zip's times are UTC.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE members RELATIVE ${CPACK_TOPLEVEL_DIRECTORY} ${CPACK_TEMPORARY_DIRECTORY}/*)
if(NOT members)
    message(FATAL_ERROR "nothing staged in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
list(SORT members)
list(JOIN members "\n" list)
file(WRITE ${CPACK_TOPLEVEL_DIRECTORY}/members.txt "${list}\n")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.zip$")
        set(create cf ${package} --format=zip)
    else()
        set(create czf ${package})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${CMAKE_COMMAND} -E tar ${create}
                            --files-from=${CPACK_TOPLEVEL_DIRECTORY}/members.txt
                    WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
