# cmake -DCLANG_FORMAT=... -DGIT=... -DSOURCE=<tree> -P check_format.cmake
# Every C++ file git knows, but the C# side's folders, as clang-format would
# leave it; the first files that differ are named.
execute_process(COMMAND ${GIT} -C ${SOURCE} ls-files -- "*.h" "*.cpp"
    OUTPUT_VARIABLE listed RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "git ls-files failed in ${SOURCE}")
endif()
string(REPLACE "\n" ";" files "${listed}")
list(FILTER files EXCLUDE REGEX "^(managed|samples)/")
set(paths "")
foreach(file ${files})
    list(APPEND paths ${SOURCE}/${file})
endforeach()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${paths}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE complaints)
if(NOT result EQUAL 0)
    # "<file>:<line>:<column>: error: code should be clang-formatted"
    string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted" found "${complaints}")
    set(unformatted "")
    foreach(line ${found})
        string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" file "${line}")
        string(REPLACE "${SOURCE}/" "" file "${file}")
        list(APPEND unformatted ${file})
    endforeach()
    list(REMOVE_DUPLICATES unformatted)
    list(JOIN unformatted "\n  " named)
    message(FATAL_ERROR "not in the house style (run clang-format -i on them):\n  ${named}")
endif()
list(LENGTH files count)
message(STATUS "${count} files in the house style")
