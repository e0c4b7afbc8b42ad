# The release's Windows installers under Wine, in a prefix of their own, as
# a user of a new Windows account installs, upgrades and removes hello:
# that user's PATH already holds a folder of its own. For each target, its
# installer installs every file of its zip into Program Files (Program
# Files (x86) for a 32-bit program), and a new cmd finds hello; an
# installer of a later version replaces it, and the release's is then
# refused; the later one's uninstall removes every file and the folder. After
# each step PATH holds the folder at most once, the user's folder as it
# was, and no empty element, at which cmd would stop looking.
#   cmake -DWINE=wine -DRELEASE_PROGRAM=python3;-I;-B;release/hello-release
#         -DMANIFEST=release.json -DFROM=<release folder> -DSHIPPED=<unpacked zips>
#         -DMSIINFO=msiinfo -DWORK=<scratch> -DPROJECT=hello -DVERSION=X.Y.Z
#         -DTARGETS=<target>:<arch>;... -P msi.cmake
# WINEPREFIX and the rest of Wine's environment come from the test.
cmake_minimum_required(VERSION 3.25)
foreach(variable WINE RELEASE_PROGRAM MANIFEST FROM SHIPPED MSIINFO WORK PROJECT VERSION TARGETS)
    if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
        message(FATAL_ERROR "msi.cmake needs -D${variable}")
    endif()
endforeach()
if(NOT DEFINED ENV{WINEPREFIX})
    message(FATAL_ERROR "msi.cmake runs in the test's Wine prefix: no WINEPREFIX")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Runs Wine with `ARGN`; sets <prefix>status and <prefix>out.
function(wine prefix)
    execute_process(COMMAND ${WINE} ${ARGN} INPUT_FILE /dev/null RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    string(REPLACE "\r" "" out "${out}")
    set(${prefix}status "${status}" PARENT_SCOPE)
    set(${prefix}out "${out}" PARENT_SCOPE)
    set(${prefix}err "${err}" PARENT_SCOPE)
endfunction()

function(must step)
    wine(run_ ${ARGN})
    if(NOT run_status EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${step}: wine ${command} failed (${run_status}): ${run_out}${run_err}")
    endif()
    set(out "${run_out}" PARENT_SCOPE)
endfunction()

# A new account's PATH: the folder that Windows 10 and 11 put there.
set(user_folder [[%USERPROFILE%\AppData\Local\Microsoft\WindowsApps]])
must("giving the user a PATH" reg add [[HKCU\Environment]] /v PATH /t REG_EXPAND_SZ
     /d "${user_folder}" /f)

# PATH as the registry holds it for the user: fails unless it holds the
# user's folder once, and `folder` (a Windows path) `times` times, and
# nothing else, no empty element among them.
function(check_path step folder times)
    must("${step}: reading PATH" reg query [[HKCU\Environment]] /v PATH)
    if(NOT out MATCHES "\n +PATH +REG_(EXPAND_)?SZ +([^\n]*)")
        message(FATAL_ERROR "${step}: reg query gave no PATH of the user: ${out}")
    endif()
    set(path "${CMAKE_MATCH_2}")
    # A ; in a CMake list separates its elements, as in PATH, but not after
    # a \: each path is compared with / in its place.
    string(REPLACE "\\" "/" elements "${path}")
    string(REPLACE "\\" "/" folder "${folder}")
    string(REPLACE "\\" "/" user "${user_folder}")
    set(seen 0)
    set(mine 0)
    foreach(element IN LISTS elements)
        if(element STREQUAL "")
            message(FATAL_ERROR "${step}: PATH has an empty element, at which cmd stops looking: "
                                "'${path}'")
        elseif(element STREQUAL "${folder}" OR element STREQUAL "${folder}/")
            math(EXPR seen "${seen} + 1")
        elseif(element STREQUAL "${user}")
            math(EXPR mine "${mine} + 1")
        else()
            message(FATAL_ERROR "${step}: PATH holds '${element}', neither the user's folder nor "
                                "${folder}: '${path}'")
        endif()
    endforeach()
    if(path MATCHES ";$" OR path MATCHES "^;")
        message(FATAL_ERROR "${step}: PATH ends in an empty element: '${path}'")
    endif()
    if(NOT seen EQUAL times)
        message(FATAL_ERROR "${step}: PATH holds ${folder} ${seen} times, not ${times}: '${path}'")
    endif()
    if(NOT mine EQUAL 1)
        message(FATAL_ERROR "${step}: PATH holds the user's folder ${mine} times, not once: "
                            "'${path}'")
    endif()
endfunction()

# The products installed under the name hello, as Wine's uninstaller lists them.
function(products result)
    must("listing the products" uninstaller --list)
    string(REGEX MATCHALL "[^\n]*\\|\\|\\|${PROJECT}(\n|$)" found "${out}")
    list(LENGTH found count)
    set(${result} ${count} PARENT_SCOPE)
endfunction()

function(found_by_cmd step)
    # cmd reads its own standard input from NUL, as a user's Enter.
    must("${step}: cmd /c hello" cmd /c ${PROJECT} hi < NUL)
    if(NOT out MATCHES "^Hello world\nhi\n?$")
        message(FATAL_ERROR "${step}: a new cmd did not run hello from PATH: it printed '${out}'")
    endif()
endfunction()

# Wine's drive C, where Program Files is.
set(drive_c $ENV{WINEPREFIX}/drive_c)
foreach(entry IN LISTS TARGETS)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 arch)
    # A 32-bit program on 64-bit Windows goes into Program Files (x86).
    if(arch STREQUAL "i686")
        set(program_files "Program Files (x86)")
    elseif(arch STREQUAL "x86_64")
        set(program_files "Program Files")
    else()
        message(FATAL_ERROR "${target}: no Windows installer is for the CPU ${arch}")
    endif()
    set(folder "C:\\${program_files}\\${PROJECT}")
    set(installed "${drive_c}/${program_files}/${PROJECT}")
    set(msi ${FROM}/${PROJECT}-${VERSION}-${target}.msi)
    if(NOT EXISTS ${msi})
        message(FATAL_ERROR "the release has no ${msi}")
    endif()
    # A later version: the patch number one more.
    string(REGEX MATCH "^([0-9]+\\.[0-9]+)\\.([0-9]+)$" matched "${VERSION}")
    math(EXPR patch "${CMAKE_MATCH_2} + 1")
    set(later ${CMAKE_MATCH_1}.${patch})
    execute_process(COMMAND ${RELEASE_PROGRAM} msi --manifest ${MANIFEST} --target ${target}
                            --version ${later} --out ${WORK} RESULT_VARIABLE status TIMEOUT 120)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${target}: the installer of a later version ${later} was not made: ${status}")
    endif()
    set(later_msi ${WORK}/${PROJECT}-${later}-${target}.msi)

    # Install: every file of the zip, as its bytes.
    must("${target}: installing" msiexec /i ${msi} /qn)
    file(GLOB zipped RELATIVE ${SHIPPED}/${PROJECT}-${VERSION}-${target}
         ${SHIPPED}/${PROJECT}-${VERSION}-${target}/*)
    if(NOT zipped)
        message(FATAL_ERROR "${target}: no files in ${SHIPPED}/${PROJECT}-${VERSION}-${target}")
    endif()
    foreach(name IN LISTS zipped)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                                ${SHIPPED}/${PROJECT}-${VERSION}-${target}/${name} ${installed}/${name}
                        RESULT_VARIABLE differs)
        if(NOT differs EQUAL 0)
            message(FATAL_ERROR "${target}: the installer did not put the zip's ${name} into ${installed}")
        endif()
    endforeach()
    found_by_cmd("${target}: installed")
    check_path("${target}: installed" "${folder}" 1)
    products(count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${target}: ${count} products named ${PROJECT} installed, not one")
    endif()

    # Upgrade: the later version replaces it.
    must("${target}: upgrading to ${later}" msiexec /i ${later_msi} /qn)
    products(count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${target}: ${count} products named ${PROJECT} after the upgrade to "
                            "${later}, not one")
    endif()
    found_by_cmd("${target}: upgraded")
    check_path("${target}: upgraded" "${folder}" 1)

    # Downgrade: the release's installer is refused, with a message that
    # tells why, and the later version stays.
    wine(down_ msiexec /i ${msi} /qn)
    if(down_status EQUAL 0)
        message(FATAL_ERROR "${target}: ${VERSION}'s installer replaced ${later} without a word")
    endif()
    execute_process(COMMAND ${MSIINFO} export ${msi} LaunchCondition OUTPUT_VARIABLE conditions
                    TIMEOUT 60)
    if(NOT conditions MATCHES "newer version of ${PROJECT}")
        message(FATAL_ERROR "${target}: the refusal says nothing of a newer version: ${conditions}")
    endif()
    must("${target}: after the refusal" uninstaller --list)
    string(TOUPPER "${out}" listed)
    execute_process(COMMAND ${MSIINFO} export ${later_msi} Property OUTPUT_VARIABLE properties
                    TIMEOUT 60)
    if(NOT properties MATCHES "ProductCode\t({[^}\n]+})")
        message(FATAL_ERROR "${target}: ${later_msi} has no ProductCode")
    endif()
    if(NOT listed MATCHES "${CMAKE_MATCH_1}")
        message(FATAL_ERROR "${target}: after the refusal, ${later} is no longer installed: ${out}")
    endif()
    check_path("${target}: refused" "${folder}" 1)

    # Uninstall: no file, no folder, and PATH as the user had it.
    must("${target}: uninstalling" msiexec /x ${later_msi} /qn)
    if(EXISTS "${installed}")
        file(GLOB_RECURSE left "${installed}/*")
        message(FATAL_ERROR "${target}: the uninstall left ${installed}: ${left}")
    endif()
    products(count)
    if(NOT count EQUAL 0)
        message(FATAL_ERROR "${target}: ${count} products named ${PROJECT} after the uninstall")
    endif()
    check_path("${target}: uninstalled" "${folder}" 0)
    message(STATUS "${target}: installed, upgraded to ${later}, refused ${VERSION}, uninstalled")
endforeach()
