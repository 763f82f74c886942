# cmake -DDEFINITION=<file> -P read_definition.cmake
# Reads a definition as the configure step does, and nothing else.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KestraneDefinition.cmake)
kestrane_read_definition(${DEFINITION})
