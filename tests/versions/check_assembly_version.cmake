# Fails, naming each field, unless a managed assembly carries the build's
# version and company, as reflection reads them.
#
#   cmake -DMONO=<mono> -DPROBE=<assembly_version.exe> -DASSEMBLY=<dll>
#         -DVERSION=<x.y.z> -DCOMPANY=<name> -DPRODUCT=<name> -P check_assembly_version.cmake
cmake_minimum_required(VERSION 3.25)
foreach(required MONO PROBE ASSEMBLY VERSION COMPANY PRODUCT)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "check_assembly_version.cmake needs -D${required}=...")
    endif()
endforeach()

execute_process(COMMAND ${MONO} ${PROBE} ${ASSEMBLY} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROBE} could not read ${ASSEMBLY} (${rc}): ${errors}")
endif()
message(STATUS "${ASSEMBLY}:\n${output}")

set(expected
    "AssemblyVersion=${VERSION}.0"
    "AssemblyFileVersion=${VERSION}.0"
    "AssemblyInformationalVersion=${VERSION}"
    "AssemblyCompany=${COMPANY}"
    "AssemblyProduct=${PRODUCT}")
string(REPLACE "\n" ";" lines "${output}")
set(problems "")
foreach(line IN LISTS expected)
    string(REGEX REPLACE "=.*" "" field "${line}")
    if(NOT line IN_LIST lines)
        set(found "nothing")
        foreach(actual IN LISTS lines)
            if(actual MATCHES "^${field}=(.*)$")
                set(found "\"${CMAKE_MATCH_1}\"")
            endif()
        endforeach()
        list(APPEND problems "${field} is ${found}, expected \"${line}\"")
    endif()
endforeach()
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${ASSEMBLY} does not carry the build's version:\n  ${text}")
endif()
