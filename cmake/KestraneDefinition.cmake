# Reads a product definition (addins/kestrane.json and its like): the product's
# names, its MSI identity and one to three Office hosts. Every field is checked
# here, so a bad definition stops the configure step with the field's name
# rather than building a product Office cannot load. Runs in a project and in
# script mode (tests/definitions reads malformed definitions through it).
#
# kestrane_read_definition(<file>)
# Sets, in the caller's scope:
#   KESTRANE_PRODUCT, KESTRANE_COMPANY, KESTRANE_MODULE_STEM (Kestrane.dll ->
#   Kestrane), KESTRANE_TRACE_ROOT, KESTRANE_MSI_UPGRADE_CODE_x86/_x64 (the
#   per-user MSIs), KESTRANE_MSI_UPGRADE_CODE_x86_machine/_x64_machine and
#   KESTRANE_MSI_NAMESPACE (upper case, without braces), KESTRANE_HOST_TAGS
#   and, for each tag, KESTRANE_HOST_<TAG>_{APPLICATION,CLSID,PROGID,
#   FRIENDLY_NAME,ASSEMBLY,CONNECT_TYPE,RIBBON_ID} and, for a host with a
#   task pane control, KESTRANE_HOST_<TAG>_CONTROL_{CLSID,PROGID,TYPE}
#   (empty for a host without one).
include_guard(GLOBAL)

set(_kd_hex "[0-9A-Fa-f]")
string(REPEAT "${_kd_hex}" 4 _kd_hex4)
string(REPEAT "${_kd_hex}" 8 _kd_hex8)
string(REPEAT "${_kd_hex}" 12 _kd_hex12)
set(_kd_guid "^{${_kd_hex8}-${_kd_hex4}-${_kd_hex4}-${_kd_hex4}-${_kd_hex12}}$")
# Shown to people, written into version resources, the MSI and C++ literals:
# letters, digits and plain punctuation that none of them has to escape.
set(_kd_display "^[A-Za-z0-9][A-Za-z0-9 ._()+,-]*[A-Za-z0-9._)+]$|^[A-Za-z0-9]$")
set(_kd_identifier "[A-Za-z_][A-Za-z0-9_]*")
set(_kd_dotted "^${_kd_identifier}(\\.${_kd_identifier})*$")
# What Office calls each application, and the ribbon id it passes to GetCustomUI.
set(_kd_ribbon_Word "Microsoft.Word.Document")
set(_kd_ribbon_Excel "Microsoft.Excel.Workbook")
set(_kd_ribbon_PowerPoint "Microsoft.PowerPoint.Presentation")

macro(_kd_fail field text)
    message(FATAL_ERROR "${_kd_file}: ${field}: ${text}")
endmacro()

# _kd_string(<out> <field name> <json path>...): a member that must be a string.
function(_kd_string out field)
    string(JSON type ERROR_VARIABLE error TYPE "${_kd_json}" ${ARGN})
    if(error)
        _kd_fail(${field} "missing; every product and host field is required (see addins/kestrane.json)")
    endif()
    if(NOT type STREQUAL "STRING")
        _kd_fail(${field} "must be a string, not ${type}")
    endif()
    string(JSON value GET "${_kd_json}" ${ARGN})
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# _kd_object(<field name> <allowed member>... PATH <json path>...): an object
# holding only the members named, so a misspelt field is not passed over.
function(_kd_object field)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "MEMBERS;PATH")
    string(JSON type ERROR_VARIABLE error TYPE "${_kd_json}" ${arg_PATH})
    if(error)
        _kd_fail(${field} "missing")
    endif()
    if(NOT type STREQUAL "OBJECT")
        _kd_fail(${field} "must be an object, not ${type}")
    endif()
    string(JSON count LENGTH "${_kd_json}" ${arg_PATH})
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(index RANGE ${last})
            string(JSON member MEMBER "${_kd_json}" ${arg_PATH} ${index})
            if(NOT member IN_LIST arg_MEMBERS)
                string(REPLACE ";" ", " known "${arg_MEMBERS}")
                _kd_fail(${field} "unknown member \"${member}\"; known: ${known}")
            endif()
        endforeach()
    endif()
endfunction()

function(_kd_check_display field value limit)
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "${_kd_display}" OR length GREATER ${limit})
        _kd_fail(${field} "\"${value}\" is not a valid name: 1 to ${limit} letters, digits, spaces and . _ ( ) + , - (no leading or trailing space)")
    endif()
endfunction()

# A name Windows refuses for a file, whatever its extension.
function(_kd_check_not_device field value)
    string(REGEX REPLACE "\\..*$" "" first "${value}")
    string(TOUPPER "${first}" first)
    if(first MATCHES "^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$")
        _kd_fail(${field} "\"${value}\" is a device name Windows does not allow for a file or folder")
    endif()
endfunction()

function(_kd_check_guid field value)
    if(NOT value MATCHES "${_kd_guid}")
        _kd_fail(${field} "\"${value}\" is not a GUID in braces, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; make a fresh one (uuidgen, or scripts/new-addin for a whole definition)")
    endif()
endfunction()

# _kd_check_unique(<field> <value> <list variable>): no two hosts share it,
# compared as Windows compares names and GUIDs, without case.
function(_kd_check_unique field value seen_variable)
    string(TOUPPER "${value}" key)
    if(key IN_LIST ${seen_variable})
        _kd_fail(${field} "\"${value}\" is already used by another host or control; each needs its own")
    endif()
    list(APPEND ${seen_variable} "${key}")
    set(${seen_variable} "${${seen_variable}}" PARENT_SCOPE)
endfunction()

function(_kd_check_progid field value)
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "^[A-Za-z][A-Za-z0-9]*(\\.[A-Za-z0-9]+)+$" OR length GREATER 39)
        _kd_fail(${field} "\"${value}\" is not a valid ProgID: Program.Component[.Version], at most 39 letters, digits and dots, starting with a letter")
    endif()
endfunction()

function(_kd_check_type_name field value)
    string(LENGTH "${value}" length)
    if(NOT value MATCHES "${_kd_dotted}" OR length GREATER 200)
        _kd_fail(${field} "\"${value}\" is not a valid type name: Namespace.Class, dot-separated identifiers")
    endif()
endfunction()

function(_kd_guid_without_braces out value)
    string(SUBSTRING "${value}" 1 36 bare)
    string(TOUPPER "${bare}" bare)
    set(${out} ${bare} PARENT_SCOPE)
endfunction()

function(kestrane_read_definition file)
    set(_kd_file "${file}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${file}: no such definition file; give KESTRANE_ADDINS the path of one (see addins/kestrane.json)")
    endif()
    file(READ "${file}" _kd_json)
    string(JSON type ERROR_VARIABLE error TYPE "${_kd_json}")
    if(error)
        message(FATAL_ERROR "${file}: not valid JSON: ${error}")
    endif()
    _kd_object("(top level)" MEMBERS product hosts)

    _kd_object(product MEMBERS name company module traceRoot upgradeCodes componentNamespace PATH product)
    _kd_string(name product.name product name)
    _kd_check_display(product.name "${name}" 64)
    _kd_string(company product.company product company)
    _kd_check_display(product.company "${company}" 64)
    _kd_check_not_device(product.company "${company}")

    _kd_string(module product.module product module)
    string(LENGTH "${module}" length)
    if(NOT module MATCHES "^(${_kd_identifier}(\\.${_kd_identifier})*)\\.dll$" OR length GREATER 52)
        _kd_fail(product.module "\"${module}\" is not a valid module name: NAME.dll, NAME being up to 48 letters, digits and _ in dot-separated parts that do not start with a digit (it names the helper NAME.Activation too)")
    endif()
    set(stem "${CMAKE_MATCH_1}")
    _kd_check_not_device(product.module "${module}")

    _kd_string(root product.traceRoot product traceRoot)
    string(LENGTH "${root}" length)
    set(part "[A-Za-z0-9_][A-Za-z0-9 ._-]*")
    if(NOT root MATCHES "^[Ss][Oo][Ff][Tt][Ww][Aa][Rr][Ee]\\\\${part}(\\\\${part})*$" OR length GREATER 200)
        _kd_fail(product.traceRoot "\"${root}\" is not a key below HKEY_CURRENT_USER\\Software: Software\\Company\\..., parts of letters, digits, spaces and . _ - split by single backslashes, at most 200 characters")
    endif()

    _kd_object(product.upgradeCodes MEMBERS x86 x64 x86Machine x64Machine PATH product upgradeCodes)
    foreach(arch x86 x64)
        _kd_string(code product.upgradeCodes.${arch} product upgradeCodes ${arch})
        _kd_check_guid(product.upgradeCodes.${arch} "${code}")
        _kd_guid_without_braces(upgrade_${arch} "${code}")
    endforeach()
    if(upgrade_x86 STREQUAL upgrade_x64)
        _kd_fail(product.upgradeCodes.x64 "must differ from x86: the two bitnesses install side by side")
    endif()
    # The per-machine MSIs' codes are optional: a definition written before
    # there were per-machine MSIs gets codes named after its per-user ones,
    # the same in every build.
    set(seen_upgrade ${upgrade_x86} ${upgrade_x64})
    foreach(arch x86 x64)
        set(field product.upgradeCodes.${arch}Machine)
        string(JSON type ERROR_VARIABLE error TYPE "${_kd_json}" product upgradeCodes ${arch}Machine)
        if(error)
            string(UUID upgrade_${arch}_machine NAMESPACE ${upgrade_${arch}} NAME "per-machine upgrade code"
                   TYPE SHA1 UPPER)
        else()
            _kd_string(code ${field} product upgradeCodes ${arch}Machine)
            _kd_check_guid(${field} "${code}")
            _kd_guid_without_braces(upgrade_${arch}_machine "${code}")
        endif()
        if(upgrade_${arch}_machine IN_LIST seen_upgrade)
            _kd_fail(${field} "must differ from the other upgrade codes: a per-machine and a per-user product, and the two bitnesses, are never taken for each other")
        endif()
        list(APPEND seen_upgrade ${upgrade_${arch}_machine})
    endforeach()
    _kd_string(namespace product.componentNamespace product componentNamespace)
    _kd_check_guid(product.componentNamespace "${namespace}")
    _kd_guid_without_braces(namespace "${namespace}")

    string(JSON type ERROR_VARIABLE error TYPE "${_kd_json}" hosts)
    if(error OR NOT type STREQUAL "ARRAY")
        _kd_fail(hosts "must be an array of one to three hosts")
    endif()
    string(JSON count LENGTH "${_kd_json}" hosts)
    if(count LESS 1 OR count GREATER 3)
        _kd_fail(hosts "holds ${count} hosts; give one to three, from Word, Excel and PowerPoint")
    endif()
    set(tags "")
    set(seen_application "")
    set(seen_tag "")
    set(seen_clsid "")
    set(seen_progid "")
    string(TOUPPER "${module};${stem}.Activation.dll" seen_assembly)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        set(at "hosts[${index}]")
        _kd_object(${at} MEMBERS application tag clsid progId friendlyName assembly connectType taskPaneControl
                   PATH hosts ${index})

        _kd_string(application ${at}.application hosts ${index} application)
        if(NOT application MATCHES "^(Word|Excel|PowerPoint)$")
            _kd_fail(${at}.application "\"${application}\" is not Word, Excel or PowerPoint")
        endif()
        _kd_check_unique(${at}.application "${application}" seen_application)

        _kd_string(tag ${at}.tag hosts ${index} tag)
        string(LENGTH "${tag}" length)
        if(NOT tag MATCHES "^[A-Z][A-Z0-9]*$" OR length GREATER 16)
            _kd_fail(${at}.tag "\"${tag}\" is not a valid tag: 1 to 16 capital letters and digits, starting with a letter (it names the host's trace key)")
        endif()
        # The tool takes a host by tag or by application, and "all" for every host.
        if(tag MATCHES "^(ALL|WORD|EXCEL|POWERPOINT)$")
            _kd_fail(${at}.tag "\"${tag}\" reads as a host name or \"all\" on the tool's command line; choose another tag")
        endif()
        _kd_check_unique(${at}.tag "${tag}" seen_tag)

        _kd_string(clsid ${at}.clsid hosts ${index} clsid)
        _kd_check_guid(${at}.clsid "${clsid}")
        _kd_check_unique(${at}.clsid "${clsid}" seen_clsid)

        _kd_string(progid ${at}.progId hosts ${index} progId)
        _kd_check_progid(${at}.progId "${progid}")
        _kd_check_unique(${at}.progId "${progid}" seen_progid)

        _kd_string(friendly ${at}.friendlyName hosts ${index} friendlyName)
        _kd_check_display(${at}.friendlyName "${friendly}" 127)

        _kd_string(assembly ${at}.assembly hosts ${index} assembly)
        string(LENGTH "${assembly}" length)
        if(NOT assembly MATCHES "^[A-Za-z0-9_][A-Za-z0-9_.-]*\\.dll$" OR assembly MATCHES "\\.\\." OR length GREATER 128)
            _kd_fail(${at}.assembly "\"${assembly}\" is not a valid assembly file name: NAME.dll of letters, digits, . _ -, at most 128 characters, in the module's folder")
        endif()
        _kd_check_not_device(${at}.assembly "${assembly}")
        _kd_check_unique(${at}.assembly "${assembly}" seen_assembly)

        _kd_string(connect ${at}.connectType hosts ${index} connectType)
        _kd_check_type_name(${at}.connectType "${connect}")

        # Optional: the ActiveX control of the host's task panes, served by
        # the module from the same assembly.
        set(control_clsid "")
        set(control_progid "")
        set(control_type "")
        string(JSON type ERROR_VARIABLE error TYPE "${_kd_json}" hosts ${index} taskPaneControl)
        if(NOT error)
            set(pane ${at}.taskPaneControl)
            _kd_object(${pane} MEMBERS clsid progId type PATH hosts ${index} taskPaneControl)
            _kd_string(control_clsid ${pane}.clsid hosts ${index} taskPaneControl clsid)
            _kd_check_guid(${pane}.clsid "${control_clsid}")
            _kd_check_unique(${pane}.clsid "${control_clsid}" seen_clsid)
            string(TOUPPER "${control_clsid}" control_clsid)
            _kd_string(control_progid ${pane}.progId hosts ${index} taskPaneControl progId)
            _kd_check_progid(${pane}.progId "${control_progid}")
            _kd_check_unique(${pane}.progId "${control_progid}" seen_progid)
            _kd_string(control_type ${pane}.type hosts ${index} taskPaneControl type)
            _kd_check_type_name(${pane}.type "${control_type}")
        endif()

        list(APPEND tags ${tag})
        string(TOUPPER "${clsid}" clsid)
        set(KESTRANE_HOST_${tag}_APPLICATION "${application}" PARENT_SCOPE)
        set(KESTRANE_HOST_${tag}_CLSID "${clsid}" PARENT_SCOPE)
        set(KESTRANE_HOST_${tag}_PROGID "${progid}" PARENT_SCOPE)
        set(KESTRANE_HOST_${tag}_FRIENDLY_NAME "${friendly}" PARENT_SCOPE)
        set(KESTRANE_HOST_${tag}_ASSEMBLY "${assembly}" PARENT_SCOPE)
        set(KESTRANE_HOST_${tag}_CONNECT_TYPE "${connect}" PARENT_SCOPE)
        set(KESTRANE_HOST_${tag}_RIBBON_ID "${_kd_ribbon_${application}}" PARENT_SCOPE)
        set(KESTRANE_HOST_${tag}_CONTROL_CLSID "${control_clsid}" PARENT_SCOPE)
        set(KESTRANE_HOST_${tag}_CONTROL_PROGID "${control_progid}" PARENT_SCOPE)
        set(KESTRANE_HOST_${tag}_CONTROL_TYPE "${control_type}" PARENT_SCOPE)
    endforeach()

    set(KESTRANE_PRODUCT "${name}" PARENT_SCOPE)
    set(KESTRANE_COMPANY "${company}" PARENT_SCOPE)
    set(KESTRANE_MODULE_STEM "${stem}" PARENT_SCOPE)
    set(KESTRANE_TRACE_ROOT "${root}" PARENT_SCOPE)
    set(KESTRANE_MSI_UPGRADE_CODE_x86 ${upgrade_x86} PARENT_SCOPE)
    set(KESTRANE_MSI_UPGRADE_CODE_x64 ${upgrade_x64} PARENT_SCOPE)
    set(KESTRANE_MSI_UPGRADE_CODE_x86_machine ${upgrade_x86_machine} PARENT_SCOPE)
    set(KESTRANE_MSI_UPGRADE_CODE_x64_machine ${upgrade_x64_machine} PARENT_SCOPE)
    set(KESTRANE_MSI_NAMESPACE ${namespace} PARENT_SCOPE)
    set(KESTRANE_HOST_TAGS ${tags} PARENT_SCOPE)
endfunction()
