# Test add-ins built with mcs, laid out in folders the way each case needs:
#   module/          the helper, the test add-ins, KestraneTestDependency.dll, a non-assembly
#   second-module/   the helper only: a second shim folder
#   elsewhere/       KestraneTestDependent.dll, whose dependency lies only in module/,
#                    and KestraneTestOrphan.dll, whose dependency lies nowhere
#   resolver/base/   the resolver's folder in the resolver cases, with decoys
#                    where an unsafe resolver would look: resolver/ and resolver/base/sub/
#   no-helper/       a shim folder without the helper
include(${PROJECT_SOURCE_DIR}/managed/KestraneCSharp.cmake)

set(fixtures ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(addins ${CMAKE_CURRENT_SOURCE_DIR}/addins)

kestrane_csharp_library(kestrane_test_addins
    OUTPUT ${fixtures}/module/KestraneTestAddins.dll
    SOURCES addins/OfficeInterfaces.cs addins/TestAddins.cs
    REFERENCES ${KESTRANE_ACTIVATION_DLL}
    DEPENDS kestrane_activation)
kestrane_csharp_library(kestrane_test_dependency
    OUTPUT ${fixtures}/module/KestraneTestDependency.dll
    SOURCES addins/Dependency.cs)
kestrane_csharp_library(kestrane_test_dependent
    OUTPUT ${fixtures}/elsewhere/KestraneTestDependent.dll
    SOURCES addins/OfficeInterfaces.cs addins/Dependent.cs
    REFERENCES ${fixtures}/module/KestraneTestDependency.dll
    DEPENDS kestrane_test_dependency)
# The orphan is the dependent built against a dependency that is never laid out.
kestrane_csharp_library(kestrane_test_lost_dependency
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/unshipped/KestraneTestLostDependency.dll
    SOURCES addins/Dependency.cs)
kestrane_csharp_library(kestrane_test_orphan
    OUTPUT ${fixtures}/elsewhere/KestraneTestOrphan.dll
    SOURCES addins/OfficeInterfaces.cs addins/Dependent.cs
    REFERENCES ${CMAKE_CURRENT_BINARY_DIR}/unshipped/KestraneTestLostDependency.dll
    DEPENDS kestrane_test_lost_dependency)
kestrane_csharp_library(kestrane_test_resolvable
    OUTPUT ${fixtures}/resolver/base/KestraneTestResolvable.dll
    SOURCES addins/Resolvable.cs)

set(resolvable ${fixtures}/resolver/base/KestraneTestResolvable.dll)
add_custom_command(
    OUTPUT ${fixtures}/layout.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fixtures}/second-module ${fixtures}/no-helper
            ${fixtures}/resolver/base/sub
    COMMAND ${CMAKE_COMMAND} -E copy ${KESTRANE_ACTIVATION_DLL} ${fixtures}/module/
    COMMAND ${CMAKE_COMMAND} -E copy ${KESTRANE_ACTIVATION_DLL} ${fixtures}/second-module/
    COMMAND ${CMAKE_COMMAND} -E copy ${addins}/NotAnAssembly.txt ${fixtures}/module/NotAnAssembly.dll
    COMMAND ${CMAKE_COMMAND} -E copy ${resolvable} ${fixtures}/resolver/KestraneTestOutside.dll
    COMMAND ${CMAKE_COMMAND} -E copy ${resolvable} ${fixtures}/resolver/base/sub/KestraneTestNested.dll
    COMMAND ${CMAKE_COMMAND} -E touch ${fixtures}/layout.stamp
    DEPENDS ${KESTRANE_ACTIVATION_DLL} ${resolvable} ${addins}/NotAnAssembly.txt
    COMMENT "Laying out the managed test fixtures"
    VERBATIM)
add_custom_target(kestrane_managed_fixtures DEPENDS ${fixtures}/layout.stamp)
add_dependencies(kestrane_managed_fixtures kestrane_activation kestrane_test_addins
    kestrane_test_dependency kestrane_test_dependent kestrane_test_orphan kestrane_test_resolvable)

# Under the sanitizers: Mono's COM callable wrappers are not C++ objects, so
# UBSan's vptr check cannot apply to calls through them; and Mono, never shut
# down, still holds its own allocations at exit.
set(mono_sanitizer_options "")
if(KESTRANE_SANITIZERS)
    set(mono_sanitizer_options -fno-sanitize=vptr)
endif()

# Every program that runs managed code here needs the fixtures and the samples.
function(kestrane_mono_test target)
    kestrane_warnings(${target})
    target_compile_options(${target} PRIVATE ${mono_sanitizer_options})
    target_compile_definitions(${target} PRIVATE
        KESTRANE_FIXTURES_DIR="${fixtures}" KESTRANE_OUTPUT_DIR="${KESTRANE_OUTPUT_DIR}")
    add_dependencies(${target} kestrane_managed_fixtures)
    if(TARGET kestrane_samples)
        add_dependencies(${target} kestrane_samples)
    endif()
    kestrane_add_test(${target})
    if(KESTRANE_SANITIZERS)
        set_tests_properties(${target} PROPERTIES
            ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan_mono.supp")
    endif()
endfunction()

add_executable(kestrane_mono_runtime_tests mono_runtime_test.cpp resolver_test.cpp lifetime_test.cpp
    managed_fixture.cpp)
target_link_libraries(kestrane_mono_runtime_tests PRIVATE kestrane_runtime GTest::gtest_main)
kestrane_mono_test(kestrane_mono_runtime_tests)

# Needs a process in which Mono has not started yet.
add_executable(kestrane_mono_start_failure_tests mono_start_failure_test.cpp managed_fixture.cpp)
target_link_libraries(kestrane_mono_start_failure_tests PRIVATE kestrane_runtime GTest::gtest_main)
kestrane_mono_test(kestrane_mono_start_failure_tests)

# Needs a process in which Mono was started before the shim's first activation.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MONO REQUIRED IMPORTED_TARGET mono-2)
add_executable(kestrane_mono_running_tests mono_running_test.cpp managed_fixture.cpp)
target_link_libraries(kestrane_mono_running_tests PRIVATE kestrane_runtime PkgConfig::MONO GTest::gtest_main)
kestrane_mono_test(kestrane_mono_running_tests)

# The runtime inside a library that is dlopen()ed RTLD_LOCAL, as a COM host
# loads libKestrane.so; the test program itself does not link Mono.
add_library(kestrane_mono_local_probe MODULE local_scope_probe.cpp)
target_link_libraries(kestrane_mono_local_probe PRIVATE kestrane_runtime)
target_compile_options(kestrane_mono_local_probe PRIVATE ${mono_sanitizer_options})
kestrane_warnings(kestrane_mono_local_probe)
add_executable(kestrane_mono_local_scope_tests local_scope_test.cpp)
target_link_libraries(kestrane_mono_local_scope_tests PRIVATE kestrane_platform GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(kestrane_mono_local_scope_tests PRIVATE
    KESTRANE_LOCAL_PROBE="$<TARGET_FILE:kestrane_mono_local_probe>")
add_dependencies(kestrane_mono_local_scope_tests kestrane_mono_local_probe)
kestrane_mono_test(kestrane_mono_local_scope_tests)
