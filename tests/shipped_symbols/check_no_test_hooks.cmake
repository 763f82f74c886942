# What ships carries no test hook: the binary's symbols, listed with nm and
# demangled, must name none of the functions the platform and diagnostics
# testing libraries give tests and benchmarks. A hook found means test code
# reached the product again.
#
#   cmake -DBINARY=<file> -DNM=<nm> -P check_no_test_hooks.cmake
cmake_minimum_required(VERSION 3.25)
foreach(required BINARY NM)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "check_no_test_hooks.cmake needs -D${required}=...")
    endif()
endforeach()

execute_process(COMMAND ${NM} -C ${BINARY} OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} could not list the symbols of ${BINARY}: ${errors}")
endif()
# A binary without a symbol table would pass whatever it holds.
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
list(LENGTH lines count)
if(count LESS 50)
    message(FATAL_ERROR "${BINARY} lists only ${count} symbols: nothing to check it by")
endif()

# Each hook, as a pattern of its demangled name.
set(hooks
    "AddFault|posix_registry::AddFault\\("
    "ClearFaults|posix_registry::ClearFaults\\("
    "CallCount|posix_registry::CallCount\\("
    "ResetCounters|posix_registry::ResetCounters\\("
    "CheckFault|posix_registry::CheckFault\\("
    "Peek|posix_registry::Peek\\("
    "KeyExists|posix_registry::KeyExists\\("
    "ValueNames|posix_registry::ValueNames\\("
    "Reset|posix_registry::Reset\\("
    "SetRewriteThreshold|SetRewriteThreshold\\("
    "FormatHiveFile|FormatHiveFile"
    "ParseHiveFile|ParseHiveFile\\("
    "FakeModule|FakeModule"
    "UnreadableModule|UnreadableModule\\("
    "SetInterrupted|SetInterrupted\\("
    "WriteFileStream|WriteFileStream\\("
    # The two-argument form, stamped with the current time; the product
    # always passes the time it wrote.
    "AppendTrace without a time|AppendTrace\\(AddinSpec const&, [^&]*&\\)")
set(found "")
foreach(hook IN LISTS hooks)
    string(REPLACE "|" ";" hook "${hook}")
    list(GET hook 0 name)
    list(GET hook 1 pattern)
    foreach(line IN LISTS lines)
        if(line MATCHES "${pattern}")
            list(APPEND found "test hook ${name}: ${line}")
            break()
        endif()
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "${BINARY} carries test code:\n  ${text}")
endif()
message(STATUS "${BINARY}: ${count} symbols, no test hook")
