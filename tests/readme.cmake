# Runs README.md's install and uninstall blocks, each in a new shell under
# bash -e, as a user would paste them, against the release's own archive in
# FROM, in a scratch HOME under WORK:
#   - a fresh HOME: the install greets, and the uninstall leaves only the
#     folders ~/.local, ~/.local/bin and ~/.local/share that the install
#     made;
#   - a HOME whose ~/.local/bin holds a program of the account's own and
#     whose ~/.local/share is private (mode 700): the install keeps that
#     mode, and the uninstall leaves every folder and file as it was.
# Both blocks must exit 0. As root, they run as the user nobody, by setpriv,
# with nothing of this environment but PATH, and umask 022, as at a login;
# else as this user.
#   cmake -DREADME=README.md -DFROM=release-folder -DWORK=dir -P readme.cmake
cmake_minimum_required(VERSION 3.25)
set(nobody 65534)
set(limit 60) # seconds each block may take

function(fail)
    string(JOIN "" text ${ARGN})
    message(FATAL_ERROR "${text}")
endfunction()

# The one ```sh block of README.md that holds `marker`. Its semicolons
# stand in as another character until it is found, so that no list splits
# it.
file(READ ${README} readme)
string(ASCII 30 semicolon)
string(REPLACE ";" "${semicolon}" readme "${readme}")
function(sh_block out marker)
    string(REGEX MATCHALL "\n```sh\n[^`]*\n```\n" blocks "${readme}")
    set(found "")
    foreach(candidate IN LISTS blocks)
        string(FIND "${candidate}" "${marker}" at)
        if(NOT at EQUAL -1)
            list(APPEND found "${candidate}")
        endif()
    endforeach()
    list(LENGTH found count)
    if(NOT count EQUAL 1)
        fail("README.md has ${count} ```sh blocks that hold '${marker}', not one")
    endif()
    string(REGEX REPLACE "^\n```sh\n(.*)```\n$" "\\1" found "${found}")
    string(REPLACE "${semicolon}" ";" found "${found}")
    set(${out} "${found}" PARENT_SCOPE)
endfunction()
sh_block(install "tar -xzf hello-")
sh_block(uninstall "rm -f ~/.local/bin/hello")

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(as_user "")
if(uid EQUAL 0)
    find_program(SETPRIV setpriv REQUIRED)
    set(as_user ${SETPRIV} --reuid=${nobody} --regid=${nobody} --clear-groups)
endif()

# Runs `script` in a new bash -e with HOME `home`, in the folder `dir`: its
# status and all it printed.
function(run out home dir script)
    execute_process(COMMAND ${as_user} env -i HOME=${home} PATH=/usr/bin:/bin
                            bash -e -c "umask 022\n${script}"
                    WORKING_DIRECTORY ${dir} RESULT_VARIABLE status OUTPUT_VARIABLE output
                    ERROR_VARIABLE output TIMEOUT ${limit})
    set(${out} "${output}" PARENT_SCOPE)
    set(${out}_status "${status}" PARENT_SCOPE)
endfunction()

# What HOME holds: a line for each path in it, with its kind and mode.
function(inventory out home)
    execute_process(COMMAND find ${home} -mindepth 1 -printf "%P %y %m\n"
                    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY TIMEOUT ${limit})
    string(REGEX MATCHALL "[^\n]+" lines "${listing}")
    list(SORT lines)
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

file(GLOB archives RELATIVE ${FROM} ${FROM}/hello-*-linux-*.tar.gz)
if(NOT archives)
    fail("${FROM} holds no Linux archive: build the release first")
endif()

foreach(account fresh lived_in)
    set(scratch ${WORK}/${account})
    set(home ${scratch}/home)
    set(downloads ${scratch}/downloads)
    file(REMOVE_RECURSE ${scratch})
    file(MAKE_DIRECTORY ${home} ${downloads})
    foreach(archive IN LISTS archives)
        file(COPY_FILE ${FROM}/${archive} ${downloads}/${archive})
    endforeach()
    if(account STREQUAL "lived_in")
        file(MAKE_DIRECTORY ${home}/.local/bin ${home}/.local/share)
        file(WRITE ${home}/.local/bin/mine "#!/bin/sh\necho mine\n")
        file(CHMOD ${home}/.local/bin/mine PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                                      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        file(CHMOD ${home}/.local/share PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    endif()
    if(as_user)
        execute_process(COMMAND chown -R ${nobody}:${nobody} ${scratch} COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND ${as_user} test -w ${home} RESULT_VARIABLE status TIMEOUT ${limit})
        if(NOT status EQUAL 0)
            fail("the user nobody cannot reach ${home}: build in a folder that every user may "
                 "pass through, or run the test as another user than root")
        endif()
    endif()
    inventory(before ${home})

    run(installed ${home} ${downloads} "${install}")
    if(NOT installed_status EQUAL 0 OR NOT installed MATCHES "Hello world\nhi \\(exit status 0\\)\n$")
        fail("${account} HOME: README.md's install block exited ${installed_status}, saying:\n"
             "${installed}")
    endif()
    if(account STREQUAL "lived_in")
        inventory(during ${home})
        foreach(folder ".local/share d 700" ".local/bin/mine f 755")
            if(NOT folder IN_LIST during)
                fail("${account} HOME: after the install, no '${folder}' among:\n  [${during}]")
            endif()
        endforeach()
    endif()

    run(removed ${home} ${downloads} "${uninstall}")
    if(NOT removed_status EQUAL 0)
        fail("${account} HOME: README.md's uninstall block exited ${removed_status}, saying:\n"
             "${removed}")
    endif()
    inventory(after ${home})
    set(want ${before})
    if(account STREQUAL "fresh")
        set(want ".local d 755" ".local/bin d 755" ".local/share d 755")
    endif()
    if(NOT after STREQUAL want)
        fail("${account} HOME: after README.md's install and uninstall it holds\n  [${after}]\n"
             "not\n  [${want}]")
    endif()
    file(REMOVE_RECURSE ${scratch})
    message(STATUS "${account} HOME: README.md's install greeted, and its uninstall left [${after}]")
endforeach()
