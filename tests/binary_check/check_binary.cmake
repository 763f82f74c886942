# Reads a module's PE headers with objdump and fails, listing every problem,
# when the module exports anything but the two COM entry points, imports a DLL
# that Windows does not ship, is built for the wrong machine, or (when asked)
# still carries symbols or debug sections, or is larger than MAX_SIZE bytes.
#
#   cmake -DMODULE=<dll> -DOBJDUMP=<objdump> -DFORMAT=<pei-i386|pei-x86-64>
#         -DEXPECT_STRIPPED=<ON|OFF> [-DMAX_SIZE=<bytes>] -P check_binary.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required MODULE OBJDUMP FORMAT)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "check_binary.cmake needs -D${required}=...")
    endif()
endforeach()

set(expected_exports DllCanUnloadNow DllGetClassObject)
# Lower case. Everything else, libstdc++-6, libgcc_s_*, libwinpthread-1 and
# mscoree (which is loaded on demand) among it, is refused.
set(system_dll_patterns
    "^kernel32\\.dll$" "^advapi32\\.dll$" "^ole32\\.dll$" "^oleaut32\\.dll$" "^user32\\.dll$"
    "^msvcrt\\.dll$" "^ucrtbase\\.dll$" "^api-ms-win-[a-z0-9-]+\\.dll$")

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE headers_rc)
execute_process(COMMAND ${OBJDUMP} -h ${MODULE} OUTPUT_VARIABLE sections RESULT_VARIABLE sections_rc)
if(NOT headers_rc EQUAL 0 OR NOT sections_rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not read ${MODULE}")
endif()

set(problems "")
string(REPLACE ";" "\\;" headers "${headers}")
string(REPLACE "\n" ";" header_lines "${headers}")

if(NOT headers MATCHES "file format ${FORMAT}\n")
    list(APPEND problems "wrong machine: expected file format ${FORMAT}")
endif()

# Named exports: the lines of the name pointer table, up to the blank line after it.
set(exports "")
set(in_name_table FALSE)
foreach(line IN LISTS header_lines)
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
        set(in_name_table TRUE)
    elseif(in_name_table AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
        list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(in_name_table)
        set(in_name_table FALSE)
    endif()
endforeach()
foreach(name IN LISTS exports)
    if(NOT name IN_LIST expected_exports)
        list(APPEND problems "unexpected export ${name}")
    endif()
endforeach()
foreach(name IN LISTS expected_exports)
    if(NOT name IN_LIST exports)
        list(APPEND problems "missing export ${name}")
    endif()
endforeach()
# An export by ordinal alone has no name; the address table counts it.
if(headers MATCHES "Export Address Table[ \t]+([0-9a-fA-F]+)\n")
    math(EXPR address_count "0x${CMAKE_MATCH_1}")
    list(LENGTH expected_exports expected_count)
    if(NOT address_count EQUAL expected_count)
        list(APPEND problems "export address table has ${address_count} entries, expected ${expected_count}")
    endif()
else()
    list(APPEND problems "no export table")
endif()

set(imports "")
foreach(line IN LISTS header_lines)
    if(line MATCHES "^[ \t]*DLL Name: (.+)$")
        string(TOLOWER "${CMAKE_MATCH_1}" dll)
        list(APPEND imports "${dll}")
        set(allowed FALSE)
        foreach(pattern IN LISTS system_dll_patterns)
            if(dll MATCHES "${pattern}")
                set(allowed TRUE)
            endif()
        endforeach()
        if(NOT allowed)
            list(APPEND problems "non-system import ${dll}")
        endif()
    endif()
endforeach()

if(EXPECT_STRIPPED)
    if(NOT headers MATCHES "symbols stripped")
        list(APPEND problems "not stripped: symbol table present")
    endif()
    if(sections MATCHES "[ \t](\\.debug[_a-z]*)[ \t]")
        list(APPEND problems "not stripped: section ${CMAKE_MATCH_1}")
    endif()
endif()

file(SIZE ${MODULE} module_size)
if(DEFINED MAX_SIZE AND module_size GREATER MAX_SIZE)
    list(APPEND problems "too large: ${module_size} bytes, at most ${MAX_SIZE}")
endif()
message(STATUS "${MODULE}: ${module_size} bytes, ${FORMAT}")
message(STATUS "exports: ${exports}")
message(STATUS "imports: ${imports}")
if(problems)
    list(JOIN problems "\n  " problem_text)
    message(FATAL_ERROR "${MODULE} is not fit to ship:\n  ${problem_text}")
endif()
