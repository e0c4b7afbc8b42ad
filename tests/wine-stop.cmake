# Stops the run's Wine server and waits until it has gone. wineserver --kill
# exits 1 when no server is running, as after a run whose last Wine program
# took the server with it: that is a stop too, and only a server still there
# after the wait fails the step. With REMOVE, a list of folders, it then
# removes them: a prefix of its own that no later step needs.
#   cmake -DWINESERVER=wineserver [-DREMOVE=folder;...] -P wine-stop.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${WINESERVER} --kill INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
execute_process(COMMAND ${WINESERVER} --wait INPUT_FILE /dev/null RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the Wine server did not stop: wineserver --wait: ${status}")
endif()
foreach(folder IN LISTS REMOVE)
    file(REMOVE_RECURSE ${folder})
endforeach()
