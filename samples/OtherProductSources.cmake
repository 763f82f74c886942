# The sample's sources for a product of another definition: the shared
# sources with the product's names in place of Kestrane's, and each host's
# Connect class from Connect.cs.in, written at configure time. Sets
# sample_sources_<TAG> for each host.

# Ribbon ids and the callback's name are identifiers in C# and ids in the
# ribbon XML: the module's stem without its dots is both. Labels and the
# trace text show the company's name.
string(REPLACE "." "" sample_identifier "${KESTRANE_MODULE_STEM}")
set(SAMPLE_SHARED_NAMESPACE ${sample_identifier}Sample)
set(SAMPLE_CALLBACK On${sample_identifier}Button)
set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)

set(shared_sources "")
foreach(source OfficeInterfaces.cs SampleConnect.cs)
    file(READ ${source} text)
    string(REGEX REPLACE "Kestrane([A-Za-z])" "${sample_identifier}\\1" text "${text}")
    string(REPLACE "Kestrane" "${KESTRANE_COMPANY}" text "${text}")
    file(CONFIGURE OUTPUT ${generated}/${source} CONTENT "${text}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    list(APPEND shared_sources ${generated}/${source})
endforeach()

foreach(tag ${KESTRANE_HOST_TAGS})
    set(SAMPLE_APPLICATION ${KESTRANE_HOST_${tag}_APPLICATION})
    set(SAMPLE_ASSEMBLY ${KESTRANE_HOST_${tag}_ASSEMBLY})
    set(SAMPLE_CONNECT_TYPE ${KESTRANE_HOST_${tag}_CONNECT_TYPE})
    # Namespace and class split at the last dot; a type without one lives in
    # the global namespace. Every part is written as @name: it may be a C#
    # keyword.
    string(FIND "${SAMPLE_CONNECT_TYPE}" "." last_dot REVERSE)
    if(last_dot EQUAL -1)
        set(class_name "${SAMPLE_CONNECT_TYPE}")
        set(SAMPLE_NAMESPACE_OPEN "")
        set(SAMPLE_NAMESPACE_CLOSE "")
    else()
        string(SUBSTRING "${SAMPLE_CONNECT_TYPE}" 0 ${last_dot} namespace_name)
        math(EXPR class_at "${last_dot} + 1")
        string(SUBSTRING "${SAMPLE_CONNECT_TYPE}" ${class_at} -1 class_name)
        string(REPLACE "." ".@" namespace_name "${namespace_name}")
        set(SAMPLE_NAMESPACE_OPEN "namespace @${namespace_name}\n{")
        set(SAMPLE_NAMESPACE_CLOSE "}")
    endif()
    set(SAMPLE_CLASS "@${class_name}")
    # The managed class's own GUID, distinct from every other product's and
    # host's, and the same in every build of this definition.
    string(REGEX REPLACE "[{}]" "" host_clsid "${KESTRANE_HOST_${tag}_CLSID}")
    string(UUID SAMPLE_CONNECT_GUID NAMESPACE ${host_clsid} NAME "sample Connect class" TYPE SHA1 UPPER)
    configure_file(Connect.cs.in ${generated}/${tag}/Connect.cs @ONLY)
    set(sample_sources_${tag} ${shared_sources} ${generated}/${tag}/Connect.cs)
endforeach()
