# The MSI installers, per user and per machine, built with wixl from
# installer/Kestrane.wxs.in and the registry components kestrane_wix_registry
# writes from the tool's registration plan. Its names and identity come from
# the product definition: the upgrade codes (KESTRANE_MSI_UPGRADE_CODE_x86/_x64,
# and _x86_machine/_x64_machine) never change, they tie every version of one
# bitness and scope together; product and component codes are derived from
# KESTRANE_MSI_NAMESPACE and what they name. A per-machine product's codes
# name its scope, so that it never shares a product or a component with the
# per-user one: the two may be installed side by side.
find_program(KESTRANE_WIXL wixl REQUIRED)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KESTRANE_MSI_ARCH x64)
else()
    set(KESTRANE_MSI_ARCH x86)
endif()

# _kestrane_msi_scope_name(<variable> <PER_MACHINE flag>): the scope's word in
# names and codes; empty for the per-user MSIs, whose codes came first.
function(_kestrane_msi_scope_name variable per_machine)
    if(per_machine)
        set(${variable} " machine" PARENT_SCOPE)
    else()
        set(${variable} "" PARENT_SCOPE)
    endif()
endfunction()

# kestrane_msi_product_code(<variable> <version> [PER_MACHINE])
function(kestrane_msi_product_code variable version)
    cmake_parse_arguments(PARSE_ARGV 2 arg "PER_MACHINE" "" "")
    _kestrane_msi_scope_name(scope "${arg_PER_MACHINE}")
    string(UUID code NAMESPACE ${KESTRANE_MSI_NAMESPACE} NAME "product ${KESTRANE_MSI_ARCH}${scope} ${version}"
           TYPE SHA1 UPPER)
    set(${variable} ${code} PARENT_SCOPE)
endfunction()

# kestrane_msi_upgrade_code(<variable> [PER_MACHINE])
function(kestrane_msi_upgrade_code variable)
    cmake_parse_arguments(PARSE_ARGV 1 arg "PER_MACHINE" "" "")
    if(arg_PER_MACHINE)
        set(${variable} ${KESTRANE_MSI_UPGRADE_CODE_${KESTRANE_MSI_ARCH}_machine} PARENT_SCOPE)
    else()
        set(${variable} ${KESTRANE_MSI_UPGRADE_CODE_${KESTRANE_MSI_ARCH}} PARENT_SCOPE)
    endif()
endfunction()

# kestrane_msi_file_name(<variable> <version> [PER_MACHINE]):
# <module stem>-<version>-<arch>.msi, or <...>-<arch>-machine.msi
function(kestrane_msi_file_name variable version)
    cmake_parse_arguments(PARSE_ARGV 2 arg "PER_MACHINE" "" "")
    set(suffix "")
    if(arg_PER_MACHINE)
        set(suffix -machine)
    endif()
    set(${variable} ${KESTRANE_MODULE_STEM}-${version}-${KESTRANE_MSI_ARCH}${suffix}.msi PARENT_SCOPE)
endfunction()

# _kestrane_msi_component_code(<variable> <component name>): a component keeps
# its code from version to version, as Windows Installer expects, so the code
# is derived from the bitness, the scope and the component's name alone. Uses
# MSI_ARCH and MSI_SCOPE_NAME.
function(_kestrane_msi_component_code variable name)
    string(UUID code NAMESPACE ${KESTRANE_MSI_NAMESPACE} NAME "component ${MSI_ARCH}${MSI_SCOPE_NAME} ${name}"
           TYPE SHA1 UPPER)
    set(${variable} ${code} PARENT_SCOPE)
endfunction()

# _kestrane_msi_lines(<variable> <indent> <line>...): the lines, each indented,
# as they stand in place of one @...@ line of the .wxs template.
function(_kestrane_msi_lines variable indent)
    list(JOIN ARGN "\n${indent}" text)
    set(${variable} "${indent}${text}" PARENT_SCOPE)
endfunction()

# kestrane_msi(<target> OUTPUT <file.msi> VERSION <x.y.z> REGISTRY_DIR <folder>
#              FILES <file>... DEPENDS <target>... [PER_MACHINE])
# REGISTRY_DIR holds registry.wxi and registry-refs.wxi, written for the
# MSI's scope. A per-user MSI installs below %LOCALAPPDATA% without
# elevation; a per-machine one below Program Files (the folder of its
# bitness), elevated.
function(kestrane_msi target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "PER_MACHINE" "OUTPUT;VERSION;REGISTRY_DIR" "FILES;DEPENDS")
    set(MSI_ARCH ${KESTRANE_MSI_ARCH})
    set(MSI_VERSION ${arg_VERSION})
    if(MSI_ARCH STREQUAL x64)
        set(MSI_WIN64 yes)
        set(MSI_BITS 64)
    else()
        set(MSI_WIN64 no)
        set(MSI_BITS 32)
    endif()
    _kestrane_msi_scope_name(MSI_SCOPE_NAME "${arg_PER_MACHINE}")
    set(scope_flag "")
    if(arg_PER_MACHINE)
        set(scope_flag PER_MACHINE)
        set(MSI_INSTALL_SCOPE perMachine)
        set(MSI_PRODUCT_NAME "${KESTRANE_PRODUCT} (${MSI_BITS}-bit, all users)")
        if(MSI_ARCH STREQUAL x64)
            set(MSI_ROOT_FOLDER ProgramFiles64Folder)
        else()
            set(MSI_ROOT_FOLDER ProgramFilesFolder)
        endif()
    else()
        set(MSI_INSTALL_SCOPE perUser)
        set(MSI_PRODUCT_NAME "${KESTRANE_PRODUCT} (${MSI_BITS}-bit)")
        set(MSI_ROOT_FOLDER LocalAppDataFolder)
    endif()
    kestrane_msi_upgrade_code(MSI_UPGRADE_CODE ${scope_flag})
    kestrane_msi_product_code(MSI_PRODUCT_CODE ${MSI_VERSION} ${scope_flag})
    # The ids below end up in the MSI's tables. The company's folder is named
    # after the company, within the 72 characters of an id ("Remove...Folder").
    string(MAKE_C_IDENTIFIER "${KESTRANE_COMPANY}" company_id)
    string(SUBSTRING "${company_id}" 0 60 company_id)
    set(MSI_COMPANY_FOLDER ${company_id}Folder)
    string(TOLOWER "${KESTRANE_MODULE_STEM}.cab" MSI_CABINET)
    string(TOUPPER "${company_id}" company_component)
    _kestrane_msi_component_code(MSI_GUID_COMPANY_FOLDER ${company_component}_FOLDER)
    _kestrane_msi_component_code(MSI_GUID_OFFICEADDINS_FOLDER OFFICEADDINS_FOLDER)
    _kestrane_msi_component_code(MSI_GUID_FILES FILES)
    set(defines "")
    foreach(tag ${KESTRANE_HOST_TAGS})
        _kestrane_msi_component_code(guid REGISTRATION_${tag})
        list(APPEND defines "<?define RegistrationGuid_${tag} = \"${guid}\" ?>")
    endforeach()
    _kestrane_msi_lines(MSI_REGISTRATION_GUIDS "  " ${defines})

    set(elements "")
    # wixl takes sources relative to the folder of the .wxs.
    foreach(file IN LISTS arg_FILES)
        get_filename_component(name ${file} NAME)
        file(RELATIVE_PATH source ${CMAKE_CURRENT_BINARY_DIR} ${file})
        string(MAKE_C_IDENTIFIER "File_${name}" id)
        set(key_path "")
        if(name STREQUAL KESTRANE_MODULE_FILE)
            set(key_path " KeyPath=\"yes\"")
        endif()
        list(APPEND elements "<File Id=\"${id}\" Name=\"${name}\" Source=\"${source}\"${key_path} />")
    endforeach()
    _kestrane_msi_lines(MSI_FILE_ELEMENTS "                " ${elements})

    set(wxs ${CMAKE_CURRENT_BINARY_DIR}/${target}.wxs)
    configure_file(${PROJECT_SOURCE_DIR}/installer/Kestrane.wxs.in ${wxs} @ONLY)
    get_filename_component(output_dir ${arg_OUTPUT} DIRECTORY)
    add_custom_command(
        OUTPUT ${arg_OUTPUT}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
        COMMAND ${KESTRANE_WIXL} -a ${MSI_ARCH} -I ${arg_REGISTRY_DIR} -o ${arg_OUTPUT} ${wxs}
        DEPENDS ${wxs} ${arg_REGISTRY_DIR}/registry.wxi ${arg_REGISTRY_DIR}/registry-refs.wxi ${arg_FILES} ${arg_DEPENDS}
        COMMENT "Building ${arg_OUTPUT}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${arg_OUTPUT})
    if(arg_DEPENDS)
        add_dependencies(${target} ${arg_DEPENDS})
    endif()
endfunction()
