# A Wine prefix's wineserver writes the prefix's registry files into it
# until it ends, and it lives on for a few seconds after the last program
# of the prefix: a prefix is removed only once its server has ended, and
# copied only once the server of the copied prefix has ended. Every step is
# bounded; a failure stops the script in Wine's or rm's words. For CMake
# scripts (cmake -P); the same steps for shell scripts are in
# scripts/lib/wine_prefix.sh.

# kestrane_wait_for_wineserver(<prefix> [<after>]): returns once the
# prefix's server has ended, its registry files written (at once when none
# runs); fails after 60 s, saying what came before the wait (<after>). Where
# wineserver refuses to look at the prefix (one not owned by us, say), no
# server can run for it either: that is told and not waited for.
function(kestrane_wait_for_wineserver prefix)
    if(NOT IS_DIRECTORY ${prefix})
        return()
    endif()
    execute_process(COMMAND timeout 60 env WINEPREFIX=${prefix} wineserver -w
        RESULT_VARIABLE waited OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(waited EQUAL 124)
        if(ARGC GREATER 1)
            set(after " of ${ARGV1}")
        endif()
        message(FATAL_ERROR "the wineserver of the Wine prefix ${prefix} did not end within 60 s${after}: ${said}")
    elseif(NOT waited EQUAL 0)
        message(STATUS "wineserver -w for the Wine prefix ${prefix} ended with ${waited}: ${said}")
    endif()
endfunction()

# kestrane_stop_wineserver(<prefix>): ends the prefix's server, and with it
# the prefix's programs, and waits for its end. wineserver -k ends with 1
# when no server runs.
function(kestrane_stop_wineserver prefix)
    if(NOT IS_DIRECTORY ${prefix})
        return()
    endif()
    execute_process(COMMAND timeout 30 env WINEPREFIX=${prefix} wineserver -k
        RESULT_VARIABLE killed OUTPUT_VARIABLE said ERROR_VARIABLE said)
    kestrane_wait_for_wineserver(${prefix} "wineserver -k, which ended with ${killed}: ${said}")
endfunction()

# kestrane_remove_wine_prefix(<prefix>): stops the prefix's server, then
# removes the prefix. A program that outlived the server may still write
# into it: up to three tries, each after stopping the server again.
function(kestrane_remove_wine_prefix prefix)
    foreach(try RANGE 1 3)
        if(try GREATER 1)
            message(STATUS "removing the Wine prefix ${prefix} failed, trying again: ${said}")
            execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
        endif()
        kestrane_stop_wineserver(${prefix})
        execute_process(COMMAND rm -rf ${prefix} RESULT_VARIABLE removed ERROR_VARIABLE said)
        if(removed EQUAL 0)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "cannot remove the Wine prefix ${prefix}, 3 tries: ${said}")
endfunction()
