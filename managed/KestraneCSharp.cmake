# Builds C# libraries with Debian's mcs against the .NET Framework 4.8
# reference assemblies, so what we build here loads on .NET Framework 4.x
# (AnyCPU) as well as on Mono. Used by managed/, samples/ and the tests.
include_guard(GLOBAL)

find_program(KESTRANE_MCS mcs REQUIRED)

# kestrane_csharp_library(<target> OUTPUT <file.dll> SOURCES <.cs>...
#                         [REFERENCES <dll>...] [DEFINES <symbol>...]
#                         [DEPENDS <target>...] [UNSAFE] [KEYFILE <file.snk>])
# The custom target <target> builds <file.dll>; sources are relative to the
# calling directory unless given in full, references and the key file are
# full paths. With a key file the assembly gets a strong name.
function(kestrane_csharp_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "UNSAFE" "OUTPUT;KEYFILE" "SOURCES;REFERENCES;DEFINES;DEPENDS")
    set(sources "")
    foreach(source ${arg_SOURCES})
        if(IS_ABSOLUTE ${source})
            list(APPEND sources ${source})
        else()
            list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
        endif()
    endforeach()
    set(references "")
    foreach(reference ${arg_REFERENCES})
        list(APPEND references -r:${reference})
    endforeach()
    set(defines "")
    foreach(symbol ${arg_DEFINES})
        list(APPEND defines -define:${symbol})
    endforeach()
    set(unsafe "")
    if(arg_UNSAFE)
        set(unsafe -unsafe)
    endif()
    set(keyfile "")
    if(arg_KEYFILE)
        set(keyfile -keyfile:${arg_KEYFILE})
    endif()
    get_filename_component(output_dir ${arg_OUTPUT} DIRECTORY)
    add_custom_command(
        OUTPUT ${arg_OUTPUT}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
        COMMAND ${KESTRANE_MCS} -nologo -target:library -sdk:4.8-api -platform:anycpu
                -optimize+ -warnaserror+ ${unsafe} ${keyfile} ${defines} ${references} -out:${arg_OUTPUT} ${sources}
        DEPENDS ${sources} ${arg_REFERENCES} ${arg_KEYFILE} ${arg_DEPENDS}
        COMMENT "Building C# library ${arg_OUTPUT}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${arg_OUTPUT})
    if(arg_DEPENDS)
        add_dependencies(${target} ${arg_DEPENDS})
    endif()
endfunction()
