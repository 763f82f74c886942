# The core's layers point down only: platform <- hosts <- diagnostics <- shim
# <- server; registration sits above diagnostics beside shim, for the tool and
# the installer. Each layer's library sees an include folder of its own that
# holds just its folder and those below it, so an include of a higher layer's
# header is not found and the build stops there. The support tool's rooms
# (tools/kestrane-diag/cli, ...) are layers the same way.
#
# kestrane_layer_view(<target> <layer folder> [<lower layer folder>...])
# The view is build/<config>/layers/<layer folder, "/" read as "_">.
function(kestrane_layer_view target layer)
    string(REPLACE "/" "_" name ${layer})
    set(view ${CMAKE_BINARY_DIR}/layers/${name})
    file(MAKE_DIRECTORY ${view})
    set(wanted ${layer} ${ARGN})
    # A layer that no longer sees a folder loses it in a build folder made
    # before. Links are not followed, so only the view's own entries are met.
    file(GLOB_RECURSE seen LIST_DIRECTORIES true RELATIVE ${view} ${view}/*)
    foreach(dir ${seen})
        if(IS_SYMLINK ${view}/${dir} AND NOT dir IN_LIST wanted)
            file(REMOVE ${view}/${dir})
        endif()
    endforeach()
    foreach(dir ${wanted})
        if(NOT EXISTS ${view}/${dir})
            get_filename_component(parent ${view}/${dir} DIRECTORY)
            file(MAKE_DIRECTORY ${parent})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${view}/${dir} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${view})
endfunction()
