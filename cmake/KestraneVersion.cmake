# The one version of what ships is project(VERSION) in the top CMakeLists.txt.
# From it come: generated/kestrane_version.h for C++ (target kestrane_version,
# which also carries the product definition's generated headers),
# the version resource of each Windows binary (kestrane_version_resource), the
# version attributes of every C# assembly (KESTRANE_VERSION_CS) and the MSI's
# ProductVersion.
set(KESTRANE_VERSION ${PROJECT_VERSION})
set(KESTRANE_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(KESTRANE_VERSION_MINOR ${PROJECT_VERSION_MINOR})
set(KESTRANE_VERSION_PATCH ${PROJECT_VERSION_PATCH})
if(NOT KESTRANE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    # Windows Installer compares three fields; a fourth would be ignored by an upgrade.
    message(FATAL_ERROR "the version must be MAJOR.MINOR.PATCH, not ${KESTRANE_VERSION}")
endif()
# The company, product and copyright come from the product definition
# (cmake/KestraneProduct.cmake, included before this).
set(templates ${CMAKE_CURRENT_LIST_DIR}/templates)
configure_file(${templates}/kestrane_version.h.in ${KESTRANE_GENERATED_DIR}/kestrane_version.h @ONLY)
add_library(kestrane_version INTERFACE)
target_include_directories(kestrane_version INTERFACE ${KESTRANE_GENERATED_DIR})

set(KESTRANE_VERSION_CS ${KESTRANE_GENERATED_DIR}/KestraneVersion.cs)
configure_file(${templates}/KestraneVersion.cs.in ${KESTRANE_VERSION_CS} @ONLY)

set(KESTRANE_VERSION_RC_TEMPLATE ${templates}/version.rc.in)

# kestrane_version_resource(<target> FILE <original file name> DESCRIPTION <text>)
# Gives a Windows binary its VERSIONINFO resource.
function(kestrane_version_resource target)
    if(NOT WIN32)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE;DESCRIPTION" "")
    if(arg_FILE MATCHES "\\.exe$")
        set(KESTRANE_FILE_TYPE VFT_APP)
    else()
        set(KESTRANE_FILE_TYPE VFT_DLL)
    endif()
    set(KESTRANE_ORIGINAL_FILENAME ${arg_FILE})
    set(KESTRANE_FILE_DESCRIPTION ${arg_DESCRIPTION})
    get_filename_component(KESTRANE_INTERNAL_NAME ${arg_FILE} NAME_WE)
    set(rc ${KESTRANE_GENERATED_DIR}/${target}_version.rc)
    configure_file(${KESTRANE_VERSION_RC_TEMPLATE} ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
