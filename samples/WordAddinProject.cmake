# WordAddin/WordAddin.csproj built as an add-in developer builds it, with
# xbuild (Debian's mono-xbuild) against the .NET Framework 4.8 reference
# assemblies, into the build tree: its intermediate and output folders are
# set here, so nothing lands beside the sources. The project carries
# Kestrane's own names, so only Kestrane's build makes it (tests/e2e loads
# it); without xbuild there is no target and that test says so.
find_program(KESTRANE_XBUILD xbuild)
if(NOT KESTRANE_XBUILD)
    message(STATUS "xbuild not found: samples/WordAddin is not built and its end-to-end test skips (install mono-xbuild)")
    return()
endif()

set(project_dir ${CMAKE_CURRENT_SOURCE_DIR}/WordAddin)
set(build_dir ${CMAKE_CURRENT_BINARY_DIR}/WordAddin)
set(KESTRANE_WORD_ADDIN_DLL ${build_dir}/bin/KestraneDOCXCOM.dll CACHE INTERNAL
    "samples/WordAddin as xbuild builds it")
file(GLOB_RECURSE project_files CONFIGURE_DEPENDS ${project_dir}/*)
add_custom_command(
    OUTPUT ${KESTRANE_WORD_ADDIN_DLL}
    COMMAND ${KESTRANE_XBUILD} /nologo /verbosity:quiet /p:Configuration=Release
            /p:OutputPath=${build_dir}/bin/ /p:BaseIntermediateOutputPath=${build_dir}/obj/
            ${project_dir}/WordAddin.csproj
    DEPENDS ${project_files}
    COMMENT "Building samples/WordAddin/WordAddin.csproj with xbuild"
    VERBATIM)
add_custom_target(kestrane_word_addin ALL DEPENDS ${KESTRANE_WORD_ADDIN_DLL})
