# cmake -DSOURCE=<repository> -DWORK=<folder> -DGENERATOR=<generator> -P check_refusals.cmake
# Each case changes one field of the default definition; the reader must
# refuse it and name that field. One case runs the whole configure step, to
# show that a refused definition stops it before anything is generated.
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE}/addins/kestrane.json valid)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# <JSON path> | <new JSON value, or REMOVE> | <what the message must hold>
set(cases [==[
product name | 5 | product.name: must be a string, not NUMBER
product company | "Kes/trane" | product.company: "Kes/trane" is not a valid name
product company | "NUL" | product.company: "NUL" is a device name
product module | REMOVE | product.module: missing
product module | "Kestrane.exe" | product.module: "Kestrane.exe" is not a valid module name
product module | "Kes-trane.dll" | product.module: "Kes-trane.dll" is not a valid module name
product module | "con.dll" | product.module: "con.dll" is a device name
product traceRoot | "Control Panel\\Desktop" | product.traceRoot: "Control Panel\Desktop" is not a key below
product traceRoot | "Software\\\\Kestrane" | product.traceRoot: "Software\\Kestrane" is not a key below
product upgradeCodes x64 | "{523A9460-A84D-4EA0-BFBC-613097B396C4}" | product.upgradeCodes.x64: must differ from x86
product upgradeCodes x86Machine | "{523a9460-a84d-4ea0-bfbc-613097b396c4}" | product.upgradeCodes.x86Machine: must differ from the other upgrade codes
product upgradeCodes x64Machine | "{D8822E7B-75C1-4224-A626-422086DE12A3}" | product.upgradeCodes.x64Machine: must differ from the other upgrade codes
product upgradeCodes x64Machine | "{F6A4F51B-5D60-491C-AB2D-EC7A2445197C}" | product.upgradeCodes.x64Machine: must differ from the other upgrade codes
product upgradeCodes x86Machine | 7 | product.upgradeCodes.x86Machine: must be a string, not NUMBER
product upgradeCodes x64Machine | "{89FD54E5-FBE9-425B-BD74-A646A987B7C}" | product.upgradeCodes.x64Machine: "{89FD54E5-FBE9-425B-BD74-A646A987B7C}" is not a GUID in braces
product upgradeCodes arm64 | "{523A9460-A84D-4EA0-BFBC-613097B396C5}" | product.upgradeCodes: unknown member "arm64"
product componentNamespace | "7613803F-C611-499A-8B15-4F2B54792280" | product.componentNamespace: "7613803F-C611-499A-8B15-4F2B54792280" is not a GUID in braces
hosts | [] | hosts: holds 0 hosts
hosts 3 | {"application": "Outlook"} | hosts: holds 4 hosts
hosts | {} | hosts: must be an array
hosts 0 application | "Outlook" | hosts[0].application: "Outlook" is not Word, Excel or PowerPoint
hosts 1 application | "Word" | hosts[1].application: "Word" is already used by another host
hosts 0 tag | "docx" | hosts[0].tag: "docx" is not a valid tag
hosts 1 tag | "DOCX" | hosts[1].tag: "DOCX" is already used by another host
hosts 2 tag | "ALL" | hosts[2].tag: "ALL" reads as a host name
hosts 0 clsid | "{44D7E739-2B37-4D6B-BB95-93D2BA784A2}" | hosts[0].clsid: "{44D7E739-2B37-4D6B-BB95-93D2BA784A2}" is not a GUID in braces
hosts 0 clsid | "{44D7E739-2B37-4D6B-BB95-93D2BA784A2G}" | hosts[0].clsid: "{44D7E739-2B37-4D6B-BB95-93D2BA784A2G}" is not a GUID in braces
hosts 2 clsid | "{44d7e739-2b37-4d6b-bb95-93d2ba784a2f}" | hosts[2].clsid: "{44d7e739-2b37-4d6b-bb95-93d2ba784a2f}" is already used by another host
hosts 1 progId | "kestrane.docxcom.addin" | hosts[1].progId: "kestrane.docxcom.addin" is already used by another host
hosts 0 progId | "Kestrane" | hosts[0].progId: "Kestrane" is not a valid ProgID
hosts 0 progId | "Kestrane.DOCXCOM.Addin.WithAVeryLongTail1" | hosts[0].progId: "Kestrane.DOCXCOM.Addin.WithAVeryLongTail1" is not a valid ProgID
hosts 0 friendlyName | "<script>" | hosts[0].friendlyName: "<script>" is not a valid name
hosts 0 assembly | "..\\Kestrane.dll" | hosts[0].assembly: "..\Kestrane.dll" is not a valid assembly file name
hosts 0 assembly | "Kestrane.Activation.dll" | hosts[0].assembly: "Kestrane.Activation.dll" is already used
hosts 0 assembly | "KestraneDOCXCOM.exe" | hosts[0].assembly: "KestraneDOCXCOM.exe" is not a valid assembly file name
hosts 0 connectType | "KestraneDOCX.2Connect" | hosts[0].connectType: "KestraneDOCX.2Connect" is not a valid type name
hosts 0 connectType | "KestraneDOCX Connect" | hosts[0].connectType: "KestraneDOCX Connect" is not a valid type name
hosts 0 clsId | "{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}" | hosts[0]: unknown member "clsId"
hosts 0 taskPaneControl | "yes" | hosts[0].taskPaneControl: must be an object, not STRING
hosts 0 taskPaneControl | {"clsid": "{6F1D2C3B-4A5E-4F60-8192-A3B4C5D6E7F8}", "progId": "Kestrane.DOCXCOM.TaskPane", "type": "KestraneDOCX.TaskPaneControl", "typ": "X.Y"} | hosts[0].taskPaneControl: unknown member "typ"
hosts 0 taskPaneControl | {"clsid": "{6F1D2C3B-4A5E-4F60-8192-A3B4C5D6E7F8}", "progId": "Kestrane.DOCXCOM.TaskPane"} | hosts[0].taskPaneControl.type: missing
hosts 1 taskPaneControl | {"clsid": "{44d7e739-2b37-4d6b-bb95-93d2ba784a2f}", "progId": "Kestrane.DOCXCOM.TaskPane", "type": "KestraneDOCX.TaskPaneControl"} | hosts[1].taskPaneControl.clsid: "{44d7e739-2b37-4d6b-bb95-93d2ba784a2f}" is already used by another host or control
hosts 1 taskPaneControl | {"clsid": "{6F1D2C3B-4A5E-4F60-8192-A3B4C5D6E7F8}", "progId": "Kestrane.XLSXCOM.Addin", "type": "KestraneDOCX.TaskPaneControl"} | hosts[1].taskPaneControl.progId: "Kestrane.XLSXCOM.Addin" is already used by another host or control
hosts 0 taskPaneControl | {"clsid": "{6F1D2C3B-4A5E-4F60-8192-A3B4C5D6E7F8}", "progId": "Kestrane.DOCXCOM.TaskPane", "type": "KestraneDOCX.Task Pane"} | hosts[0].taskPaneControl.type: "KestraneDOCX.Task Pane" is not a valid type name
hosts 0 taskPaneControl | {"clsid": "6F1D2C3B-4A5E-4F60-8192-A3B4C5D6E7F8", "progId": "Kestrane.DOCXCOM.TaskPane", "type": "KestraneDOCX.TaskPaneControl"} | hosts[0].taskPaneControl.clsid: "6F1D2C3B-4A5E-4F60-8192-A3B4C5D6E7F8" is not a GUID in braces
]==])
string(REPLACE "\n" ";" cases "${cases}")
set(failures "")
set(index 0)
foreach(case IN LISTS cases)
    if(case STREQUAL "")
        continue()
    endif()
    string(REGEX MATCH "^([^|]*) \\| ([^|]*) \\| (.*)$" matched "${case}")
    string(REPLACE " " ";" path "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    set(expected "${CMAKE_MATCH_3}")
    if(value STREQUAL "REMOVE")
        string(JSON changed REMOVE "${valid}" ${path})
    else()
        string(JSON changed SET "${valid}" ${path} "${value}")
    endif()
    math(EXPR index "${index} + 1")
    set(file ${WORK}/case${index}.json)
    file(WRITE ${file} "${changed}")
    execute_process(COMMAND ${CMAKE_COMMAND} -DDEFINITION=${file} -P ${CMAKE_CURRENT_LIST_DIR}/read_definition.cmake
        RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
    string(REGEX REPLACE "\n *" " " error "${error}")
    string(FIND "${error}" "${expected}" at)
    if(result EQUAL 0)
        string(APPEND failures "case ${index} (${case}): accepted\n")
    elseif(at EQUAL -1)
        string(APPEND failures "case ${index} (${case}): refused, but said: ${error}\n")
    endif()
endforeach()

# What is not JSON at all is refused before any field is read.
file(WRITE ${WORK}/not_json.json "{\"product\": {\"name\": \"Kestrane\",}")
execute_process(COMMAND ${CMAKE_COMMAND} -DDEFINITION=${WORK}/not_json.json -P ${CMAKE_CURRENT_LIST_DIR}/read_definition.cmake
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
string(REGEX REPLACE "\n *" " " error "${error}")
if(result EQUAL 0 OR NOT error MATCHES "not_json.json: not valid JSON")
    string(APPEND failures "a file that is not JSON: ${error}\n")
endif()

# The default definition itself passes.
execute_process(COMMAND ${CMAKE_COMMAND} -DDEFINITION=${SOURCE}/addins/kestrane.json -P ${CMAKE_CURRENT_LIST_DIR}/read_definition.cmake
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
if(NOT result EQUAL 0)
    string(APPEND failures "the default definition was refused: ${error}\n")
endif()

# A task pane control is optional, and one that is well formed passes.
string(JSON changed SET "${valid}" hosts 1 taskPaneControl
    [=[{"clsid": "{6F1D2C3B-4A5E-4F60-8192-A3B4C5D6E7F8}", "progId": "Kestrane.XLSXCOM.TaskPane", "type": "KestraneXLSX.TaskPaneControl"}]=])
file(WRITE ${WORK}/with_control.json "${changed}")
execute_process(COMMAND ${CMAKE_COMMAND} -DDEFINITION=${WORK}/with_control.json -P ${CMAKE_CURRENT_LIST_DIR}/read_definition.cmake
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
if(NOT result EQUAL 0)
    string(APPEND failures "a definition with a task pane control was refused: ${error}\n")
endif()

# The per-machine upgrade codes are optional: without them the reader names
# codes after the per-user ones, the same every time (these values are what
# a definition of before gets, and must never change), and all four differ.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KestraneDefinition.cmake)
string(JSON changed REMOVE "${valid}" product upgradeCodes x86Machine)
string(JSON changed REMOVE "${changed}" product upgradeCodes x64Machine)
file(WRITE ${WORK}/without_machine_codes.json "${changed}")
kestrane_read_definition(${WORK}/without_machine_codes.json)
set(derived "${KESTRANE_MSI_UPGRADE_CODE_x86_machine};${KESTRANE_MSI_UPGRADE_CODE_x64_machine}")
if(NOT derived STREQUAL "A7E3469C-F82A-592C-9477-E292F7D70849;5FF26032-739E-57CA-B91D-D0ADB2510748")
    string(APPEND failures "the per-machine upgrade codes named after the per-user ones are ${derived}\n")
endif()

# The configure step stops at a refused field and generates nothing.
string(JSON changed SET "${valid}" hosts 0 application "\"Outlook\"")
file(WRITE ${WORK}/configure.json "${changed}")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/configure -G ${GENERATOR}
        -DKESTRANE_ADDINS=${WORK}/configure.json -DKESTRANE_BUILD_TESTS=OFF
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
string(REGEX REPLACE "\n *" " " error "${error}")
if(result EQUAL 0 OR NOT error MATCHES "hosts\\[0\\]\\.application: \"Outlook\"")
    string(APPEND failures "configuring with a refused definition: exit ${result}: ${error}\n")
elseif(EXISTS ${WORK}/configure/generated/kestrane_host_records.h)
    string(APPEND failures "configuring with a refused definition still generated the host table\n")
endif()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
