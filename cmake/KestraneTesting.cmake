# Registers a test program with CTest. Windows programs run under Wine; tests
# of one prefix run one after another, since they share its registry.
#   KESTRANE_WINEPREFIX          Wine's mscoree with the Windows Mono runtime
#                                in it, when the runtime was available to install
#   KESTRANE_WINEPREFIX_BARE     Wine's mscoree with no managed runtime at all
#   KESTRANE_WINE_TEST_PREFIXES  where tests put prefixes of their own
set(KESTRANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the Windows tests run in")
set(KESTRANE_WINEPREFIX_BARE ${KESTRANE_WINEPREFIX}-bare CACHE PATH "Wine prefix without a managed runtime")
set(KESTRANE_WINE_TEST_PREFIXES ${CMAKE_BINARY_DIR} CACHE PATH
    "Folder for the Wine prefixes this configuration's tests make of their own")
set(KESTRANE_WINE_TEST ${CMAKE_CURRENT_LIST_DIR}/wine-test.sh)
# The posix named mutexes are lock files in XDG_RUNTIME_DIR, shared by every
# process of the user, as Windows shares them in a session. Each build
# folder's Linux tests get a folder of their own, so that a second checkout
# tested at the same time cannot hold their trace mutex.
set(KESTRANE_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
if(NOT WIN32)
    file(MAKE_DIRECTORY ${KESTRANE_TEST_RUNTIME_DIR})
    file(CHMOD ${KESTRANE_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()

# The prefix a Windows test runs in, and the environment it runs with:
# KESTRANE_WINE_RUNTIME tells the program which kind of prefix it was given
# ("mono" or "none"), so a program can tell the bare prefix from a runtime
# prefix that lacks its runtime.
macro(kestrane_wine_environment bare)
    if(${bare})
        set(wine_prefix ${KESTRANE_WINEPREFIX_BARE})
        set(wine_runtime none)
    else()
        set(wine_prefix ${KESTRANE_WINEPREFIX})
        set(wine_runtime mono)
    endif()
    set(wine_environment WINEPREFIX=${wine_prefix} WINEDEBUG=-all KESTRANE_WINE_RUNTIME=${wine_runtime})
endmacro()

# kestrane_add_test(<target> [BARE_PREFIX] [NAME <test name>] [ARGS <argument>...])
function(kestrane_add_test target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "BARE_PREFIX" "NAME" "ARGS")
    if(NOT arg_NAME)
        set(arg_NAME ${target})
    endif()
    if(WIN32)
        kestrane_wine_environment(arg_BARE_PREFIX)
        add_test(NAME ${arg_NAME} COMMAND sh ${KESTRANE_WINE_TEST} ${KESTRANE_WINE} $<TARGET_FILE:${target}> ${arg_ARGS})
        set_tests_properties(${arg_NAME} PROPERTIES
            ENVIRONMENT "${wine_environment}"
            RESOURCE_LOCK ${wine_prefix})
    else()
        add_test(NAME ${arg_NAME} COMMAND ${target} ${arg_ARGS})
        set_tests_properties(${arg_NAME} PROPERTIES ENVIRONMENT XDG_RUNTIME_DIR=${KESTRANE_TEST_RUNTIME_DIR})
    endif()
endfunction()

# kestrane_discover_tests(<target> [BARE_PREFIX] [TEST_PREFIX <prefix>] [TIMEOUT <seconds>])
# One CTest test per GoogleTest case, each in a process of its own. Under
# Wine the cases are listed when ctest starts, in the test's own prefix.
function(kestrane_discover_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "BARE_PREFIX" "TEST_PREFIX;TIMEOUT" "")
    include(GoogleTest)
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 120)
    endif()
    if(WIN32)
        kestrane_wine_environment(arg_BARE_PREFIX)
        set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
            "env;${wine_environment};sh;${KESTRANE_WINE_TEST};${KESTRANE_WINE}")
        gtest_discover_tests(${target} TEST_PREFIX "${arg_TEST_PREFIX}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES RESOURCE_LOCK ${wine_prefix} TIMEOUT ${arg_TIMEOUT})
    else()
        gtest_discover_tests(${target} TEST_PREFIX "${arg_TEST_PREFIX}"
            PROPERTIES TIMEOUT ${arg_TIMEOUT} ENVIRONMENT XDG_RUNTIME_DIR=${KESTRANE_TEST_RUNTIME_DIR})
    endif()
endfunction()
