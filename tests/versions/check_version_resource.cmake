# Reads a Windows binary's VERSIONINFO resource back with windres and fails,
# naming each field, unless it carries the build's version, company and
# product, its own file name, a description and a copyright.
#
#   cmake -DWINDRES=<windres> -DBINARY=<file> -DVERSION=<x.y.z> -DCOMPANY=<name>
#         -DPRODUCT=<name> -DORIGINAL_FILENAME=<name> -P check_version_resource.cmake
cmake_minimum_required(VERSION 3.25)
foreach(required WINDRES BINARY VERSION COMPANY PRODUCT ORIGINAL_FILENAME)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "check_version_resource.cmake needs -D${required}=...")
    endif()
endforeach()

execute_process(COMMAND ${WINDRES} -i ${BINARY} -O rc OUTPUT_VARIABLE rc_text ERROR_VARIABLE errors
                RESULT_VARIABLE rc TIMEOUT 60)
if(errors MATCHES "no resource section")
    message(FATAL_ERROR "${BINARY} has no version resource (no resources at all)")
elseif(NOT rc EQUAL 0)
    message(FATAL_ERROR "${WINDRES} could not read ${BINARY}: ${errors}")
endif()
if(NOT rc_text MATCHES "VERSIONINFO")
    message(FATAL_ERROR "${BINARY} has no version resource")
endif()

set(problems "")
string(REPLACE "." ", " numbers "${VERSION}")
foreach(field FILEVERSION PRODUCTVERSION)
    if(NOT rc_text MATCHES "\n *${field} ([0-9, ]+)\n")
        list(APPEND problems "no ${field}")
    elseif(NOT CMAKE_MATCH_1 STREQUAL "${numbers}, 0")
        list(APPEND problems "${field} is ${CMAKE_MATCH_1}, expected ${numbers}, 0")
    endif()
endforeach()

# name|expected value, or name|~ for any text that is not blank.
set(strings
    "CompanyName|${COMPANY}"
    "ProductName|${PRODUCT}"
    "FileVersion|${VERSION}"
    "ProductVersion|${VERSION}"
    "OriginalFilename|${ORIGINAL_FILENAME}"
    "FileDescription|~"
    "LegalCopyright|~")
foreach(entry IN LISTS strings)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 expected)
    if(NOT rc_text MATCHES "VALUE \"${name}\", \"([^\"]*)\"")
        list(APPEND problems "no ${name}")
    elseif(expected STREQUAL "~")
        if(CMAKE_MATCH_1 MATCHES "^ *$")
            list(APPEND problems "${name} is blank")
        endif()
    elseif(NOT CMAKE_MATCH_1 STREQUAL expected)
        list(APPEND problems "${name} is \"${CMAKE_MATCH_1}\", expected \"${expected}\"")
    endif()
endforeach()

message(STATUS "${BINARY}:\n${rc_text}")
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${BINARY} does not carry the build's version:\n  ${text}")
endif()
