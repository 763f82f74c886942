# nlohmann-json and CLI11 for kestrane-diag: Debian's header-only packages
# (nlohmann-json3-dev, libcli11-dev), found through their own CMake files,
# which also check the versions. Both put their headers in /usr/include. The
# Linux compiler searches it anyway; the mingw cross compilers must not (its
# C library headers are glibc's), so for them only the two library folders
# are linked into a folder of the build tree, and that is what they search.
find_package(nlohmann_json 3.11 CONFIG REQUIRED)
find_package(CLI11 2.1 CONFIG REQUIRED)

add_library(kestrane_tool_libraries INTERFACE)
if(NOT CMAKE_CROSSCOMPILING)
    target_link_libraries(kestrane_tool_libraries INTERFACE nlohmann_json::nlohmann_json CLI11::CLI11)
    return()
endif()

set(tool_include_dir ${CMAKE_BINARY_DIR}/tool-libraries/include)
file(MAKE_DIRECTORY ${tool_include_dir})
foreach(library_and_folder "nlohmann_json::nlohmann_json|nlohmann/json.hpp" "CLI11::CLI11|CLI/CLI.hpp")
    string(REPLACE "|" ";" pair "${library_and_folder}")
    list(GET pair 0 library)
    list(GET pair 1 header)
    get_filename_component(folder ${header} DIRECTORY)
    get_target_property(library_includes ${library} INTERFACE_INCLUDE_DIRECTORIES)
    find_path(library_root ${header} PATHS ${library_includes} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT library_root)
        message(FATAL_ERROR "${library}: ${header} is not in ${library_includes}")
    endif()
    file(CREATE_LINK ${library_root}/${folder} ${tool_include_dir}/${folder} SYMBOLIC)
    unset(library_root CACHE)
endforeach()
target_include_directories(kestrane_tool_libraries SYSTEM INTERFACE ${tool_include_dir})
target_compile_features(kestrane_tool_libraries INTERFACE cxx_std_11)
