# Checks the release archives in FROM and unpacks them into INTO: exactly the
# two archives, each holding its one folder with exactly its files, in name
# order, owned by root and dated EPOCH.
#   cmake -DFROM=dir -DINTO=dir -DLINUX_FOLDER=name -DWINDOWS_FOLDER=name -DEPOCH=seconds -P archives.cmake
cmake_minimum_required(VERSION 3.25)
set(linux_files bin/hello share/doc/hello/LICENSE share/doc/hello/README.md share/man/man1/hello.1)
set(windows_files LICENSE README.md hello.exe)

set(linux_folder ${LINUX_FOLDER})
set(linux_archive ${LINUX_FOLDER}.tar.gz)
set(windows_folder ${WINDOWS_FOLDER})
set(windows_archive ${WINDOWS_FOLDER}.zip)

file(GLOB found RELATIVE ${FROM} ${FROM}/*.tar.gz ${FROM}/*.zip ${FROM}/*.tgz)
set(expected ${linux_archive} ${windows_archive})
list(SORT found)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "${FROM} holds [${found}], not [${expected}]: run the release's package "
                        "steps first (cmake --workflow --preset release)")
endif()

file(REMOVE_RECURSE ${INTO})
file(MAKE_DIRECTORY ${INTO})
foreach(platform linux windows)
    set(folder ${${platform}_folder})
    set(archive ${FROM}/${${platform}_archive})

    set(want "")
    foreach(file IN LISTS ${platform}_files)
        list(APPEND want ${folder}/${file})
    endforeach()
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tvf ${archive} OUTPUT_VARIABLE listing
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[^\n]+" lines "${listing}")
    set(members "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^[-d][-rwxsStT]+ +[0-9]+ +([^ ]+) +([^ ]+) +.* ([^ ]+)$")
            message(FATAL_ERROR "${archive}: cannot read the listing line '${line}'")
        endif()
        set(member ${CMAKE_MATCH_3})
        list(APPEND members ${member})
        if(NOT "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}" MATCHES "^(root:root|0:0)$")
            message(FATAL_ERROR "${archive}: ${member} is owned by ${CMAKE_MATCH_1}:${CMAKE_MATCH_2}, "
                                "not root; the archive takes its owners from the files, so run "
                                "the release as root or under fakeroot")
        endif()
        if(member MATCHES "/(bin/hello|hello\\.exe)$" AND NOT line MATCHES "^-rwxr-xr-x")
            message(FATAL_ERROR "${archive}: ${member} is not executable: ${line}")
        endif()
    endforeach()
    if(NOT members STREQUAL want)
        message(FATAL_ERROR "${archive} holds, in this order:\n  [${members}]\nnot:\n  [${want}]")
    endif()

    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} WORKING_DIRECTORY ${INTO}
                    COMMAND_ERROR_IS_FATAL ANY)
    foreach(member IN LISTS members)
        file(TIMESTAMP ${INTO}/${member} time "%s" UTC)
        if(NOT time STREQUAL EPOCH)
            message(FATAL_ERROR "${archive}: ${member} is dated ${time}, not ${EPOCH}")
        endif()
    endforeach()
    message(STATUS "${archive}: ${members}")
endforeach()
