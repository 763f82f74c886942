# Registers a test program with CTest. Windows programs run under Wine; tests
# of one prefix run one after another, since they share its registry.
#   KESTRANE_WINEPREFIX       Wine's mscoree with the Windows Mono runtime in
#                             it, when the runtime was available to install
#   KESTRANE_WINEPREFIX_BARE  Wine's mscoree with no managed runtime at all
set(KESTRANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the Windows tests run in")
set(KESTRANE_WINEPREFIX_BARE ${KESTRANE_WINEPREFIX}-bare CACHE PATH "Wine prefix without a managed runtime")

# kestrane_add_test(<target> [BARE_PREFIX])
function(kestrane_add_test target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "BARE_PREFIX" "" "")
    if(WIN32)
        set(prefix ${KESTRANE_WINEPREFIX})
        if(arg_BARE_PREFIX)
            set(prefix ${KESTRANE_WINEPREFIX_BARE})
        endif()
        add_test(NAME ${target} COMMAND ${KESTRANE_WINE} $<TARGET_FILE:${target}>)
        set_tests_properties(${target} PROPERTIES
            ENVIRONMENT "WINEPREFIX=${prefix};WINEDEBUG=-all"
            RESOURCE_LOCK ${prefix})
    else()
        add_test(NAME ${target} COMMAND ${target})
    endif()
endfunction()
