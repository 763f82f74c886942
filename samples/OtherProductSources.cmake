# The sample's sources for a product of another definition: the shared
# sources with the product's names in place of Kestrane's, each host's
# Connect class from Connect.cs.in, and for a host with a task pane control
# that control's class from TaskPaneControl.cs.in, written at configure time.
# Sets sample_sources_<TAG> for each host.

# Ribbon ids and the callback's name are identifiers in C# and ids in the
# ribbon XML: the module's stem without its dots is both. Labels and the
# trace text show the company's name.
string(REPLACE "." "" sample_identifier "${KESTRANE_MODULE_STEM}")
set(SAMPLE_SHARED_NAMESPACE ${sample_identifier}Sample)
set(SAMPLE_CALLBACK On${sample_identifier}Button)
set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)

set(shared_sources "")
foreach(source OfficeInterfaces.cs SampleConnect.cs TaskPaneProperties.cs)
    file(READ ${source} text)
    string(REGEX REPLACE "Kestrane([A-Za-z])" "${sample_identifier}\\1" text "${text}")
    string(REPLACE "Kestrane" "${KESTRANE_COMPANY}" text "${text}")
    file(CONFIGURE OUTPUT ${generated}/${source} CONTENT "${text}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    list(APPEND shared_sources ${generated}/${source})
endforeach()

# SAMPLE_NAMESPACE_OPEN, SAMPLE_NAMESPACE_CLOSE and SAMPLE_CLASS for the
# type `type`: namespace and class split at the last dot; a type without one
# lives in the global namespace. Every part is written as @name: it may be a
# C# keyword.
macro(sample_type_parts type)
    string(FIND "${type}" "." last_dot REVERSE)
    if(last_dot EQUAL -1)
        set(class_name "${type}")
        set(SAMPLE_NAMESPACE_OPEN "")
        set(SAMPLE_NAMESPACE_CLOSE "")
    else()
        string(SUBSTRING "${type}" 0 ${last_dot} namespace_name)
        math(EXPR class_at "${last_dot} + 1")
        string(SUBSTRING "${type}" ${class_at} -1 class_name)
        string(REPLACE "." ".@" namespace_name "${namespace_name}")
        set(SAMPLE_NAMESPACE_OPEN "namespace @${namespace_name}\n{")
        set(SAMPLE_NAMESPACE_CLOSE "}")
    endif()
    set(SAMPLE_CLASS "@${class_name}")
endmacro()

foreach(tag ${KESTRANE_HOST_TAGS})
    set(SAMPLE_APPLICATION ${KESTRANE_HOST_${tag}_APPLICATION})
    set(SAMPLE_ASSEMBLY ${KESTRANE_HOST_${tag}_ASSEMBLY})
    set(SAMPLE_CONNECT_TYPE ${KESTRANE_HOST_${tag}_CONNECT_TYPE})
    set(sample_sources_${tag} ${shared_sources})

    set(SAMPLE_CONTROL_PROGID "${KESTRANE_HOST_${tag}_CONTROL_PROGID}")
    if(SAMPLE_CONTROL_PROGID)
        set(SAMPLE_PANE_CONTROL_PROGID "\"${SAMPLE_CONTROL_PROGID}\"")
        set(SAMPLE_CONTROL_TYPE ${KESTRANE_HOST_${tag}_CONTROL_TYPE})
        string(REGEX REPLACE "[{}]" "" SAMPLE_CONTROL_GUID "${KESTRANE_HOST_${tag}_CONTROL_CLSID}")
        set(SAMPLE_PANE_TEXT "${KESTRANE_COMPANY} ${SAMPLE_APPLICATION} task pane")
        sample_type_parts("${SAMPLE_CONTROL_TYPE}")
        configure_file(TaskPaneControl.cs.in ${generated}/${tag}/TaskPaneControl.cs @ONLY)
        list(APPEND sample_sources_${tag} ${generated}/${tag}/TaskPaneControl.cs)
    else()
        set(SAMPLE_PANE_CONTROL_PROGID null)
    endif()

    sample_type_parts("${SAMPLE_CONNECT_TYPE}")
    # The managed class's own GUID, distinct from every other product's and
    # host's, and the same in every build of this definition.
    string(REGEX REPLACE "[{}]" "" host_clsid "${KESTRANE_HOST_${tag}_CLSID}")
    string(UUID SAMPLE_CONNECT_GUID NAMESPACE ${host_clsid} NAME "sample Connect class" TYPE SHA1 UPPER)
    configure_file(Connect.cs.in ${generated}/${tag}/Connect.cs @ONLY)
    list(APPEND sample_sources_${tag} ${generated}/${tag}/Connect.cs)
    if(SAMPLE_CONTROL_PROGID)
        # The same add-in without its control's class, for tests of a pane
        # whose control cannot be created.
        set(without_control ${sample_sources_${tag}})
        list(REMOVE_ITEM without_control ${generated}/${tag}/TaskPaneControl.cs)
        set(KESTRANE_SAMPLE_WITHOUT_CONTROL_${tag} ${without_control} CACHE INTERNAL
            "the sources of the sample for ${tag} without its task pane control")
    endif()
endforeach()
