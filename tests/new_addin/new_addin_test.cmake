# scripts/new-addin, one case per run:
#
#   cmake -DCASE=<case> -DSOURCE=<repository> -DWORK=<folder> -DMCS=<mcs>
#         -DGENERATOR=<generator> -DC_COMPILER=<cc> -DCXX_COMPILER=<c++>
#         -P new_addin_test.cmake
#
# builds_and_passes_smoke  a new two-host product configures from its
#                          definition, its module, helper and tool build, its
#                          skeletons build with mcs, and smoke passes for each
#                          host with the ribbon XML back and its callback found;
#                          its tool and its registry writes carry no Kestrane name
# refuses_bad_arguments    a table of refused NAME, --company and --hosts
#                          arguments, each with its reason and nothing written
# keeps_an_existing_folder an existing --out (a folder, a dangling link) is
#                          refused and left as it was
# fresh_guids_every_run    two runs with the same arguments share no GUID, and
#                          every GUID is a random (version-4) one
# clock_uuidgen_is_not_used a uuidgen that answers from the clock, or fails,
#                          gives way to /dev/urandom
#
# Every definition written is read back with cmake/KestraneDefinition.cmake,
# so any field it would refuse fails the case.
cmake_minimum_required(VERSION 3.25)
foreach(required CASE SOURCE WORK MCS)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "new_addin_test.cmake needs -D${required}=...")
    endif()
endforeach()
include(${SOURCE}/cmake/KestraneDefinition.cmake)

set(new_addin ${SOURCE}/scripts/new-addin)
set(work ${WORK}/${CASE})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

# run(<name> <seconds> <command>...): runs the command in ${work}; sets
# <name>_rc, <name>_out and <name>_err.
function(run name seconds)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work} TIMEOUT ${seconds}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${name}_rc "${rc}" PARENT_SCOPE)
    set(${name}_out "${out}" PARENT_SCOPE)
    set(${name}_err "${err}" PARENT_SCOPE)
endfunction()

# must_run(<name> <seconds> <command>...): run, and fail the case unless it exits with 0.
function(must_run name seconds)
    run(${name} ${seconds} ${ARGN})
    if(NOT ${name}_rc STREQUAL "0")
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "${command}\nexited with ${${name}_rc}:\n${${name}_out}\n${${name}_err}")
    endif()
    set(${name}_out "${${name}_out}" PARENT_SCOPE)
    set(${name}_err "${${name}_err}" PARENT_SCOPE)
endfunction()

# The GUIDs a new-addin output holds, Office's own interfaces' left out; each
# must be a random one (version 4, variant 10).
function(guids_of out folder)
    file(GLOB_RECURSE files ${folder}/*.json ${folder}/*.cs)
    set(found "")
    foreach(file ${files})
        file(READ ${file} text)
        string(REGEX MATCHALL "[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+" matches "${text}")
        list(APPEND found ${matches})
    endforeach()
    list(REMOVE_ITEM found B65AD801-ABAF-11D0-BB8B-00A0C90F2744 000C0396-0000-0000-C000-000000000046)
    # CMake's expressions have no {n}: the hex digits are spelt out.
    set(x "[0-9A-F]")
    string(REPEAT "${x}" 3 x3)
    string(REPEAT "${x}" 4 x4)
    string(REPEAT "${x}" 8 x8)
    string(REPEAT "${x}" 12 x12)
    foreach(guid ${found})
        if(NOT guid MATCHES "^${x8}-${x4}-4${x3}-[89AB]${x3}-${x12}$")
            message(FATAL_ERROR "${folder} holds ${guid}, which is not a random GUID in capitals")
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# The GUIDs of a two-host output: the four upgrade codes, the component
# namespace, and per host its CLSID and the skeleton's interface and class.
function(expect_fresh_guids folder count)
    guids_of(guids ${folder})
    list(LENGTH guids found)
    set(unique ${guids})
    list(REMOVE_DUPLICATES unique)
    list(LENGTH unique distinct)
    if(NOT found EQUAL count OR NOT distinct EQUAL count)
        message(FATAL_ERROR "${folder}: expected ${count} distinct GUIDs, found ${found} (${distinct} distinct): ${guids}")
    endif()
endfunction()

if(CASE STREQUAL "builds_and_passes_smoke")
    foreach(required GENERATOR C_COMPILER CXX_COMPILER)
        if(NOT DEFINED ${required})
            message(FATAL_ERROR "builds_and_passes_smoke needs -D${required}=...")
        endif()
    endforeach()
    string(TIMESTAMP started "%s")
    must_run(new 60 sh ${new_addin} Fabrikam --hosts Word,Excel --company "Fabrikam Tools" --out product)
    set(definition ${work}/product/Fabrikam.json)
    kestrane_read_definition(${definition})
    if(NOT KESTRANE_HOST_TAGS STREQUAL "DOCX;XLSX")
        message(FATAL_ERROR "the hosts are ${KESTRANE_HOST_TAGS}, not DOCX;XLSX")
    endif()
    expect_fresh_guids(${work}/product 11)

    # What README.txt says to do next, with this build's compilers, two jobs for CI's two cores.
    set(build ${work}/product/build)
    must_run(configure 600 ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G ${GENERATOR}
             -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
             -DKESTRANE_ADDINS=${definition} -DKESTRANE_BUILD_TESTS=OFF)
    must_run(build 1500 ${CMAKE_COMMAND} --build ${build} -j2 --target Kestrane kestrane_activation kestrane-diag)
    string(TIMESTAMP built "%s")
    foreach(tag ${KESTRANE_HOST_TAGS})
        set(application ${KESTRANE_HOST_${tag}_APPLICATION})
        must_run(mcs 120 ${MCS} -nologo -target:library -sdk:4.8-api -platform:anycpu -warnaserror+
                 -out:${build}/out/${KESTRANE_HOST_${tag}_ASSEMBLY}
                 ${work}/product/OfficeInterfaces.cs ${work}/product/${application}/Connect.cs)
    endforeach()

    set(tool ${build}/out/fabrikam-diag)
    set(registry ${work}/hkcu.reg)
    set(with_registry ${CMAKE_COMMAND} -E env KESTRANE_REGISTRY_FILE=${registry})
    must_run(register 60 ${with_registry} ${tool} register all --dll ${build}/out/libFabrikam.so)
    must_run(enable 60 ${with_registry} ${tool} enable all)
    foreach(tag ${KESTRANE_HOST_TAGS})
        must_run(smoke 120 ${with_registry} ${tool} smoke ${tag} --json)
        string(JSON failed GET "${smoke_out}" hosts 0 failed)
        string(JSON xml GET "${smoke_out}" hosts 0 ribbonXml)
        string(JSON callback GET "${smoke_out}" hosts 0 callbacks 0 name)
        string(JSON known GET "${smoke_out}" hosts 0 callbacks 0 known)
        string(JSON traced LENGTH "${smoke_out}" hosts 0 trace lines)
        if(failed OR NOT xml MATCHES "onAction=\"OnFabrikamButton\"" OR NOT callback STREQUAL "OnFabrikamButton"
           OR NOT known OR traced EQUAL 0)
            message(FATAL_ERROR "smoke ${tag}: failed ${failed}, callback ${callback} known ${known}, "
                                "${traced} trace lines, ribbon XML:\n${xml}\n${smoke_out}")
        endif()
    endforeach()

    # The tool names itself, and nothing it prints, nor anything it or the
    # module wrote, names Kestrane.
    must_run(help 60 ${tool} --help)
    set(printed "${help_out}")
    foreach(command status trace enable disable clear register unregister smoke reenable unblock fusionlog collect)
        must_run(help 60 ${tool} ${command} --help)
        string(APPEND printed "${help_out}")
    endforeach()
    must_run(status 60 ${with_registry} ${tool} status)
    string(APPEND printed "${status_out}")
    file(READ ${registry} written)
    # Paths below this build's folder may hold any name.
    string(REPLACE "${work}" "<work>" printed "${printed}")
    string(REPLACE "${work}" "<work>" written "${written}")
    if(NOT printed MATCHES "usage: fabrikam-diag register" OR NOT written MATCHES "Software\\\\Fabrikam Tools\\\\Fabrikam"
       OR NOT written MATCHES "Classes\\\\${KESTRANE_HOST_XLSX_PROGID}\\\\CLSID")
        message(FATAL_ERROR "the tool's help or its registry writes do not follow the definition:\n${printed}")
    endif()
    string(TOLOWER "${printed}${written}" everything)
    if(everything MATCHES "kestrane")
        string(REGEX MATCH "[^\n]*[Kk][Ee][Ss][Tt][Rr][Aa][Nn][Ee][^\n]*" line "${printed}${written}")
        message(FATAL_ERROR "the new product's tool or registry names Kestrane: ${line}")
    endif()
    string(TIMESTAMP finished "%s")
    math(EXPR building "${built} - ${started}")
    math(EXPR total "${finished} - ${started}")
    message(STATUS "new product built in ${building} s; ${total} s in all")

elseif(CASE STREQUAL "refuses_bad_arguments")
    string(REPEAT "x" 39 x39)
    string(REPEAT "y" 63 y63)
    # reason|argument|argument...
    set(cases
        "missing NAME|"
        "must begin with a letter|1Abc"
        "must begin with a letter|Ab-c"
        "must begin with a letter|Ab_c"
        "must begin with a letter|Äbc"
        "longer than 40 characters|A${x39}x"
        "is a device name|COM1"
        "is a device name|con"
        "must begin and end with a letter or digit|Abc|--company|"
        "must begin and end with a letter or digit|Abc|--company|-Co"
        "must begin and end with a letter or digit|Abc|--company|Bad/Co"
        "must begin and end with a letter or digit|Abc|--company|Bad\\Co"
        "must begin and end with a letter or digit|Abc|--company|Co\"Quote"
        "must begin and end with a letter or digit|Abc|--company|Trailing."
        "longer than 64 characters|Abc|--company|C${y63}y"
        "is a device name|Abc|--company|Nul.Ltd"
        "'Outlook' is not Word, Excel or PowerPoint|Abc|--hosts|Word,Outlook"
        "'' is not Word, Excel or PowerPoint|Abc|--hosts|"
        "'' is not Word, Excel or PowerPoint|Abc|--hosts|Word,,Excel"
        "'' is not Word, Excel or PowerPoint|Abc|--hosts|Word,"
        "names Word twice|Abc|--hosts|Word,excel,WORD"
        "--hosts needs a value|Abc|--hosts"
        "--company given twice|Abc|--company|A|--company|B"
        "unknown option --name|Abc|--name|x"
        "unexpected argument 'Def'|Abc|Def"
        "does not exist|Abc|--out|no/such/folder/Abc")
    foreach(case IN LISTS cases)
        string(REPLACE "|" ";" fields "${case}")
        list(POP_FRONT fields reason)
        # Each argument quoted, so that an empty one reaches the script too.
        set(arguments "")
        foreach(field IN LISTS fields)
            string(APPEND arguments " [==[${field}]==]")
        endforeach()
        cmake_language(EVAL CODE "
            execute_process(COMMAND sh [==[${new_addin}]==] ${arguments} WORKING_DIRECTORY [==[${work}]==]
                            TIMEOUT 60 RESULT_VARIABLE refused_rc OUTPUT_VARIABLE refused_out
                            ERROR_VARIABLE refused_err)")
        file(GLOB written ${work}/*)
        if(NOT refused_rc STREQUAL "2" OR NOT refused_err MATCHES "^new-addin: [^\n]*${reason}" OR written)
            message(FATAL_ERROR "new-addin ${fields}: exit ${refused_rc}, expected 2 and \"${reason}\"; "
                                "stderr: ${refused_err}; written: ${written}")
        endif()
    endforeach()
    # The longest NAME and company are taken, and their definition is valid.
    must_run(new 60 sh ${new_addin} A${x39} --company C${y63} --hosts PowerPoint --out longest)
    kestrane_read_definition(${work}/longest/A${x39}.json)

elseif(CASE STREQUAL "keeps_an_existing_folder")
    file(MAKE_DIRECTORY ${work}/taken)
    file(WRITE ${work}/taken/mine.txt "the user's\n")
    file(CREATE_LINK ${work}/nowhere ${work}/dangling SYMBOLIC)
    foreach(out taken dangling)
        run(refused 60 sh ${new_addin} Abc --out ${out})
        if(NOT refused_rc STREQUAL "2" OR NOT refused_err MATCHES "new-addin: ${out} exists")
            message(FATAL_ERROR "--out ${out}: exit ${refused_rc}, expected 2 and \"exists\": ${refused_err}")
        endif()
    endforeach()
    file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${work} ${work}/*)
    file(READ ${work}/taken/mine.txt mine)
    if(NOT left STREQUAL "dangling;taken;taken/mine.txt" OR NOT mine STREQUAL "the user's\n" OR EXISTS ${work}/nowhere)
        message(FATAL_ERROR "an existing --out was changed: ${left}")
    endif()

elseif(CASE STREQUAL "fresh_guids_every_run")
    foreach(run first second)
        must_run(new 60 sh ${new_addin} Fresh --hosts Word,Excel,PowerPoint --out ${run})
        kestrane_read_definition(${work}/${run}/Fresh.json)
        expect_fresh_guids(${work}/${run} 14)
        guids_of(guids_${run} ${work}/${run})
    endforeach()
    set(shared ${guids_first})
    list(REMOVE_ITEM shared ${guids_second})
    list(LENGTH shared kept)
    if(NOT kept EQUAL 14)
        message(FATAL_ERROR "two runs gave the same GUIDs: ${guids_first} and ${guids_second}")
    endif()

elseif(CASE STREQUAL "clock_uuidgen_is_not_used")
    # A time-based (version 1) UUID, as uuidgen gives without a good random source.
    file(MAKE_DIRECTORY ${work}/clock ${work}/failing)
    file(WRITE ${work}/clock/uuidgen "#!/bin/sh\necho c232ab00-9414-11ec-b3c8-9f6bdeced846\n")
    file(WRITE ${work}/failing/uuidgen "#!/bin/sh\nexit 1\n")
    foreach(kind clock failing)
        file(CHMOD ${work}/${kind}/uuidgen PERMISSIONS OWNER_READ OWNER_EXECUTE)
        must_run(new 60 ${CMAKE_COMMAND} -E env "PATH=${work}/${kind}:$ENV{PATH}"
                 sh ${new_addin} Clock --hosts Word,Excel --out out-${kind})
        kestrane_read_definition(${work}/out-${kind}/Clock.json)
        # Eleven distinct version-4 GUIDs: neither the clock's UUID nor an empty one.
        expect_fresh_guids(${work}/out-${kind} 11)
    endforeach()

else()
    message(FATAL_ERROR "no case ${CASE}")
endif()
