# Per-user MSI installers, built with wixl from installer/Kestrane.wxs.in and
# the registry components kestrane_wix_registry writes from the tool's
# registration plan.
find_program(KESTRANE_WIXL wixl REQUIRED)

# Upgrade codes never change: they tie every version of one bitness together.
set(KESTRANE_MSI_UPGRADE_CODE_x86 523A9460-A84D-4EA0-BFBC-613097B396C4)
set(KESTRANE_MSI_UPGRADE_CODE_x64 F6A4F51B-5D60-491C-AB2D-EC7A2445197C)
# Product and component codes are derived from this and what they name.
set(KESTRANE_MSI_NAMESPACE 7613803F-C611-499A-8B15-4F2B54792280)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KESTRANE_MSI_ARCH x64)
else()
    set(KESTRANE_MSI_ARCH x86)
endif()

# kestrane_msi_product_code(<variable> <version>)
function(kestrane_msi_product_code variable version)
    string(UUID code NAMESPACE ${KESTRANE_MSI_NAMESPACE} NAME "product ${KESTRANE_MSI_ARCH} ${version}" TYPE SHA1 UPPER)
    set(${variable} ${code} PARENT_SCOPE)
endfunction()

# kestrane_msi(<target> OUTPUT <file.msi> VERSION <x.y.z> REGISTRY_DIR <folder>
#              FILES <file>... DEPENDS <target>...)
# REGISTRY_DIR holds registry.wxi and registry-refs.wxi.
function(kestrane_msi target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;VERSION;REGISTRY_DIR" "FILES;DEPENDS")
    set(MSI_ARCH ${KESTRANE_MSI_ARCH})
    set(MSI_VERSION ${arg_VERSION})
    if(MSI_ARCH STREQUAL x64)
        set(MSI_WIN64 yes)
        set(MSI_BITS 64)
    else()
        set(MSI_WIN64 no)
        set(MSI_BITS 32)
    endif()
    set(MSI_UPGRADE_CODE ${KESTRANE_MSI_UPGRADE_CODE_${MSI_ARCH}})
    kestrane_msi_product_code(MSI_PRODUCT_CODE ${MSI_VERSION})
    # A component keeps its code from version to version, as Windows Installer expects.
    foreach(component FILES KESTRANE_FOLDER OFFICEADDINS_FOLDER REGISTRATION_DOCX REGISTRATION_XLSX REGISTRATION_PPTX)
        string(UUID MSI_GUID_${component} NAMESPACE ${KESTRANE_MSI_NAMESPACE}
               NAME "component ${MSI_ARCH} ${component}" TYPE SHA1 UPPER)
    endforeach()
    set(MSI_FILE_ELEMENTS "")
    # wixl takes sources relative to the folder of the .wxs.
    foreach(file IN LISTS arg_FILES)
        get_filename_component(name ${file} NAME)
        file(RELATIVE_PATH source ${CMAKE_CURRENT_BINARY_DIR} ${file})
        string(MAKE_C_IDENTIFIER "File_${name}" id)
        set(key_path "")
        if(name STREQUAL "Kestrane.dll")
            set(key_path " KeyPath=\"yes\"")
        endif()
        string(APPEND MSI_FILE_ELEMENTS
               "                <File Id=\"${id}\" Name=\"${name}\" Source=\"${source}\"${key_path} />\n")
    endforeach()
    string(STRIP "${MSI_FILE_ELEMENTS}" MSI_FILE_ELEMENTS)
    set(MSI_FILE_ELEMENTS "                ${MSI_FILE_ELEMENTS}")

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
