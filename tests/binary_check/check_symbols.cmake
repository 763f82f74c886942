# The stripped module and its separate debug file belong together: with the
# debug file beside a copy of the module, as someone reading a crash would
# put it, addr2line must follow the module's debug link (which checks the
# file's checksum) and name each exported function and its source file at
# the address the export table gives.
#
#   cmake -DMODULE=<dll> -DDEBUG_FILE=<dll.debug> -DOBJDUMP=<objdump> -DADDR2LINE=<addr2line>
#         -DWORK_DIR=<scratch folder> [-DCORRUPT_DEBUG=ON] -P check_symbols.cmake
cmake_minimum_required(VERSION 3.25)
foreach(required MODULE DEBUG_FILE OBJDUMP ADDR2LINE WORK_DIR)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "check_symbols.cmake needs -D${required}=...")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
get_filename_component(module_name ${MODULE} NAME)
get_filename_component(debug_name ${DEBUG_FILE} NAME)
file(COPY ${MODULE} ${DEBUG_FILE} DESTINATION ${WORK_DIR})
if(CORRUPT_DEBUG)
    # One byte more: the checksum in the debug link no longer matches.
    file(APPEND ${WORK_DIR}/${debug_name} "x")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
execute_process(COMMAND ${OBJDUMP} -s -j .gnu_debuglink ${MODULE} OUTPUT_VARIABLE debug_link)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not read ${MODULE}")
endif()
set(problems "")
if(NOT debug_link MATCHES "Contents of section \\.gnu_debuglink")
    list(APPEND problems "no debug link in ${module_name}")
endif()
if(NOT headers MATCHES "ImageBase[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "no ImageBase in ${MODULE}")
endif()
set(image_base ${CMAKE_MATCH_1})

# Export address table entries by ordinal index, and names by the same index.
string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] +[0-9a-fA-F]+ Export RVA" rva_lines "${headers}")
string(REGEX MATCHALL "\n[ \t]*\\[ *[0-9]+\\] Dll[A-Za-z]+" name_lines "${headers}")
if(NOT name_lines)
    message(FATAL_ERROR "no exports found in ${MODULE}")
endif()
foreach(name_line IN LISTS name_lines)
    string(REGEX MATCH "\\[ *([0-9]+)\\] (Dll[A-Za-z]+)" _ "${name_line}")
    set(index ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(rva "")
    foreach(rva_line IN LISTS rva_lines)
        if(rva_line MATCHES "^\\[ *${index}\\] \\+base\\[ *[0-9]+\\] +([0-9a-fA-F]+) Export RVA")
            set(rva ${CMAKE_MATCH_1})
        endif()
    endforeach()
    if(rva STREQUAL "")
        list(APPEND problems "${name}: no address in the export table")
        continue()
    endif()
    math(EXPR address "0x${image_base} + 0x${rva}" OUTPUT_FORMAT HEXADECIMAL)
    # -i: the chain of functions inlined there, the exported function last.
    execute_process(COMMAND ${ADDR2LINE} -f -i -e ${WORK_DIR}/${module_name} ${address}
                    OUTPUT_VARIABLE resolved RESULT_VARIABLE rc TIMEOUT 60)
    string(STRIP "${resolved}" resolved)
    message(STATUS "${name} at ${address}: ${resolved}")
    # i686 names carry their stdcall decoration in the debug information.
    if(NOT resolved MATCHES "(^|\n)${name}(@[0-9]+)?\n[^\n]*/server/entry_points\\.cpp:[0-9]+")
        string(REPLACE "\n" " " resolved "${resolved}")
        list(APPEND problems "${name} at ${address} does not resolve through the debug link: ${resolved}")
    endif()
endforeach()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${module_name} and ${debug_name} do not match:\n  ${text}")
endif()
