# The core's layers point down only: platform <- hosts <- diagnostics <- shim
# <- server; registration sits above diagnostics beside shim, for the tool and
# the installer. Each layer's library sees an include folder of its own that
# holds just its folder and those below it, so an include of a higher layer's
# header is not found and the build stops there.
#
# kestrane_layer_view(<target> <layer> [<lower layer>...])
function(kestrane_layer_view target layer)
    set(view ${CMAKE_BINARY_DIR}/layers/${layer})
    file(MAKE_DIRECTORY ${view})
    # A layer that no longer sees a folder loses it in a build folder made before.
    file(GLOB seen LIST_DIRECTORIES true RELATIVE ${view} ${view}/*)
    foreach(dir ${seen})
        if(NOT dir IN_LIST ARGN AND NOT dir STREQUAL layer)
            file(REMOVE ${view}/${dir})
        endif()
    endforeach()
    foreach(dir ${layer} ${ARGN})
        if(NOT EXISTS ${view}/${dir})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${view}/${dir} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${view})
endfunction()
