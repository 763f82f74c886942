# Registers a test program with CTest. Windows programs run under Wine with a
# prefix shared by every test of the build tree; tests run one after another.
function(kestrane_add_test target)
    if(WIN32)
        add_test(NAME ${target} COMMAND ${KESTRANE_WINE} $<TARGET_FILE:${target}>)
        set_tests_properties(${target} PROPERTIES
            ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all"
            RESOURCE_LOCK wineprefix)
    else()
        add_test(NAME ${target} COMMAND ${target})
    endif()
endfunction()
