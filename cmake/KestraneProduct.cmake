# The product this build makes, from its definition file: -DKESTRANE_ADDINS=
# <file>, by default addins/kestrane.json. From it come the names every
# binary, the MSI and the registry writes carry, and two generated headers:
# generated/kestrane_product.h (the product's names, for C++) and
# generated/kestrane_host_records.h (the host table, a compile-time constant),
# and generated/hosts.md, the host table for the product's documentation.
include(${CMAKE_CURRENT_LIST_DIR}/KestraneDefinition.cmake)

set(KESTRANE_ADDINS ${PROJECT_SOURCE_DIR}/addins/kestrane.json CACHE FILEPATH
    "The product definition: names, MSI identity and hosts")
get_filename_component(KESTRANE_ADDINS_FILE "${KESTRANE_ADDINS}" ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
kestrane_read_definition(${KESTRANE_ADDINS_FILE})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESTRANE_ADDINS_FILE})

# The suites written against Kestrane's own names run only in its build; a
# product of another definition runs the suites that follow the definition.
file(SHA256 ${KESTRANE_ADDINS_FILE} definition_hash)
file(SHA256 ${PROJECT_SOURCE_DIR}/addins/kestrane.json default_hash)
if(definition_hash STREQUAL default_hash)
    set(KESTRANE_DEFAULT_PRODUCT ON)
else()
    set(KESTRANE_DEFAULT_PRODUCT OFF)
endif()

# What follows from the module's name: the helper beside it, the tool and
# the Linux module. Products never share a helper's assembly identity, so
# two of them in one Office process keep their resolvers apart.
# kestrane_helper_name(<module stem> <out>): the helper's assembly name.
function(kestrane_helper_name stem out)
    set(${out} ${stem}.Activation PARENT_SCOPE)
endfunction()
set(KESTRANE_MODULE_FILE ${KESTRANE_MODULE_STEM}.dll)
kestrane_helper_name(${KESTRANE_MODULE_STEM} KESTRANE_HELPER_NAME)
set(KESTRANE_HELPER_FILE ${KESTRANE_HELPER_NAME}.dll)
string(TOLOWER "${KESTRANE_MODULE_STEM}-diag" KESTRANE_TOOL_NAME)
set(KESTRANE_COPYRIGHT "Copyright (C) 2026 ${KESTRANE_COMPANY}")

set(KESTRANE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
string(REPLACE "\\" "\\\\" KESTRANE_TRACE_ROOT_LITERAL "${KESTRANE_TRACE_ROOT}")

# _kestrane_clsid_initializer(<GUID without braces> <out>): its C++ initializer.
function(_kestrane_clsid_initializer guid out)
    string(REGEX MATCHALL "[0-9A-F]+" parts "${guid}")
    list(GET parts 0 data1)
    list(GET parts 1 data2)
    list(GET parts 2 data3)
    list(GET parts 3 data4)
    list(GET parts 4 data5)
    set(bytes "${data4}${data5}")
    set(data4_list "")
    foreach(at RANGE 0 14 2)
        string(SUBSTRING "${bytes}" ${at} 2 byte)
        list(APPEND data4_list "0x${byte}")
    endforeach()
    string(REPLACE ";" ", " data4_text "${data4_list}")
    set(${out} "{0x${data1}, 0x${data2}, 0x${data3}, {${data4_text}}}" PARENT_SCOPE)
endfunction()

# The host records, in the definition's order, which is the tool's order.
set(KESTRANE_HOST_RECORDS "")
set(KESTRANE_HOST_POINTERS "")
foreach(tag ${KESTRANE_HOST_TAGS})
    set(control "nullptr")
    if(KESTRANE_HOST_${tag}_CONTROL_CLSID)
        _kestrane_clsid_initializer("${KESTRANE_HOST_${tag}_CONTROL_CLSID}" initializer)
        string(APPEND KESTRANE_HOST_RECORDS
            "inline constexpr TaskPaneControlSpec ${tag}_PANE_CONTROL = {${initializer},\n"
            "    WIDE(\"${KESTRANE_HOST_${tag}_CONTROL_PROGID}\"),\n"
            "    WIDE(\"${KESTRANE_HOST_${tag}_CONTROL_TYPE}\")};\n")
        set(control "&${tag}_PANE_CONTROL")
    endif()
    _kestrane_clsid_initializer("${KESTRANE_HOST_${tag}_CLSID}" initializer)
    string(APPEND KESTRANE_HOST_RECORDS
        "inline constexpr CLSID CLSID_${tag} = ${initializer};\n"
        "inline constexpr AddinSpec ${tag}_SPEC = {CLSID_${tag},\n"
        "    WIDE(\"${tag}\"),\n"
        "    WIDE(\"${KESTRANE_HOST_${tag}_PROGID}\"),\n"
        "    WIDE(\"${KESTRANE_HOST_${tag}_FRIENDLY_NAME}\"),\n"
        "    WIDE(\"${KESTRANE_HOST_${tag}_ASSEMBLY}\"),\n"
        "    WIDE(\"${KESTRANE_HOST_${tag}_CONNECT_TYPE}\"),\n"
        "    WIDE(\"${KESTRANE_HOST_${tag}_APPLICATION}\"),\n"
        "    WIDE(\"${KESTRANE_HOST_${tag}_RIBBON_ID}\"),\n"
        "    ${control}};\n")
    list(APPEND KESTRANE_HOST_POINTERS "&${tag}_SPEC")
endforeach()
string(REPLACE ";" ", " KESTRANE_HOST_POINTERS "${KESTRANE_HOST_POINTERS}")

# The product's host table for its own documentation, in the README's form
# (README.md's table is Kestrane's, held to this file by tests/definitions).
set(table "| host | CLSID | ProgId | assembly | Connect type |\n|---|---|---|---|---|\n")
foreach(tag ${KESTRANE_HOST_TAGS})
    string(APPEND table "| ${KESTRANE_HOST_${tag}_APPLICATION} | ${KESTRANE_HOST_${tag}_CLSID} | "
        "${KESTRANE_HOST_${tag}_PROGID} | ${KESTRANE_HOST_${tag}_ASSEMBLY} | ${KESTRANE_HOST_${tag}_CONNECT_TYPE} |\n")
endforeach()
set(controls "")
foreach(tag ${KESTRANE_HOST_TAGS})
    if(KESTRANE_HOST_${tag}_CONTROL_CLSID)
        string(APPEND controls "| ${KESTRANE_HOST_${tag}_APPLICATION} | ${KESTRANE_HOST_${tag}_CONTROL_CLSID} | "
            "${KESTRANE_HOST_${tag}_CONTROL_PROGID} | ${KESTRANE_HOST_${tag}_CONTROL_TYPE} |\n")
    endif()
endforeach()
if(controls)
    string(APPEND table "\nTask pane controls:\n\n| host | CLSID | ProgId | control type |\n|---|---|---|---|\n${controls}")
endif()
file(CONFIGURE OUTPUT ${KESTRANE_GENERATED_DIR}/hosts.md CONTENT "${table}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/kestrane_product.h.in
               ${KESTRANE_GENERATED_DIR}/kestrane_product.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/kestrane_host_records.h.in
               ${KESTRANE_GENERATED_DIR}/kestrane_host_records.h @ONLY)
