# How the shipped Windows binaries are built: small, stripped, and with their
# debug information in a file of its own.
#
# The module is linked with the C++ runtime statically, so what it carries is
# what the linker pulls in. Every function and datum is compiled apart
# (-ffunction-sections -fdata-sections) so that the linker can drop each one
# nothing reaches; -Os for the Release build (KESTRANE_RELEASE_OPTIMIZATION):
# what Office pays for the module is its load time, which follows its size,
# and the -O3 build did not load faster (scripts/bench, README).
if(NOT WIN32)
    return()
endif()

set(KESTRANE_RELEASE_OPTIMIZATION -Os CACHE STRING "Optimisation of Release builds for Windows")
add_compile_options(-ffunction-sections -fdata-sections
    "$<$<CONFIG:Release>:${KESTRANE_RELEASE_OPTIMIZATION};-g>")
add_link_options(-Wl,--gc-sections)

# Symbols of the stripped binaries, beside out/ so that they do not ship with it.
set(KESTRANE_SYMBOLS_DIR ${CMAKE_BINARY_DIR}/symbols)
file(MAKE_DIRECTORY ${KESTRANE_SYMBOLS_DIR})

# kestrane_split_debug(<target>)
# In Release: the binary's DWARF goes to symbols/<file>.debug, the binary is
# stripped of every symbol and carries a debug link to that file, and a build
# id in its debug directory that a crash dump's module record repeats.
# -Wl,-Map leaves a link map beside the debug file: where each byte comes from.
function(kestrane_split_debug target)
    target_link_options(${target} PRIVATE -Wl,--build-id
        "-Wl,-Map,${KESTRANE_SYMBOLS_DIR}/$<TARGET_FILE_NAME:${target}>.map")
    set(debug_file ${KESTRANE_SYMBOLS_DIR}/$<TARGET_FILE_NAME:${target}>.debug)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "$<IF:$<CONFIG:Release>,${CMAKE_OBJCOPY};--only-keep-debug;$<TARGET_FILE:${target}>;${debug_file},${CMAKE_COMMAND};-E;true>"
        COMMAND "$<IF:$<CONFIG:Release>,${CMAKE_OBJCOPY};--strip-all;--add-gnu-debuglink=${debug_file};$<TARGET_FILE:${target}>,${CMAKE_COMMAND};-E;true>"
        COMMAND_EXPAND_LISTS
        VERBATIM)
endfunction()
