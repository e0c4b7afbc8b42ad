# Starts the Wine server for the run and makes the prefix: both in the build
# tree, named by WINEPREFIX and by TMPDIR, where the server keeps its socket,
# beside the XDG folders that Wine's libraries write into. Fontconfig's
# cache folder is made here too: Wine's processes start together, and one
# that loses the race to make it takes the next cache folder on its list,
# ~/.fontconfig in HOME.
# The first Wine program of the server's run boots the prefix: wine runs
# wineboot itself, which makes the prefix where there is none and starts
# services.exe, and waits for it. So that program is cmd's `exit 0`, which
# does nothing more: `wineboot --init` there booted it again, a second
# services.exe beside the first, and a while later each msiexec then waited
# 10 s or more for the RpcSs service (release.msi took some 130 s, not 5).
# The server and what wineboot leaves running get /dev/null for their
# standard streams: one that held a case's pipe would keep that case waiting
# until it went.
#   cmake -DWINE=wine -DWINESERVER=wineserver -P wine.cmake
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY $ENV{WINEPREFIX} $ENV{TMPDIR} $ENV{XDG_CACHE_HOME}/fontconfig $ENV{XDG_CONFIG_HOME}
                    $ENV{XDG_DATA_HOME} $ENV{XDG_STATE_HOME})
# A server left running by a run cut short gives way to this run's own.
execute_process(COMMAND ${WINESERVER} --kill INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
execute_process(COMMAND ${WINESERVER} --wait INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
foreach(step "${WINESERVER};--persistent" "${WINE};cmd;/c;exit;0")
    execute_process(COMMAND ${step} INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
                    RESULT_VARIABLE status TIMEOUT 300)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " step "${step}")
        message(FATAL_ERROR "${step} failed: ${status}")
    endif()
endforeach()
