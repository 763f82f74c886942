# Registers a test program with CTest. Windows programs run under Wine with a
# prefix shared by every test of the build tree; tests run one after another.
set(KESTRANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the Windows tests run in")

function(kestrane_add_test target)
    if(WIN32)
        add_test(NAME ${target} COMMAND ${KESTRANE_WINE} $<TARGET_FILE:${target}>)
        set_tests_properties(${target} PROPERTIES
            ENVIRONMENT "WINEPREFIX=${KESTRANE_WINEPREFIX};WINEDEBUG=-all"
            RESOURCE_LOCK wineprefix)
    else()
        add_test(NAME ${target} COMMAND ${target})
    endif()
endfunction()
