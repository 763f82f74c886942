# The Wine prefix whose system folder holds the stand-in in place of Wine's
# own mscoree.dll: a copy of the bare prefix, made afresh for every run and
# removed at its end, so neither shared prefix ever changes.
#   cmake -DACTION=make|remove -DTARGET=<prefix> [-DSOURCE=<bare prefix>
#         -DSTANDIN=<mscoree.dll> -DSYSTEM_FOLDER=syswow64|system32] -P make_standin_prefix.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KestraneWinePrefix.cmake)
kestrane_remove_wine_prefix(${TARGET})
if(ACTION STREQUAL "remove")
    return()
endif()
if(NOT EXISTS ${SOURCE}/system.reg)
    message(FATAL_ERROR "no Wine prefix at ${SOURCE}; scripts/test makes it")
endif()
# The bare prefix's last test may have ended moments ago: its server writes
# the registry files it would copy until it ends.
kestrane_wait_for_wineserver(${SOURCE})
get_filename_component(parent ${TARGET} DIRECTORY)
file(MAKE_DIRECTORY ${parent})
execute_process(COMMAND cp -a ${SOURCE} ${TARGET} RESULT_VARIABLE copied ERROR_VARIABLE said TIMEOUT 300)
if(NOT copied EQUAL 0)
    message(FATAL_ERROR "cannot copy ${SOURCE} to ${TARGET}: ${copied} ${said}")
endif()
set(system_mscoree ${TARGET}/drive_c/windows/${SYSTEM_FOLDER}/mscoree.dll)
if(NOT EXISTS ${system_mscoree})
    message(FATAL_ERROR "the prefix has no ${SYSTEM_FOLDER}/mscoree.dll to replace")
endif()
file(COPY_FILE ${STANDIN} ${system_mscoree})
message(STATUS "${system_mscoree} is the stand-in")
